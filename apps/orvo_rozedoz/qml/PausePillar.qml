import QtQuick
import OrvoRozedoz

// One bar of the pause symbol: 6 × 24, rounded, accent yellow with a soft glow of its own colour.
Item {
    implicitWidth: 6
    implicitHeight: 24

    BoxShadow {
        anchors { fill: bar; margins: -margin }
        color: Theme.pauseGlow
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
