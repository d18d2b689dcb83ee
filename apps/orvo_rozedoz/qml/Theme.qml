pragma Singleton
import QtQuick

// The dark theme with the yellow accent, and the colours that carry a meaning.
QtObject {
    readonly property color primary: "#FFEA00"
    readonly property color primaryText: "black"
    readonly property color error: "#CF6679"
    readonly property color errorText: "black"
    readonly property color surface: "#111111"
    readonly property color surfaceText: "white"
    readonly property color background: "#121212"
    readonly property color backgroundText: "white"

    readonly property color accentYellow: "#FFEA00"
    readonly property color knobYellow: "#FFF200"
    readonly property color idleGrey: "#B8B8A8"
    readonly property color secondaryGrey: "#BEBEBE"
    readonly property color alertRed: "#FF5C5C"
    readonly property color likeRed: "#FF5C5C"
}
