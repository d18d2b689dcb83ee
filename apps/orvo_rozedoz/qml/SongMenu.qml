import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The context menu of a song, on the now-playing panel and on each history row: copy
// "Artist – Title", look the song up in the release catalogue in the browser, or keep the song
// as a file while it is wholly buffered.
Menu {
    id: menu
    objectName: "songMenu"
    property PlayerModel playerModel
    property string songArtist
    property string songTitle
    // The row's time of play; none for the song heard on the now-playing panel.
    property var songPlayedAt: undefined
    // Why the song cannot be kept now, judged when the menu opens.
    property int keepBlock: SongKeeping.Idle

    function openFor(artistText, titleText, playedAt) {
        songArtist = artistText
        songTitle = titleText
        songPlayedAt = playedAt
        keepBlock = _judgeKeep()
        popup()
    }

    function _judgeKeep() {
        if (!playerModel)
            return SongKeeping.Idle
        return songPlayedAt === undefined ? playerModel.songKeeping.currentSongBlock()
                                          : playerModel.songKeeping.airingBlock(songArtist, songTitle, songPlayedAt)
    }

    function keepReason(block) {
        switch (block) {
        case SongKeeping.None: return ""
        case SongKeeping.NoSong: return qsTr("not a song")
        case SongKeeping.StillPlaying: return qsTr("still playing")
        case SongKeeping.StartUnknown: return qsTr("start not known")
        case SongKeeping.StartGone: return qsTr("start no longer kept")
        default: return qsTr("nothing is buffered")
        }
    }

    MenuItem {
        objectName: "copySongItem"
        text: qsTr("Copy artist and title")
        onTriggered: SongActions.copySong(menu.songArtist, menu.songTitle)
    }
    MenuItem {
        objectName: "lookUpSongItem"
        text: qsTr("Look it up")
        onTriggered: SongActions.lookUpSong(menu.songArtist, menu.songTitle)
    }
    // A history row whose airing is still buffered sets this: the entry plays it again.
    property var playAgain: null
    MenuItem {
        objectName: "playAgainItem"
        text: qsTr("Play again")
        visible: menu.playAgain !== null
        height: visible ? implicitHeight : 0
        onTriggered: menu.playAgain()
    }
    MenuItem {
        objectName: "keepSongItem"
        readonly property string reason: menu.keepReason(menu.keepBlock)
        text: reason.length > 0 ? qsTr("Keep this song") + " (" + reason + ")" : qsTr("Keep this song")
        enabled: menu.keepBlock === SongKeeping.None
        Accessible.name: qsTr("Keep this song")
        Accessible.description: reason
        onTriggered: menu.songPlayedAt === undefined
                     ? menu.playerModel.songKeeping.keepCurrentSong()
                     : menu.playerModel.songKeeping.keepAiring(menu.songArtist, menu.songTitle, menu.songPlayedAt)
    }
}
