import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The period of the rankings and the heat map: the last week, 30 days, year, or all the time.
Row {
    id: choice
    required property string period
    signal periodChosen(string period)

    spacing: 8

    Repeater {
        model: [{ value: "week", text: qsTr("Week") }, { value: "month", text: qsTr("Month") },
                { value: "year", text: qsTr("Year") }, { value: "all", text: qsTr("All time") }]
        Button {
            id: option
            required property var modelData
            readonly property bool isChosen: choice.period === modelData.value
            objectName: "listeningPeriod_" + modelData.value
            text: modelData.text
            Accessible.name: qsTr("Period") + ": " + text
            Accessible.checkable: true
            Accessible.checked: isChosen
            implicitWidth: Math.max(56, contentItem.implicitWidth + 24)
            implicitHeight: 30
            font.pixelSize: 12
            font.weight: Font.Bold
            onClicked: choice.periodChosen(modelData.value)
            contentItem: Text {
                text: option.text
                textFormat: Text.PlainText
                font: option.font
                color: option.isChosen ? "black" : Theme.secondaryGrey
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 6
                color: option.isChosen ? Theme.accentYellow : Theme.raisedSurface
                border.width: option.visualFocus ? 2 : 1
                border.color: option.visualFocus ? (option.isChosen ? "white" : Theme.accentYellow) : Theme.frameEdge
            }
        }
    }
}
