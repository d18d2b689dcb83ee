import QtQuick
import OrvoRozedoz

// The volume knob: a dark cap inside a yellow arc, set by dragging up and down. It keeps no level
// of its own: each drag movement emits `changed` with the new level, and the knob shows whatever
// `value` its owner passes back. Turn the whole knob with `rotation` (degrees, as every item);
// the title bar gives −90 so that the arc's gap lies at the bottom.
Item {
    id: knob

    // Level in percent; shown and dragged from within 0…100.
    property real value: 0
    // Side of the knob's square box.
    property real size: 42
    property color color: Theme.knobYellow
    property string semanticLabel

    // Emitted on every vertical drag movement with the new level in percent, 0…100.
    signal changed(real level)
    // Emitted by assistive technology's increase (1) and decrease (-1): the owner knows its step.
    signal stepped(int steps)

    readonly property real level: clampLevel(value)
    readonly property string valueText: Math.round(level) + " percent"

    function clampLevel(v) {
        return isNaN(v) ? 0 : Math.max(0, Math.min(100, v))
    }

    width: size
    height: size

    RotaryKnobPainter {
        anchors.fill: parent
        value: knob.level
        pointerValue: knob.level
        valueColor: knob.color
        pointerArcColor: knob.color
        pointerColor: knob.color
    }

    KnobCap {
        width: 26
        height: 26
        anchors.centerIn: parent
    }

    MouseArea {
        id: dragArea
        objectName: "knobDragArea"
        anchors.fill: parent
        cursorShape: Qt.SizeVerCursor
        preventStealing: true
        // Reached with Tab; Up and Down then turn the volume, as everywhere in the window.
        activeFocusOnTab: true

        FocusRing { round: true }

        // Screen positions, so that turning the knob does not turn the drag.
        property real dragStartY: 0
        property real dragStartValue: 0

        // What assistive technology reads: the label, and the level as a whole number.
        readonly property real value: Math.round(knob.level)
        readonly property real minimumValue: 0
        readonly property real maximumValue: 100
        Accessible.role: Accessible.Slider
        Accessible.onIncreaseAction: knob.stepped(1)
        Accessible.onDecreaseAction: knob.stepped(-1)
        Accessible.name: knob.semanticLabel
        Accessible.description: knob.valueText

        onPressed: (mouse) => {
            dragStartY = mapToGlobal(mouse.x, mouse.y).y
            dragStartValue = knob.level
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            const y = mapToGlobal(mouse.x, mouse.y).y
            knob.changed(knob.clampLevel(dragStartValue + (dragStartY - y) * 0.6))
        }
    }
}
