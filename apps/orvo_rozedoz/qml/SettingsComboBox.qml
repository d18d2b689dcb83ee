import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// A drop-down in the settings panel's style. `describe` gives an entry's text in the list from its
// index, so an owner can name entries in the language in force (and its `displayText` to match); `shownName` and `entryName` name the shown
// text and the entries (the entry's value follows) for tests and accessibility.
ComboBox {
    id: choice
    property string shownName: "shownChoice"
    property string entryName: "choiceEntry_"
    property var describe: index => choice.textAt(index)

    implicitHeight: 48
    leftPadding: 12
    rightPadding: 40
    font.pixelSize: 15

    contentItem: Text {
        objectName: choice.shownName
        text: choice.displayText
        textFormat: Text.PlainText
        color: "white"
        font: choice.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    // A small downward triangle.
    indicator: Canvas {
        x: choice.width - width - 14
        y: (choice.height - height) / 2
        width: 12
        height: 7
        contextType: "2d"
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = Theme.secondaryGrey
            ctx.beginPath()
            ctx.moveTo(0, 0)
            ctx.lineTo(width, 0)
            ctx.lineTo(width / 2, height)
            ctx.closePath()
            ctx.fill()
        }
    }

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: choice.visualFocus || choice.popup.visible ? 2 : 1
        border.color: choice.visualFocus || choice.popup.visible ? Theme.accentYellow
                      : choice.hovered ? Theme.secondaryGrey : Theme.idleIndicatorGrey
    }

    delegate: ItemDelegate {
        id: entry
        required property int index
        objectName: choice.entryName + choice.valueAt(index)
        text: choice.describe(index)
        width: choice.width
        height: 44
        leftPadding: 12
        highlighted: choice.highlightedIndex === index
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            color: choice.currentIndex === entry.index ? Theme.accentYellow : "white"
            font.pixelSize: 15
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: entry.highlighted || entry.hovered ? Theme.frameEdge : "transparent"
        }
    }

    popup: Popup {
        y: choice.height + 4
        width: choice.width
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 0
        topPadding: 6
        bottomPadding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: Math.min(contentHeight, 44 * 6)
            model: choice.popup.visible ? choice.delegateModel : null
            currentIndex: choice.highlightedIndex
        }
        background: Rectangle {
            color: Theme.raisedSurface
            radius: 4
            border.color: Theme.popupEdge
        }
    }
}
