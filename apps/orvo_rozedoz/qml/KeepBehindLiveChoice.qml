import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// "Keep behind live" in the settings panel: 1 minute in memory, or 30 minutes or 2 hours on
// disk; one small button per choice, the chosen one lit.
Item {
    id: choice
    objectName: "keepBehindLiveChoice"
    required property TimeShift timeShift
    readonly property var choices: [1, 30, 120]

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 8

        Text {
            objectName: "title"
            width: parent.width
            text: qsTr("Keep behind live")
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
                    readonly property bool chosen: choice.timeShift.keepBehindLiveMinutes === modelData
                    objectName: "keepBehindLive" + modelData
                    text: modelData === 1 ? qsTr("1 min in memory")
                                          : modelData === 120 ? qsTr("2 h on disk")
                                                              : qsTr("%n min on disk", "", modelData)
                    Accessible.name: qsTr("Keep behind live") + ": " + text
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    implicitWidth: Math.max(52, contentItem.implicitWidth + 16)
                    implicitHeight: 30
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    onClicked: choice.timeShift.setKeepBehindLiveMinutes(modelData)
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
        Text {
            objectName: "hint"
            width: parent.width
            text: qsTr("On disk, pause goes on recording; the files are removed when the player quits.")
            textFormat: Text.PlainText
            color: Theme.secondaryGrey
            font.pixelSize: 12
            wrapMode: Text.WordWrap
        }
    }
}
