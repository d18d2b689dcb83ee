import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The context menu of a song, on the now-playing panel and on each history row: copy
// "Artist – Title", or look the song up in the release catalogue in the browser.
Menu {
    id: menu
    objectName: "songMenu"
    property string songArtist
    property string songTitle

    function openFor(artistText, titleText) {
        songArtist = artistText
        songTitle = titleText
        popup()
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
}
