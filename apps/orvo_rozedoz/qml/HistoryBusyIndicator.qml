import QtQuick
import QtQuick.Shapes
import OrvoRozedoz

// A small turning arc while the history list reloads. It turns only while it shows and its
// window is on screen.
Item {
    id: indicator
    property color color: Theme.accentYellow
    property real lineWidth: 2

    implicitWidth: 14
    implicitHeight: 14

    Shape {
        id: arc
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            fillColor: "transparent"
            strokeColor: indicator.color
            strokeWidth: indicator.lineWidth
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: arc.width / 2
                centerY: arc.height / 2
                radiusX: (arc.width - indicator.lineWidth) / 2
                radiusY: (arc.height - indicator.lineWidth) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: indicator.visible
                     && indicator.Window.visibility !== Window.Hidden
                     && indicator.Window.visibility !== Window.Minimized
        }
    }
}
