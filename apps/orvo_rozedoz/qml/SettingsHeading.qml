import QtQuick

// A section heading of the settings panel.
Text {
    textFormat: Text.PlainText
    color: Theme.secondaryGrey
    font.pixelSize: 14
    font.weight: Font.DemiBold
    elide: Text.ElideRight
}
