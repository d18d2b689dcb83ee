import QtQuick
import OrvoRozedoz

// Holds the place of the now-playing panel, which comes later: the record (or a plain cover
// square) and the title and artist under it, laid out as the panel will be. Every text from
// the station is shown as plain text.
Item {
    id: panel
    objectName: "nowPlayingPanel"
    required property PlayerModel model
    required property AppLocalizations l10n
    required property bool showVinyl
    // Compact: the artwork at most 560 across at the left, the panel as tall as it needs.
    // Wide: the largest square above the text block, centred.
    required property bool compact
    signal vinylToggled()

    readonly property string titleText: model.nowPlaying.title.length > 0 ? model.nowPlaying.title
                                                                          : l10n.rozedozName
    readonly property string artistText: model.nowPlaying.artist.length > 0 ? model.nowPlaying.artist
                                                                            : l10n.rozedozSlogan
    readonly property real artworkSide: compact
        ? Math.min(width, 560)
        : Math.max(0, Math.min(width, height - 14 - textBlock.height))

    implicitHeight: compact ? artworkSide + 14 + textBlock.height : 0

    Item {
        id: artwork
        objectName: "nowPlayingArtwork"
        width: panel.artworkSide
        height: panel.artworkSide
        x: panel.compact ? 0 : (panel.width - width) / 2
        y: panel.compact ? 0 : (panel.height - 14 - textBlock.height - height) / 2

        VinylRecord {
            anchors.fill: parent
            visible: panel.showVinyl
            isPlaying: panel.model.playingOrBuffering
            coverUrl: panel.model.coverArtUrl
        }

        Rectangle {
            anchors.fill: parent
            visible: !panel.showVinyl
            radius: 8
            color: "#141414"
            border.color: "#2A2A2A"
            border.width: 1
            Image {
                anchors.centerIn: parent
                width: 160
                height: 160
                source: "qrc:/assets/icons/radio_orvo_logo.svg"
                sourceSize: Qt.size(160, 160)
                fillMode: Image.PreserveAspectFit
            }
        }

        TapHandler {
            onTapped: panel.vinylToggled()
        }
    }

    Column {
        id: textBlock
        width: panel.width
        y: panel.compact ? artwork.height + 14 : panel.height - height
        spacing: 6

        Text {
            objectName: "nowPlayingTitle"
            width: parent.width
            text: panel.titleText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: panel.compact ? 24 : 30
            font.weight: Font.ExtraBold
            lineHeight: 1.02
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Text {
            objectName: "nowPlayingArtist"
            width: parent.width
            visible: panel.artistText.trim().toLowerCase() !== panel.titleText.trim().toLowerCase()
            text: panel.artistText
            textFormat: Text.PlainText
            color: Theme.secondaryGrey
            font.pixelSize: panel.compact ? 17 : 20
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
    }
}
