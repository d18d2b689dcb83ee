import QtQuick
import QtQuick.Shapes

// A heart in a square of `size`, filled or outlined in one colour.
Item {
    id: glyph
    property real size: 14
    property color color: "#FF5C5C"
    property bool filled: true

    implicitWidth: size
    implicitHeight: size

    Shape {
        // Drawn on a 24 grid and scaled to the size.
        width: 24
        height: 24
        scale: glyph.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        ShapePath {
            fillColor: glyph.filled ? glyph.color : "transparent"
            strokeColor: glyph.filled ? "transparent" : glyph.color
            strokeWidth: glyph.filled ? 0 : 2
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: "M 12 20.6 C 12 20.6 2.5 14.6 2.5 8.6 C 2.5 5.6 4.8 3.4 7.6 3.4 "
                      + "C 9.5 3.4 11.1 4.5 12 6.1 C 12.9 4.5 14.5 3.4 16.4 3.4 "
                      + "C 19.2 3.4 21.5 5.6 21.5 8.6 C 21.5 14.6 12 20.6 12 20.6 Z"
            }
        }
    }
}
