import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import OrvoRozedoz

// The history search: one line of plain text that hands its whole text on at every change, with
// no delay and nothing on Enter. It always starts empty; it is never filled from the model's
// query. Its outline, glyph and hint follow the keyboard focus.
TextField {
    id: field
    objectName: "historySearchField"
    required property AppLocalizations l10n
    signal searchChanged(string text)

    implicitHeight: 40
    leftPadding: 40
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 14
    color: "white"
    selectionColor: Theme.accentYellow
    selectedTextColor: "black"
    selectByMouse: true
    inputMethodHints: Qt.ImhNoPredictiveText
    placeholderText: l10n.historySearchHint
    placeholderTextColor: activeFocus ? "#8C8C8C" : "#5E5E5E"

    onTextChanged: searchChanged(text)

    background: Rectangle {
        objectName: "historySearchOutline"
        radius: 8
        color: "#121212"
        border.width: 1
        border.color: field.activeFocus ? Theme.accentYellow : "#262626"
    }

    // The magnifier at the start, in a 40 × 40 area.
    Item {
        objectName: "historySearchGlyph"
        readonly property color glyphColor: field.activeFocus ? "#BEBEBE" : "#666666"
        width: 40
        height: Math.max(40, field.height)
        Shape {
            id: glyph
            width: 18
            height: 18
            anchors.centerIn: parent
            antialiasing: true
            ShapePath {
                fillColor: "transparent"
                strokeColor: glyph.parent.glyphColor
                strokeWidth: 2
                capStyle: ShapePath.RoundCap
                PathSvg { path: "M 7.5 1.5 A 6 6 0 1 0 7.5 13.5 A 6 6 0 1 0 7.5 1.5 M 12 12 L 16.5 16.5" }
            }
        }
    }
}
