import QtQuick

// The round cap in the middle of a knob or gauge: a dark radial gradient lit from the upper
// right, a thin edge and a soft shadow below. Painted once per size.
Item {
    id: cap

    Canvas {
        readonly property real pad: 16
        anchors.fill: parent
        anchors.margins: -pad
        renderStrategy: Canvas.Immediate
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const side = Math.min(cap.width, cap.height)
            if (side <= 0)
                return
            const r = side / 2
            const cx = pad + cap.width / 2
            const cy = pad + cap.height / 2
            // Centre of the light: (0.32, -0.28) of the half extent; radius 0.9 of the side.
            const gradient = ctx.createRadialGradient(cx + 0.32 * r, cy - 0.28 * r, 0,
                                                      cx + 0.32 * r, cy - 0.28 * r, 0.9 * side)
            gradient.addColorStop(0, "#3C3C40")
            gradient.addColorStop(0.72, "#17171A")
            gradient.addColorStop(1, "#17171A")
            ctx.fillStyle = gradient
            ctx.shadowColor = Qt.rgba(0, 0, 0, 0.5)
            ctx.shadowOffsetY = 4
            ctx.shadowBlur = 10
            ctx.beginPath()
            ctx.arc(cx, cy, r, 0, 2 * Math.PI)
            ctx.fill()
            ctx.shadowColor = "transparent"
            ctx.shadowBlur = 0
            ctx.shadowOffsetY = 0
            ctx.lineWidth = 1
            ctx.strokeStyle = "#2A2A2A"
            ctx.beginPath()
            ctx.arc(cx, cy, r - 0.5, 0, 2 * Math.PI)
            ctx.stroke()
        }
    }
}
