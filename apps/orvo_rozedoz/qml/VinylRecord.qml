import QtQuick
import OrvoRozedoz

// The turning record: the cover on a disc with grooves, a sheen and the yellow label, under a
// soft shadow and a thin rim. Fill it with the space it may use; it centres a record of side
// `recordSide(width, height)` in it. The disc is painted once and only rotated while it turns,
// at about 30 steps a second; it stands still while it is hidden or its window is hidden or
// minimised, and resumes from the same angle.
Item {
    id: record

    // True while the station plays or buffers.
    property bool isPlaying: false
    // The cover to show on the disc; empty for none.
    property url coverUrl

    readonly property real side: recordSide(width, height)
    // Current angle in degrees, clockwise.
    readonly property real angle: clock.progress * 360
    readonly property bool turning: clock.running

    // Side of the record for an area of w × h: two thirds of the shorter side, at most 420.
    function recordSide(w, h) {
        return Math.max(0, Math.min(Math.min(w, h) * 0.66, 420))
    }

    TurnClock {
        id: clock
        period: 6200
        interval: 33
        running: record.isPlaying && record.visible
                 && record.Window.visibility !== Window.Hidden
                 && record.Window.visibility !== Window.Minimized
    }

    BoxShadow {
        anchors { fill: disc; margins: -margin }
        color: Theme.recordShadow
        offsetY: 30
        blur: 60
        radius: record.side / 2
    }

    BoxShadow {
        anchors { fill: disc; margins: -margin }
        color: Theme.recordRim
        spread: 1
        radius: record.side / 2
    }

    // One finished picture, turned; it repaints only for a new size or cover.
    VinylDisc {
        id: disc
        objectName: "vinylDisc"
        width: record.side
        height: record.side
        anchors.centerIn: parent
        rotation: record.angle
        coverUrl: record.coverUrl
    }
}
