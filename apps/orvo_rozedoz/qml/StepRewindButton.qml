import QtQuick
import OrvoRozedoz

// The rewind gauge: the first arc shows how much of the stream is held, the pointer how far
// behind live the listener is; each tap steps the delay.
Item {
    id: gauge
    required property AppLocalizations l10n
    required property bool followsBuffer
    required property real delaySeconds
    required property real bufferSeconds
    signal tapped()

    readonly property string label: TitleBarTexts.gaugeLabel(followsBuffer, delaySeconds, bufferSeconds)
    readonly property string toolTipText:
        TitleBarTexts.gaugeToolTip(l10n, followsBuffer, delaySeconds, bufferSeconds)

    implicitWidth: 42
    implicitHeight: 42

    // REWIND PAINTER: wired in once the shared knob painter lands.

    KnobCap {
        anchors.centerIn: parent
        width: 26
        height: 26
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
    }
}
