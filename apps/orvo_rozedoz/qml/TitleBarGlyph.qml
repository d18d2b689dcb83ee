import QtQuick

// The title bar's line glyphs, drawn in one colour inside a square of `size`, with an optional
// glow around them. Painted once per change of kind, colour or size.
Item {
    id: glyph
    // "play", "sliders", "minus", "expand", "power" or "restart".
    property string kind: "minus"
    property real size: 13
    property color color: "white"
    property color glowColor: "transparent"
    property real glowBlur: 0

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        // Reaches past the glyph's square by the room its glow needs.
        readonly property real pad: Math.ceil(glyph.glowBlur * 1.5)
        anchors.fill: parent
        anchors.margins: -pad
        renderStrategy: Canvas.Immediate

        Connections {
            target: glyph
            function onKindChanged() { canvas.requestPaint() }
            function onColorChanged() { canvas.requestPaint() }
            function onGlowColorChanged() { canvas.requestPaint() }
            function onSizeChanged() { canvas.requestPaint() }
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = glyph.size
            ctx.translate(pad, pad)
            ctx.strokeStyle = glyph.color
            ctx.fillStyle = glyph.color
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.lineWidth = Math.max(1.2, s * 0.13)
            ctx.shadowColor = glyph.glowColor
            ctx.shadowBlur = glyph.glowBlur
            ctx.shadowOffsetX = 0
            ctx.shadowOffsetY = 0
            ctx.beginPath()
            switch (glyph.kind) {
            case "play":
                ctx.lineWidth = s * 0.05
                ctx.moveTo(s * 0.35, s * 0.23)
                ctx.lineTo(s * 0.35, s * 0.77)
                ctx.lineTo(s * 0.78, s * 0.5)
                ctx.closePath()
                ctx.fill()
                ctx.stroke()
                break
            case "sliders": {
                // Three rails, each with its slider at another place.
                const rails = [[0.22, 0.68], [0.5, 0.32], [0.78, 0.58]]
                ctx.lineWidth = Math.max(1, s * 0.1)
                for (const [y, x] of rails) {
                    ctx.moveTo(s * 0.08, s * y)
                    ctx.lineTo(s * 0.92, s * y)
                }
                ctx.stroke()
                ctx.beginPath()
                for (const [y, x] of rails) {
                    ctx.moveTo(s * x + s * 0.12, s * y)
                    ctx.arc(s * x, s * y, s * 0.12, 0, 2 * Math.PI)
                }
                ctx.fill()
                break
            }
            case "expand":
                // Two arrows from the middle out to opposite corners.
                ctx.moveTo(s * 0.58, s * 0.42)
                ctx.lineTo(s * 0.86, s * 0.14)
                ctx.moveTo(s * 0.56, s * 0.14)
                ctx.lineTo(s * 0.86, s * 0.14)
                ctx.lineTo(s * 0.86, s * 0.44)
                ctx.moveTo(s * 0.42, s * 0.58)
                ctx.lineTo(s * 0.14, s * 0.86)
                ctx.moveTo(s * 0.14, s * 0.56)
                ctx.lineTo(s * 0.14, s * 0.86)
                ctx.lineTo(s * 0.44, s * 0.86)
                ctx.stroke()
                break
            case "power":
                ctx.arc(s * 0.5, s * 0.55, s * 0.36, -Math.PI / 2 + 0.7, 3 * Math.PI / 2 - 0.7)
                ctx.moveTo(s * 0.5, s * 0.08)
                ctx.lineTo(s * 0.5, s * 0.5)
                ctx.stroke()
                break
            case "restart":
                // A turn back to the start: most of a circle, its arrowhead at the top pointing
                // against the clock.
                ctx.arc(s * 0.5, s * 0.54, s * 0.34, -Math.PI / 2, Math.PI * 1.1)
                ctx.moveTo(s * 0.62, s * 0.06)
                ctx.lineTo(s * 0.48, s * 0.2)
                ctx.lineTo(s * 0.62, s * 0.34)
                ctx.stroke()
                break
            default: // minus
                ctx.moveTo(s * 0.18, s * 0.5)
                ctx.lineTo(s * 0.82, s * 0.5)
                ctx.stroke()
            }
        }
    }
}
