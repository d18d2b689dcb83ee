import QtQuick
import OrvoRozedoz

// When the listener listens: a row per day of the week (Monday first) and a column per hour,
// each cell as bright as the time heard in it. The arrows move through the cells with the
// keyboard, and a screen reader hears the day, the hour and the time.
Item {
    id: map
    objectName: "listeningHeatMap"
    // 168 values in hours: day * 24 + hour, day 0 Monday.
    required property var cells
    required property real maxHours
    property int chosen: 0

    readonly property real labelWidth: Math.max(dayNames.implicitWidth, 24) + 6
    readonly property real cellPitch: (width - labelWidth) / 24

    // QML counts days from Sunday; the map from Monday.
    function dayName(day, format) {
        return Qt.locale(Qt.uiLanguage).dayName((day + 1) % 7, format)
    }
    function describe(index) {
        const hours = cells.length > index ? cells[index] : 0
        const hour = index % 24
        return qsTr("%1, %2:00–%3:00: %4 h").arg(dayName(Math.floor(index / 24), Locale.LongFormat))
                   .arg(hour).arg(hour + 1)
                   .arg(Number(hours).toLocaleString(Qt.locale(Qt.uiLanguage), "f", 1))
    }

    implicitHeight: 7 * 18 + hours.implicitHeight + 4
    activeFocusOnTab: true
    Accessible.role: Accessible.Table
    Accessible.name: qsTr("Listening by day of week and hour")
    Accessible.description: describe(chosen)
    Keys.onPressed: event => {
        let day = Math.floor(chosen / 24)
        let hour = chosen % 24
        if (event.key === Qt.Key_Left) hour = Math.max(0, hour - 1)
        else if (event.key === Qt.Key_Right) hour = Math.min(23, hour + 1)
        else if (event.key === Qt.Key_Up) day = Math.max(0, day - 1)
        else if (event.key === Qt.Key_Down) day = Math.min(6, day + 1)
        else return
        chosen = day * 24 + hour
        event.accepted = true
    }

    Column {
        id: dayNames
        Repeater {
            model: 7
            Text {
                required property int index
                height: 18
                verticalAlignment: Text.AlignVCenter
                text: map.dayName(index, Locale.ShortFormat)
                textFormat: Text.PlainText
                color: Theme.mutedGrey
                font.pixelSize: 11
            }
        }
    }

    Grid {
        id: grid
        x: map.labelWidth
        columns: 24
        Repeater {
            model: 7 * 24
            Item {
                required property int index
                width: map.cellPitch
                height: 18
                Rectangle {
                    objectName: "listeningHeatCell"
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: 2
                    readonly property real share: map.maxHours > 0 && map.cells.length > index ? map.cells[index] / map.maxHours : 0
                    color: share > 0 ? Qt.rgba(1, 0.918, 0, 0.15 + 0.85 * share) : Theme.fieldSurface
                    border.width: map.activeFocus && map.chosen === index ? 2 : 0
                    border.color: "white"
                }
                HoverHandler { id: hover }
                PlainToolTip {
                    visible: hover.hovered
                    text: map.describe(index)
                }
            }
        }
    }

    // Every sixth hour under the grid.
    Item {
        id: hours
        x: map.labelWidth
        y: grid.height + 4
        width: map.cellPitch * 24
        implicitHeight: 14
        Repeater {
            model: [0, 6, 12, 18]
            Text {
                required property int modelData
                x: modelData * map.cellPitch
                text: modelData + ":00"
                textFormat: Text.PlainText
                color: Theme.mutedGrey
                font.pixelSize: 11
            }
        }
    }

    Text {
        objectName: "listeningChosenCell"
        anchors.right: parent.right
        anchors.top: hours.top
        visible: map.activeFocus
        text: map.describe(map.chosen)
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
    }

    FocusRing {}
}
