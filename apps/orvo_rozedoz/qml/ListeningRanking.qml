import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// A ranking of the period's most heard artists or songs. Each entry is a button: it asks for
// that artist's or song's plays in the history list.
Column {
    id: ranking
    required property string title
    required property var entries
    // Whether the entries are songs (artist and title) or artists.
    required property bool songs
    property string emptyText
    signal chosen(string searchText)

    spacing: 4

    SettingsHeading {
        width: parent.width
        text: ranking.title
    }
    Text {
        width: parent.width
        visible: ranking.entries.length === 0
        text: ranking.emptyText
        textFormat: Text.PlainText
        color: Theme.hintGrey
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Repeater {
        model: ranking.entries
        Button {
            id: entry
            required property var modelData
            required property int index
            objectName: (ranking.songs ? "listeningTopSong_" : "listeningTopArtist_") + index
            readonly property string name: ranking.songs ? modelData.artist + " – " + modelData.title : modelData.artist
            readonly property string playsText: qsTr("%n play(s)", "", modelData.plays)
            width: ranking.width
            implicitHeight: 34
            padding: 0
            leftPadding: 8
            rightPadding: 8
            text: name
            Accessible.name: (index + 1) + ". " + name + ", " + playsText
            Accessible.description: qsTr("Show in the history")
            onClicked: ranking.chosen(ranking.songs ? modelData.artist + " " + modelData.title : modelData.artist)
            contentItem: Item {
                Text {
                    id: place
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    text: entry.index + 1
                    textFormat: Text.PlainText
                    color: Theme.accentYellow
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
                Text {
                    anchors.left: place.right
                    anchors.right: count.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.name
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                Text {
                    id: count
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.playsText
                    textFormat: Text.PlainText
                    color: Theme.secondaryGrey
                    font.pixelSize: 12
                }
            }
            background: Rectangle {
                radius: 6
                color: entry.down ? Theme.accentPressWash : entry.hovered ? Theme.rowHoverWash : "transparent"
                border.width: entry.visualFocus ? 2 : 0
                border.color: Theme.accentYellow
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
}
