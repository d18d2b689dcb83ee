import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The history search: one line of plain text that hands its whole text on at every change, with
// no delay and nothing on Enter. It always starts empty; it is never filled from the model's
// query. Its outline, glyph and hint follow the keyboard focus.
TextField {
    id: field
    objectName: "historySearchField"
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
    placeholderText: qsTr("Search artist, title, metadata...")
    Accessible.name: qsTr("Search artist, title, metadata...")
    placeholderTextColor: activeFocus ? Theme.searchPlaceholderFocused : Theme.searchPlaceholder

    onTextChanged: searchChanged(text)

    background: Rectangle {
        objectName: "historySearchOutline"
        radius: 8
        color: Theme.fieldSurface
        border.width: 1
        border.color: field.activeFocus ? Theme.accentYellow : Theme.fieldEdge
    }

    // The magnifier at the start, in a 40 × 40 area.
    PathGlyph {
        objectName: "historySearchGlyph"
        x: 10
        y: (field.height - height) / 2
        width: 20
        height: 20
        kind: PathGlyph.Search
        lineWidth: 2
        color: field.activeFocus ? Theme.secondaryGrey : Theme.searchGlyph
    }
}
