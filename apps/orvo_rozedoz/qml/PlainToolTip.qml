import QtQuick
import QtQuick.Controls.Basic

// A tooltip whose text is never read as markup: tooltips carry stream labels and addresses.
ToolTip {
    id: tip
    delay: 600
    timeout: -1
    padding: 7
    font.pixelSize: 12
    // Under its control: the title bar sits at the top edge of the window.
    y: parent ? parent.height + 6 : 0
    // The keyboard shortcut of the control, shown after its text.
    property string shortcut


    contentItem: Text {
        objectName: "toolTipText"
        text: tip.shortcut.length > 0 ? tip.text + "  (" + tip.shortcut + ")" : tip.text
        font: tip.font
        color: Theme.toolTipText
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
    }
    background: Rectangle {
        color: Theme.toolTipSurface
        border.color: Theme.consoleEdge
        border.width: 1
        radius: 4
    }
}
