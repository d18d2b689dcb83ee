import QtQuick
import OrvoRozedoz

// One bar of the pause symbol: 6 × 24, rounded, accent yellow with a soft glow of its own colour.
Item {
    implicitWidth: 6
    implicitHeight: 24

    BoxShadow {
        anchors { fill: bar; margins: -margin }
        color: Qt.rgba(1, 0.918, 0, 0.4)
        blur: 8
        radius: 2
    }
    Rectangle {
        id: bar
        anchors.fill: parent
        radius: 2
        color: Theme.accentYellow
    }
}
