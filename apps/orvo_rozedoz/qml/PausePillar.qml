import QtQuick

// One bar of the pause symbol: 6 × 24, rounded, accent yellow with a soft glow of its own colour.
Item {
    id: pillar
    implicitWidth: 6
    implicitHeight: 24

    Canvas {
        // Room for the glow (blur 8) on every side.
        readonly property real pad: 12
        anchors.fill: parent
        anchors.margins: -pad
        renderStrategy: Canvas.Immediate
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = Theme.accentYellow
            ctx.shadowColor = Qt.rgba(1, 0.918, 0, 0.4)
            ctx.shadowBlur = 8
            ctx.beginPath()
            ctx.roundedRect(pad, pad, pillar.width, pillar.height, 2, 2)
            ctx.fill()
        }
    }
}
