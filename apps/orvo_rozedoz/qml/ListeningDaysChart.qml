import QtQuick
import OrvoRozedoz

// Hours listened on each of the last 30 days as bars, today at the right. The keyboard picks a
// day with the arrows (Home and End for the ends), and a screen reader hears that day's hours.
Item {
    id: chart
    objectName: "listeningDaysChart"
    required property var days
    required property real maxHours
    property int chosen: days.length - 1

    // A day's date in the language in force: "30 Mar" or "30 mar".
    function dayLabel(entry, format) {
        return new Date(entry.year, entry.month - 1, entry.day).toLocaleDateString(Qt.locale(Qt.uiLanguage), format)
    }
    function hoursText(hours) {
        return qsTr("%1 h").arg(Number(hours).toLocaleString(Qt.locale(Qt.uiLanguage), "f", 1))
    }
    function describe(index) {
        if (index < 0 || index >= days.length)
            return ""
        return dayLabel(days[index], "d MMMM") + ": " + hoursText(days[index].hours)
    }
    // The scale's top: a whole number of hours, at least one.
    readonly property real scaleHours: Math.max(1, Math.ceil(maxHours))

    implicitHeight: 170
    activeFocusOnTab: true
    Accessible.role: Accessible.Chart
    Accessible.name: qsTr("Hours listened per day")
    Accessible.description: describe(chosen)
    Keys.onPressed: event => {
        let next = chosen
        if (event.key === Qt.Key_Left) next = chosen - 1
        else if (event.key === Qt.Key_Right) next = chosen + 1
        else if (event.key === Qt.Key_Home) next = 0
        else if (event.key === Qt.Key_End) next = days.length - 1
        else return
        chosen = Math.max(0, Math.min(days.length - 1, next))
        event.accepted = true
    }

    Text {
        id: scaleTop
        objectName: "listeningDaysScale"
        text: chart.hoursText(chart.scaleHours)
        textFormat: Text.PlainText
        color: Theme.mutedGrey
        font.pixelSize: 11
    }

    Item {
        id: plot
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: scaleTop.bottom
        anchors.topMargin: 4
        anchors.bottom: labels.top
        anchors.bottomMargin: 4

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.frameEdge
        }
        Rectangle {
            y: parent.height - 1
            width: parent.width
            height: 1
            color: Theme.raisedEdge
        }

        Row {
            id: bars
            anchors.fill: parent
            spacing: 2
            readonly property real barWidth: (width - spacing * (chart.days.length - 1)) / Math.max(1, chart.days.length)
            Repeater {
                model: chart.days
                Item {
                    required property var modelData
                    required property int index
                    width: bars.barWidth
                    height: bars.height
                    Rectangle {
                        objectName: "listeningDayBar"
                        anchors.bottom: parent.bottom
                        width: parent.width
                        // A day with any listening shows at least a sliver.
                        height: modelData.hours > 0 ? Math.max(2, parent.height * modelData.hours / chart.scaleHours) : 0
                        radius: Math.min(3, width / 2)
                        color: index === chart.chosen && chart.activeFocus ? "white" : Theme.accentYellow
                        opacity: index === chart.days.length - 1 || (index === chart.chosen && chart.activeFocus) ? 1 : 0.8
                    }
                    HoverHandler { id: hover }
                    PlainToolTip {
                        visible: hover.hovered
                        text: chart.describe(index)
                    }
                }
            }
        }
    }

    // The first, middle and last days under the bars.
    Item {
        id: labels
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: first.implicitHeight
        Text {
            id: first
            text: chart.days.length > 0 ? chart.dayLabel(chart.days[0], "d MMM") : ""
            textFormat: Text.PlainText
            color: Theme.mutedGrey
            font.pixelSize: 11
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: chart.days.length > 0 ? chart.dayLabel(chart.days[Math.floor(chart.days.length / 2)], "d MMM") : ""
            textFormat: Text.PlainText
            color: Theme.mutedGrey
            font.pixelSize: 11
        }
        Text {
            anchors.right: parent.right
            text: qsTr("Today")
            textFormat: Text.PlainText
            color: Theme.mutedGrey
            font.pixelSize: 11
        }
    }

    // The day picked with the keyboard, in words.
    Text {
        objectName: "listeningChosenDay"
        anchors.right: parent.right
        visible: chart.activeFocus
        text: chart.describe(chart.chosen)
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
    }

    FocusRing {}
}
