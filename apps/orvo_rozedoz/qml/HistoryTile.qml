import QtQuick
import OrvoRozedoz

// One play in the history list: its thumbnail, then the artist (yellow, with a heart when the
// track is liked), the title and the time of play. Display only; every text from the station
// or the database is plain text.
Rectangle {
    id: tile
    objectName: "historyTile"
    required property var entryId
    required property string artist
    required property string title
    required property url coverArtUrl
    required property bool liked
    required property string reportedAt
    required property var playedAt

    // A fifth or so of the row beside the text, kept between 28 and 50.
    readonly property real thumbnailSide: Math.min(50, Math.max(28, (width - 20) * 0.22))
    readonly property string artistText: artist.length > 0 ? artist : qsTr("Unknown artist")
    readonly property string titleText: title.length > 0 ? title : qsTr("Radio ORVO")
    readonly property string timeText: PlayedTimeFormat.historyTimestampLabel(playedAt, reportedAt,
                                                                              Qt.uiLanguage)

    // What a screen reader says for the row: who and what, then when.
    Accessible.role: Accessible.ListItem
    Accessible.name: artistText + " – " + titleText
    Accessible.description: timeText

    implicitHeight: Math.max(74, Math.max(thumbnailSide, texts.implicitHeight) + 20)
    color: Theme.fieldSurface
    // The selected row (Ctrl+C copies it) is edged in yellow while the list has the keyboard.
    property bool selected: false
    border.color: selected ? Theme.accentYellow : Theme.fieldEdge
    border.width: 1
    radius: 8

    HistoryArtwork {
        id: artwork
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        side: tile.thumbnailSide
        coverUrl: tile.coverArtUrl
    }

    Column {
        id: texts
        x: artwork.x + artwork.width + 10
        width: Math.max(0, tile.width - x - 10)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Item {
            width: parent.width
            height: artistLine.implicitHeight
            Text {
                id: artistLine
                objectName: "historyArtist"
                width: Math.min(implicitWidth, parent.width - (heart.visible ? heart.width + 6 : 0))
                text: tile.artistText
                textFormat: Text.PlainText
                color: Theme.accentYellow
                font.pixelSize: 13
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            HeartGlyph {
                id: heart
                objectName: "historyLikedHeart"
                visible: tile.liked
                x: artistLine.width + 6
                anchors.verticalCenter: artistLine.verticalCenter
                width: 14
                height: 14
                filled: true
                color: Theme.likeRed
                Accessible.role: Accessible.Graphic
                Accessible.ignored: !tile.liked
                Accessible.name: qsTr("Liked")
            }
        }
        Text {
            objectName: "historyTitle"
            width: parent.width
            text: tile.titleText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "historyTime"
            width: parent.width
            text: tile.timeText
            textFormat: Text.PlainText
            color: Theme.mutedGrey
            font.pixelSize: 10
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    // An airing still wholly in the buffer: a play mark, on hover or while the row is selected,
    // plays it again from its first note.
    property bool canPlayAgain: false
    signal playAgainRequested()
    HoverHandler {
        id: tileHover
    }
    Rectangle {
        objectName: "historyPlayAgain"
        visible: tile.canPlayAgain && (tileHover.hovered || tile.selected)
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        radius: 14
        color: Theme.accentYellow
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Play again")
        Accessible.onPressAction: tile.playAgainRequested()
        Text {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 1
            text: "\u25B6"
            textFormat: Text.PlainText
            color: "black"
            font.pixelSize: 12
        }
        TapHandler {
            onTapped: tile.playAgainRequested()
        }
    }
}
