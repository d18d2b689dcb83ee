import QtQuick

// The box of the title bar's square buttons, raised by two shadows (black below, a faint white
// line above). Painted once into an image whenever its colours change, so it looks the same on
// every scene-graph renderer and costs nothing per frame.
Canvas {
    id: face
    property real radius: 6
    property color fillColor: "#191919"
    property color borderColor: "#3A3A2A"
    // Room around the box for the shadows.
    readonly property real pad: 8

    anchors.fill: parent
    anchors.margins: -pad
    renderStrategy: Canvas.Immediate

    onFillColorChanged: requestPaint()
    onBorderColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = width - 2 * pad
        const h = height - 2 * pad
        if (w <= 0 || h <= 0)
            return
        const box = () => {
            ctx.beginPath()
            ctx.roundedRect(pad, pad, w, h, radius, radius)
        }
        ctx.fillStyle = fillColor
        ctx.shadowOffsetX = 0
        // Black at 87 % three down with blur 4, then white at 13 % one up with blur 1.
        ctx.shadowColor = Qt.rgba(0, 0, 0, 0.87)
        ctx.shadowOffsetY = 3
        ctx.shadowBlur = 4
        box()
        ctx.fill()
        ctx.shadowColor = Qt.rgba(1, 1, 1, 0.13)
        ctx.shadowOffsetY = -1
        ctx.shadowBlur = 1
        box()
        ctx.fill()
        ctx.shadowColor = "transparent"
        ctx.shadowBlur = 0
        ctx.shadowOffsetY = 0
        box()
        ctx.fill()
        ctx.lineWidth = 1
        ctx.strokeStyle = borderColor
        ctx.beginPath()
        ctx.roundedRect(pad + 0.5, pad + 0.5, w - 1, h - 1, radius - 0.5, radius - 0.5)
        ctx.stroke()
    }
}
