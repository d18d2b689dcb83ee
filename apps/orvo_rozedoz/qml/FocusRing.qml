import QtQuick
import OrvoRozedoz

// The keyboard's place: a yellow outline around the control that has the focus from Tab.
Rectangle {
    // The control it outlines; its parent unless told otherwise.
    property Item target: parent
    property bool round: false

    anchors.fill: target
    anchors.margins: -3
    radius: round ? width / 2 : 6
    color: "transparent"
    border.color: Theme.accentYellow
    border.width: 2
    visible: target && target.activeFocus
}
