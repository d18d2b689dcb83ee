import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// A round button of the now-playing panel: its glyph is the content, and a faint disc shows
// under it while hovered or pressed. A click leaves the keyboard where it was, so Space stays
// play and pause; a screen reader's press is a click.
AbstractButton {
    id: button
    width: 34
    height: 34
    padding: 0
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: width / 2
        color: Theme.hoverDisc
        opacity: button.pressed ? 0.12 : button.hovered ? 0.08 : 0
    }
    FocusRing { round: true }
}
