import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import OrvoRozedoz

// Asks before the history is cleared: the user types the confirmation word of the language in
// force when the dialog opened. Made for one opening and destroyed after it, so the typed text
// starts empty every time. `finished` says how it closed: true (confirmed), false (cancelled),
// or undefined (dismissed with Escape or a click outside).
Popup {
    id: dialog
    objectName: "clearHistoryDialog"
    // Given when the dialog is made and not followed afterwards.
    readonly property string word: qsTr("DELETE")
    readonly property bool confirmable: rule.confirms(field.text, word)
    property var result: undefined
    signal finished(var result)

    parent: T.Overlay.overlay
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 80)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24

    onClosed: finished(result)

    HistoryClearing {
        id: rule
    }

    function _close(confirmed) {
        result = confirmed
        close()
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: 28
        color: Theme.raisedSurface
        border.color: Theme.raisedEdge
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 0

        Text {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: qsTr("Clear history")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 24
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "dialogMessage"
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: qsTr("This removes all played tracks, likes, and search history from this device.")
            textFormat: Text.PlainText
            color: Theme.bodyGrey
            font.pixelSize: 14
            lineHeight: 1.15
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "confirmationPrompt"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: qsTr("Type %1 to confirm.").arg(dialog.word)
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        TextField {
            id: field
            objectName: "confirmationField"
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 48
            focus: true
            placeholderText: dialog.word
            placeholderTextColor: Theme.mutedGrey
            color: "white"
            selectionColor: Theme.accentYellow
            selectedTextColor: "black"
            font.pixelSize: 15
            leftPadding: 12
            rightPadding: 12
            inputMethodHints: Qt.ImhNoPredictiveText
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.accentYellow : Theme.mutedGrey
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 24
            spacing: 8

            Button {
                id: cancelButton
                objectName: "cancelClearButton"
                text: qsTr("Cancel")
                implicitHeight: 40
                leftPadding: 12
                rightPadding: 12
                font.pixelSize: 14
                font.weight: Font.Medium
                onClicked: dialog._close(false)
                contentItem: Text {
                    text: cancelButton.text
                    textFormat: Text.PlainText
                    font: cancelButton.font
                    color: Theme.accentYellow
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: cancelButton.down ? Theme.accentPressWash : cancelButton.hovered ? Theme.accentHoverWash : "transparent"
                    border.width: cancelButton.visualFocus ? 2 : 0
                    border.color: Theme.accentYellow
                }
            }

            // Enabled only while the typed text is the confirmation word.
            Button {
                id: confirmButton
                objectName: "confirmClearButton"
                text: qsTr("Clear history")
                enabled: dialog.confirmable
                implicitHeight: 40
                leftPadding: 24
                rightPadding: 24
                font.pixelSize: 14
                font.weight: Font.Medium
                onClicked: dialog._close(true)
                contentItem: Text {
                    text: confirmButton.text
                    textFormat: Text.PlainText
                    font: confirmButton.font
                    color: confirmButton.enabled ? "white" : Theme.disabledText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: !confirmButton.enabled ? Theme.disabledSurface
                           : confirmButton.down ? Qt.darker(Theme.alertRed, 1.15)
                           : confirmButton.hovered ? Qt.lighter(Theme.alertRed, 1.06) : Theme.alertRed
                    border.width: confirmButton.visualFocus ? 2 : 0
                    border.color: "white"
                }
            }
        }
    }
}
