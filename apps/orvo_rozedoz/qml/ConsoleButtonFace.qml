import QtQuick
import OrvoRozedoz

// The box of the title bar's square buttons: raised by two shadows (black below, a faint white
// line above), yellow-edged on dark olive when active.
Item {
    id: face
    property bool active: false
    property bool hovered: false

    anchors.fill: parent

    BoxShadow {
        anchors { fill: box; margins: -margin }
        color: Theme.consoleShadow
        offsetY: 3
        blur: 4
        radius: 6
    }
    BoxShadow {
        anchors { fill: box; margins: -margin }
        color: Theme.consoleSheen
        offsetY: -1
        blur: 1
        radius: 6
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 6
        color: face.active ? Theme.consoleFaceActive : (face.hovered ? Theme.consoleFaceHovered : Theme.consoleFace)
        border.width: 1
        border.color: face.active ? Theme.accentYellow : Theme.consoleEdge
    }
}
