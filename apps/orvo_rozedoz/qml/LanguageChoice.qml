import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The language drop-down: "system", then every language the program speaks ("en", "pl", ...),
// with the entry names in the language in force. It shows `mode` and reports a choice through
// `chosen`.
ComboBox {
    id: choice
    required property string mode
    signal chosen(string mode)

    readonly property var modes: ["system"].concat(AppLocalizations.languages)
    // Rebuilt with the language, so the names follow it. A language the texts do not name goes by
    // its own name.
    model: modes.map(value => ({
        text: value === "system" ? qsTr("System")
              : value === "en" ? qsTr("English")
              : value === "pl" ? qsTr("Polish") : AppLocalizations.nativeName(value),
        value: value
    }))
    textRole: "text"
    valueRole: "value"
    // Read from the mode alone; the entries may be rebuilt under it.
    currentIndex: { model; return modes.indexOf(mode) }

    onActivated: index => {
        const value = modes[index]
        if (value)
            chosen(value)
    }

    implicitHeight: 48
    leftPadding: 12
    rightPadding: 40
    font.pixelSize: 15

    contentItem: Text {
        objectName: "shownLanguage"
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
        required property var modelData
        required property int index
        objectName: "languageEntry_" + modelData.value
        text: modelData.text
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
            implicitHeight: contentHeight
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
