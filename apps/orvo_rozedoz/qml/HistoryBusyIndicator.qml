import QtQuick
import OrvoRozedoz

// A small turning ring while the history list reloads. It turns only while it shows and its
// window is on screen.
PathGlyph {
    id: indicator
    implicitWidth: 14
    implicitHeight: 14
    kind: PathGlyph.Ring
    lineWidth: 2
    color: Theme.accentYellow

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
