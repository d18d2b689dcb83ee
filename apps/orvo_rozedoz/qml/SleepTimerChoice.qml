import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The sleep timer in the settings panel: its title, the minutes left while it runs, and one
// small button per choice (off, 15, 30, 45, 60, 90 minutes), the chosen one lit.
Item {
    id: choice
    objectName: "sleepTimerChoice"
    required property PlayerModel model
    readonly property var choices: [0, 15, 30, 45, 60, 90]

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 8

        Text {
            objectName: "title"
            width: parent.width
            text: choice.model.sleepTimer.minutes > 0
                  ? qsTr("Sleep timer") + " · " + qsTr("Sleeps in %n min", "", choice.model.sleepTimer.remainingMinutes)
                  : qsTr("Sleep timer")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Row {
            spacing: 8
            Repeater {
                model: choice.choices
                Button {
                    id: option
                    required property int modelData
                    readonly property bool chosen: choice.model.sleepTimer.minutes === modelData
                    objectName: "sleepTimer" + modelData
                    text: modelData === 0 ? qsTr("Off") : qsTr("%n min", "", modelData)
                    Accessible.name: modelData === 0 ? qsTr("Sleep timer") + ": " + text : text
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    implicitWidth: 52
                    implicitHeight: 30
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    onClicked: choice.model.sleepTimer.setMinutes(modelData)
                    contentItem: Text {
                        text: option.text
                        textFormat: Text.PlainText
                        font: option.font
                        color: option.chosen ? "black" : Theme.secondaryGrey
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 6
                        color: option.chosen ? Theme.accentYellow : Theme.raisedSurface
                        border.width: option.visualFocus ? 2 : 1
                        border.color: option.visualFocus ? Theme.accentYellow : Theme.frameEdge
                    }
                }
            }
        }
    }
}
