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

    readonly property string trackTitle: model.nowPlaying.title
    readonly property string trackArtist: model.nowPlaying.artist
    readonly property bool hasTrack: model.nowPlaying.hasTrack
    // The model's cover is shown only while it was found for the track on air: a cover that
    // belongs to an earlier track never stands for the next one.
    readonly property bool coverIsCurrent: model.coverArtUrl.toString().length > 0
        && model.currentTrackKey === trackArtist + "\u0000" + trackTitle
    readonly property url currentCover: coverIsCurrent ? model.coverArtUrl : ""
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
            isPlaying: panel.model.playingOrBuffering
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
                color: "#141414"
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
                border.color: "#2A2A2A"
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
                readonly property string block: panel.model.restartSongBlock
                readonly property string reason: {
                    switch (block) {
                    case "": return ""
                    case "noSong": return qsTr("No song is on air")
                    case "startUnknown": return qsTr("This song began before the player tuned in")
                    case "startGone": return qsTr("The start of this song is more than 60 s back")
                    default: return qsTr("Nothing is buffered while the player is stopped")
                    }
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

                AbstractButton {
                    id: restartButton
                    objectName: "nowPlayingRestartButton"
                    anchors.fill: parent
                    padding: 0
                    enabled: restartSlot.block.length === 0
                    Accessible.name: qsTr("Restart this song")
                    Accessible.description: restartSlot.reason
                    focusPolicy: Qt.TabFocus
                    Accessible.onPressAction: clicked()
                    onClicked: panel.model.requestRestartCurrentSong()

                    background: Rectangle {
                        radius: width / 2
                        color: "white"
                        opacity: restartButton.pressed ? 0.12 : restartButton.hovered ? 0.08 : 0
                    }
                    contentItem: Item {
                        TitleBarGlyph {
                            anchors.centerIn: parent
                            kind: "restart"
                            size: 23
                            color: Theme.secondaryGrey
                            opacity: restartButton.enabled ? 1 : 0.38
                        }
                    }
                    FocusRing { round: true }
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

            AbstractButton {
                id: likeButton
                objectName: "nowPlayingLikeButton"
                readonly property bool liked: panel.model.currentTrackLiked
                readonly property string toolTipText: liked ? qsTr("Unlike song")
                                                            : qsTr("Like song")
                anchors.right: parent.right
                anchors.top: parent.top
                width: 34
                height: 34
                padding: 0
                visible: panel.hasTrack
                enabled: panel.model.currentTrackKey.length > 0
                Accessible.name: toolTipText
                // A click leaves the keyboard where it was: Space stays play and pause.
                focusPolicy: Qt.TabFocus
                // A screen reader's press is a click.
                Accessible.onPressAction: clicked()
                onClicked: panel.model.requestToggleCurrentTrackLike()

                background: Rectangle {
                    radius: width / 2
                    color: "white"
                    opacity: likeButton.pressed ? 0.12 : likeButton.hovered ? 0.08 : 0
                }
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
                FocusRing { round: true }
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
    }
}
