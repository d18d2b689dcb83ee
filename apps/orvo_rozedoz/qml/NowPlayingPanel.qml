import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// What is on air: the turning record or the cover of the current track, its title and artist,
// and the like button. Compact: the artwork at most 560 across at the left edge with the texts
// under it, the panel as tall as they need. Wide: the texts at the bottom and the largest square
// above them, centred. Every text from the station is shown as plain text.
Item {
    id: panel
    objectName: "nowPlayingPanel"
    required property PlayerModel model
    required property bool showVinyl
    required property bool compact
    // A tap on the record or the cover.
    signal vinylToggled()

    readonly property string trackTitle: model.track.nowPlaying.title
    readonly property string trackArtist: model.track.nowPlaying.artist
    readonly property bool hasTrack: model.track.nowPlaying.hasTrack
    // Only a cover found for the track shown: one that belongs to an earlier track never stands
    // for the next one.
    readonly property url currentCover: model.track.currentCoverUrl
    readonly property string titleText: trackTitle.length > 0 ? trackTitle : qsTr("Radio ORVO")
    readonly property string artistText: trackArtist.length > 0 ? trackArtist : qsTr("In good taste")
    // An artist line that only repeats the title (the station naming itself) is left out.
    readonly property bool artistShown:
        artistText.trim().toLowerCase() !== titleText.trim().toLowerCase()

    readonly property real artworkSide: compact
        ? Math.max(0, Math.min(width, 560))
        : Math.max(0, Math.min(width, height - 14 - textBlock.height))
    readonly property int fadeDuration: 240

    implicitHeight: compact ? artworkSide + 14 + textBlock.height : 0

    Item {
        id: artwork
        objectName: "nowPlayingArtwork"
        width: panel.artworkSide
        height: panel.artworkSide
        x: panel.compact ? 0 : (panel.width - width) / 2
        y: panel.compact ? 0 : (panel.height - 14 - textBlock.height - height) / 2
        Accessible.role: Accessible.Button
        Accessible.name: panel.showVinyl ? qsTr("Show cover") : qsTr("Show record")
        Accessible.onPressAction: panel.vinylToggled()
        activeFocusOnTab: true
        Keys.onSpacePressed: panel.vinylToggled()
        Keys.onReturnPressed: panel.vinylToggled()

        FocusRing { z: 1 }

        // The two views cross-fade; the one faded out is hidden, so the record stops turning.
        VinylRecord {
            id: record
            objectName: "nowPlayingRecord"
            anchors.fill: parent
            isPlaying: panel.model.playback.playingOrBuffering
            coverUrl: panel.currentCover
            opacity: panel.showVinyl ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: panel.fadeDuration } }
        }

        Item {
            id: coverView
            objectName: "nowPlayingCoverView"
            anchors.fill: parent
            opacity: panel.showVinyl ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: panel.fadeDuration } }

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Theme.artworkSurface
            }
            CoverImage {
                id: cover
                objectName: "nowPlayingCover"
                anchors.fill: parent
                radius: 8
                source: panel.currentCover
            }
            NowPlayingFallbackLogo {
                anchors.fill: parent
                radius: 8
                clip: true
                visible: cover.status === CoverImage.None || cover.status === CoverImage.Failed
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.color: Theme.frameEdge
                border.width: 1
            }
        }

        TapHandler {
            onTapped: panel.vinylToggled()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: panel.hasTrack
            onTapped: songMenu.openFor(panel.trackArtist, panel.trackTitle)
        }
    }

    SongMenu {
        id: songMenu
        playerModel: panel.model
    }

    Column {
        id: textBlock
        objectName: "nowPlayingText"
        width: panel.width
        y: panel.compact ? artwork.height + 14 : panel.height - height
        spacing: 6

        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: panel.hasTrack
            onTapped: songMenu.openFor(panel.trackArtist, panel.trackTitle)
        }

        Item {
            id: titleRow
            width: parent.width
            height: Math.max(title.height, likeButton.visible ? likeButton.height : 0)
            readonly property real buttonsWidth: (likeButton.visible ? 10 + likeButton.width : 0)
                + (restartSlot.visible ? 6 + restartSlot.width : 0)

            Text {
                id: title
                objectName: "nowPlayingTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                width: parent.width - titleRow.buttonsWidth
                text: panel.titleText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: panel.compact ? 24 : 30
                font.weight: Font.ExtraBold
                lineHeightMode: Text.FixedHeight
                lineHeight: font.pixelSize * 1.02
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }

            // Back to the first byte of the song heard. A disabled button gets no hover, so the
            // slot around it shows why it is disabled.
            Item {
                id: restartSlot
                objectName: "nowPlayingRestartSlot"
                readonly property int block: panel.model.timeShift.restartBlock
                readonly property string reason: {
                    switch (block) {
                    case TimeShift.None: return ""
                    case TimeShift.NoSong: return qsTr("No song is on air")
                    case TimeShift.StartUnknown: return qsTr("This song began before the player tuned in")
                    case TimeShift.StartGone: return goneReason
                    default: return qsTr("Nothing is buffered while the player is stopped")
                    }
                }
                // As far back as the buffer reaches.
                readonly property string goneReason: {
                    const minutes = panel.model.timeShift.reachMinutes
                    if (minutes <= 1)
                        return qsTr("The start of this song is more than 60 s back")
                    if (minutes % 60 === 0)
                        return qsTr("The start of this song is more than %n h back", "", minutes / 60)
                    return qsTr("The start of this song is more than %n min back", "", minutes)
                }
                readonly property string toolTipText: reason.length > 0
                    ? qsTr("Restart this song") + " \u2014 " + reason
                    : qsTr("Restart this song")
                anchors.right: likeButton.visible ? likeButton.left : parent.right
                anchors.rightMargin: likeButton.visible ? 6 : 0
                anchors.top: parent.top
                width: 34
                height: 34
                visible: panel.hasTrack

                RoundHoverButton {
                    id: restartButton
                    objectName: "nowPlayingRestartButton"
                    anchors.fill: parent
                    enabled: restartSlot.block === TimeShift.None
                    Accessible.name: qsTr("Restart this song")
                    Accessible.description: restartSlot.reason
                    onClicked: panel.model.timeShift.restartCurrentSong()

                    contentItem: Item {
                        TitleBarGlyph {
                            anchors.centerIn: parent
                            kind: "restart"
                            size: 23
                            color: Theme.secondaryGrey
                            opacity: restartButton.enabled ? 1 : 0.38
                        }
                    }
                }
                HoverHandler {
                    id: restartHover
                    cursorShape: restartButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                PlainToolTip {
                    visible: restartHover.hovered
                    text: restartSlot.toolTipText
                    shortcut: "R"
                }
            }

            RoundHoverButton {
                id: likeButton
                objectName: "nowPlayingLikeButton"
                readonly property bool liked: panel.model.track.currentTrackLiked
                readonly property string toolTipText: liked ? qsTr("Unlike song")
                                                            : qsTr("Like song")
                anchors.right: parent.right
                anchors.top: parent.top
                visible: panel.hasTrack
                enabled: panel.model.track.currentTrackKey.length > 0
                Accessible.name: toolTipText
                onClicked: panel.model.toggleCurrentTrackLike()

                contentItem: Item {
                    HeartGlyph {
                        objectName: "nowPlayingLikeHeart"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        filled: likeButton.liked
                        color: likeButton.liked ? Theme.likeRed : Theme.secondaryGrey
                        opacity: likeButton.enabled ? 1 : 0.38
                    }
                }
                HoverHandler {
                    cursorShape: likeButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                PlainToolTip {
                    visible: likeButton.hovered
                    text: likeButton.toolTipText
                    shortcut: "L"
                }
            }
        }

        Text {
            objectName: "nowPlayingArtist"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            visible: panel.artistShown
            text: panel.artistText
            textFormat: Text.PlainText
            color: Theme.secondaryGrey
            font.pixelSize: panel.compact ? 17 : 20
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        // Nothing can be heard: no sound server and no sound device to play on.
        Text {
            objectName: "nowPlayingNoOutput"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            width: parent.width
            visible: panel.model.playback.noAudioOutput
            text: qsTr("No audio output")
            textFormat: Text.PlainText
            color: Theme.likeRed
            font.pixelSize: panel.compact ? 15 : 17
            font.weight: Font.Bold
            elide: Text.ElideRight
        }

        // The disk buffer failed: said once, for a while, and playback goes on.
        Text {
            objectName: "nowPlayingDiskNotice"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            width: parent.width
            visible: panel.model.timeShift.diskBufferNotice
            text: qsTr("Cannot write the disk buffer: keeping 1 minute in memory")
            textFormat: Text.PlainText
            color: Theme.secondaryGrey
            font.pixelSize: panel.compact ? 13 : 15
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
    }
}
