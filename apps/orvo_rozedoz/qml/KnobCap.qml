import QtQuick
import OrvoRozedoz

// The dark round cap at the middle of the volume knob and of the rewind gauge, with its shadow.
// Give it its size (26 × 26 in both places); the gauge adds a 1-wide border of #2A2A2A.
Item {
    id: cap

    property alias borderColor: face.borderColor
    property alias borderWidth: face.borderWidth

    BoxShadow {
        anchors { fill: face; margins: -margin }
        color: Theme.knobCapShadow
        offsetY: 4
        blur: 10
        radius: Math.min(face.width, face.height) / 2
    }

    KnobCapFace {
        id: face
        anchors.fill: parent
    }
}
