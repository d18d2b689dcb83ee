pragma Singleton
import QtQuick

// The player screen's layout rules, as pure functions of the width offered to the content area.
QtObject {
    readonly property real wideThreshold: 720
    readonly property real sideInset: 28
    readonly property real maxRecordSide: 560
    readonly property real panelGap: 28
    // Fixed allowances of the compact page: the track text under the square, the search field
    // with the list heading, one history row with its separator, and the part of the row above
    // the target that stays in view.
    readonly property real trackTextAllowance: 110
    readonly property real searchAllowance: 66
    readonly property real rowAllowance: 94
    readonly property real rowAboveInView: 24

    // An unbounded width (Infinity) is wide too.
    function isWide(width) {
        return width >= wideThreshold
    }

    // Side of the record square in the compact layout: the width less both side insets, at most 560.
    function compactRecordSide(width) {
        return Math.max(0, Math.min(maxRecordSide, width - 2 * sideInset))
    }

    // Where the compact page scrolls for the history row at `index`: counted from fixed
    // allowances above the list, so it is known before the rows exist, and from the rows' real
    // pitch when the list knows it. A fixed row allowance that differs from the laid-out rows
    // would miss a deep target by many rows.
    function compactScrollOffset(width, index, rowPitch) {
        const pitch = rowPitch > 0 ? rowPitch : rowAllowance
        const offset = compactRecordSide(width) + trackTextAllowance + panelGap + searchAllowance
                       + pitch * index - rowAboveInView
        return Math.max(0, offset)
    }
}
