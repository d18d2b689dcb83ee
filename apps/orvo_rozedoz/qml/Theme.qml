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

    // The window, its title bar and the content area behind the pages.
    readonly property color windowBackground: "#050505"
    readonly property color titleBarBackground: "#070707"
    readonly property color titleBarRule: "#242400"
    readonly property color contentTop: "#17171A"
    readonly property color contentBottom: "#0C0C0D"

    // Surfaces, their edges and the greys of texts on them.
    readonly property color raisedSurface: "#1C1C1E"    // dialogs, pop-ups, choices not chosen
    readonly property color raisedEdge: "#2C2C2E"
    readonly property color popupEdge: "#333333"
    readonly property color fieldSurface: "#121212"     // the search field and the history rows
    readonly property color fieldEdge: "#262626"
    readonly property color frameEdge: "#2A2A2A"        // thin frames, a highlighted list entry
    readonly property color artworkSurface: "#141414"   // behind the cover and the logo
    readonly property color thumbnailSurface: "#1B1B1B"
    readonly property color bodyGrey: "#CACACA"
    readonly property color hintGrey: "#9E9E9E"
    readonly property color mutedGrey: "#8A8A8A"        // placeholders, secondary lines, idle edges
    readonly property color idleIndicatorGrey: "#6E6E6E"
    readonly property color searchPlaceholderFocused: "#8C8C8C"
    readonly property color searchPlaceholder: "#5E5E5E"
    readonly property color searchGlyph: "#666666"
    readonly property color scrim: "#99000000"

    // The console buttons of the title bar, and the tooltips.
    readonly property color consoleFace: "#191919"
    readonly property color consoleFaceHovered: "#202020"
    readonly property color consoleFaceActive: "#232300"
    readonly property color consoleEdge: "#3A3A2A"
    readonly property color consoleShadow: Qt.rgba(0, 0, 0, 0.87)
    readonly property color consoleSheen: Qt.rgba(1, 1, 1, 0.13)
    readonly property color toolTipSurface: "#EE1C1C1E"
    readonly property color toolTipText: "#F0F0F0"

    // Washes over a control while hovered or pressed, and the hover disc of a round button.
    readonly property color hoverWash: "#14FFFFFF"
    readonly property color rowHoverWash: "#0DFFFFFF"
    readonly property color hoverDisc: "white"
    readonly property color accentHoverWash: "#14FFEA00"
    readonly property color accentPressWash: "#1FFFEA00"
    readonly property color disabledText: "#61FFFFFF"
    readonly property color disabledSurface: "#1FFFFFFF"

    // The export button, the switch's track, and the clear-history button.
    readonly property color exportButtonFace: "#161616"
    readonly property color exportButtonHovered: "#1F1F12"
    readonly property color exportButtonPressed: "#2A2A10"
    readonly property color exportButtonEdge: "#5A5420"
    readonly property color switchTrackOff: "#222222"
    readonly property color dangerSurface: "#2A1414"
    readonly property color dangerHoverWash: "#14FF5C5C"
    readonly property color dangerPressWash: "#1FFF5C5C"

    // Glows and shadows of the drawn parts.
    readonly property color playGlow: Qt.rgba(1, 0.918, 0, 0.6)
    readonly property color pauseGlow: Qt.rgba(1, 0.918, 0, 0.4)
    readonly property color knobYellowBehindLive: Qt.rgba(1, 242 / 255, 0, 0.45)
    readonly property color knobCapShadow: "#80000000"
    readonly property color recordShadow: "#B3000000"
    readonly property color recordRim: Qt.rgba(1, 1, 1, 0.1)
}
