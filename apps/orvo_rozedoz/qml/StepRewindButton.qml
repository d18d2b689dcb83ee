import QtQuick
import OrvoRozedoz

// The rewind gauge: the first arc shows how much of the stream is held, the pointer how far
// behind live the listener is; each tap steps the delay.
Item {
    id: gauge
    required property bool followsBuffer
    required property real delaySeconds
    required property real bufferSeconds
    signal tapped()

    readonly property string label: TitleBarTexts.gaugeLabel(followsBuffer, delaySeconds, bufferSeconds)
    readonly property string toolTipText:
        TitleBarTexts.gaugeToolTip(followsBuffer, delaySeconds, bufferSeconds)

    implicitWidth: 42
    implicitHeight: 42

    // A slider for assistive technology: seconds behind live, up to what is kept. Lowering it
    // is one step of the gauge, raising it goes back to live.
    signal liveRequested()
    readonly property real value: followsBuffer ? 0 : Math.round(delaySeconds)
    readonly property real minimumValue: 0
    readonly property real maximumValue: Math.max(60, Math.round(bufferSeconds))
    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Rewind")
    Accessible.description: toolTipText
    Accessible.onDecreaseAction: tapped()
    Accessible.onIncreaseAction: liveRequested()
    activeFocusOnTab: true
    Keys.onSpacePressed: tapped()
    Keys.onReturnPressed: tapped()

    FocusRing { round: true }

    // The first arc: what is buffered. The pointer: where the listener is. Unlike the volume
    // knob, the gauge is not turned.
    RotaryKnobPainter {
        anchors.fill: parent
        // The scale is the last minute; further back, the pointer rests at its end.
        value: Math.min(gauge.bufferSeconds, 60) / 60 * 100
        pointerValue: gauge.followsBuffer ? value : Math.min(gauge.delaySeconds, 60) / 60 * 100
        valueColor: gauge.followsBuffer ? Theme.knobYellow : Theme.knobYellowBehindLive
        pointerArcColor: Theme.knobYellow
        pointerColor: Theme.knobYellow
    }

    KnobCap {
        anchors.centerIn: parent
        width: 26
        height: 26
        borderWidth: 1
        borderColor: Theme.frameEdge
    }

    Text {
        objectName: "gaugeLabel"
        anchors.centerIn: parent
        text: gauge.label
        textFormat: Text.PlainText
        color: Theme.accentYellow
        font.pixelSize: 8
        font.weight: Font.ExtraBold
    }

    TapHandler {
        onTapped: gauge.tapped()
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: gauge.toolTipText
        shortcut: "← →"
    }
}
