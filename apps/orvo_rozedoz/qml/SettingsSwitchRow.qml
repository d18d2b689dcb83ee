import QtQuick
import QtQuick.Controls.Basic

// A dense row of the settings panel: a title, an optional hint under it, and a switch at the
// right end. The whole row toggles. It holds no state: it shows `value` and asks for the other
// one through `valueRequested`; the owner of the value decides, and the row follows.
Switch {
    id: row
    required property string title
    property string hint
    required property bool value
    signal valueRequested(bool value)

    checkable: false
    checked: value
    onClicked: valueRequested(!value)
    padding: 0
    spacing: 16
    implicitHeight: hint.length > 0 ? 64 : 48
    focusPolicy: Qt.StrongFocus

    contentItem: Item {
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: row.indicator.width + row.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "title"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                elide: Text.ElideRight
            }
            Text {
                objectName: "hint"
                width: parent.width
                visible: row.hint.length > 0
                text: row.hint
                textFormat: Text.PlainText
                color: Theme.hintGrey
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    // A rounded track with a round thumb: yellow with a black thumb when on, dark with an
    // outlined small thumb when off.
    indicator: Rectangle {
        x: row.width - width
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 52
        implicitHeight: 32
        radius: height / 2
        color: row.checked ? Theme.accentYellow : Theme.switchTrackOff
        border.width: row.checked ? 0 : 2
        border.color: row.visualFocus ? Theme.accentYellow : Theme.mutedGrey
        opacity: row.enabled ? 1 : 0.38

        Rectangle {
            readonly property real side: row.pressed ? 28 : (row.checked ? 24 : 16)
            width: side
            height: side
            radius: side / 2
            anchors.verticalCenter: parent.verticalCenter
            x: row.checked ? parent.width - width - (parent.height - side) / 2
                           : (parent.height - side) / 2
            color: row.checked ? "black" : Theme.mutedGrey
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }

    background: Rectangle {
        color: row.hovered ? Theme.rowHoverWash : "transparent"
        radius: 4
    }
}
