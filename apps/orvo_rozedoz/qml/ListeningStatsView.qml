import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import OrvoRozedoz

// "Your listening": hours listened over the last 30 days, the period's top artists and songs,
// when the listener listens, the likes and the share of songs heard to the end. It loads the
// figures each time it opens. Wide: two columns; narrow: one that scrolls.
Item {
    id: view
    objectName: "listeningStatsView"
    required property PlayerModel model
    required property bool wide
    readonly property ListeningStats stats: model.listeningStats
    // Asks to leave the view, or to show the history list searched for `text`.
    signal closeRequested()
    signal historySearchRequested(string text)

    Component.onCompleted: stats.load()

    function percentText(part, whole) {
        return Number(whole > 0 ? 100 * part / whole : 0).toLocaleString(Qt.locale(Qt.uiLanguage), "f", 0) + " %"
    }

    Flickable {
        id: page
        objectName: "listeningStatsPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // A control reached with the keyboard is scrolled into view.
        Connections {
            target: view.Window.window
            function onActiveFocusItemChanged() {
                const item = view.Window.window.activeFocusItem
                if (!item || !view.contains(view.mapFromItem(item, 0, 0)))
                    return
                const top = item.mapToItem(content, 0, 0).y
                if (top < page.contentY)
                    page.contentY = Math.max(0, top - 8)
                else if (top + item.height > page.contentY + page.height)
                    page.contentY = Math.min(top + item.height + 8 - page.height, Math.max(0, page.contentHeight - page.height))
            }
        }

        ColumnLayout {
            id: content
            width: page.width - (view.wide ? 0 : 12)
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Text {
                    objectName: "listeningStatsTitle"
                    Layout.fillWidth: true
                    text: qsTr("Your listening")
                    textFormat: Text.PlainText
                    color: Theme.accentYellow
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                HistoryBusyIndicator {
                    objectName: "listeningStatsBusy"
                    visible: view.stats.loading
                }
                Button {
                    id: back
                    objectName: "listeningStatsBack"
                    text: qsTr("Back")
                    Accessible.name: text
                    implicitHeight: 30
                    implicitWidth: Math.max(64, contentItem.implicitWidth + 24)
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    onClicked: view.closeRequested()
                    contentItem: Text {
                        text: back.text
                        textFormat: Text.PlainText
                        font: back.font
                        color: Theme.accentYellow
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: back.down ? Theme.exportButtonPressed : back.hovered ? Theme.exportButtonHovered : Theme.exportButtonFace
                        border.width: back.visualFocus ? 2 : 1
                        border.color: back.visualFocus ? Theme.accentYellow : Theme.exportButtonEdge
                    }
                }
            }

            Text {
                objectName: "listeningStatsFailure"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: view.stats.failed
                text: qsTr("Your listening could not be read.")
                textFormat: Text.PlainText
                color: Theme.alertRed
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }

            // The period of the rankings and the heat map; the 30 days stay as they are.
            ListeningPeriodChoice {
                Layout.topMargin: 14
                period: view.stats.period
                onPeriodChosen: period => view.stats.setPeriod(period)
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: qsTr("The rankings, the map and the share heard to the end cover the period chosen.")
                textFormat: Text.PlainText
                color: Theme.hintGrey
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }

            GridLayout {
                Layout.fillWidth: true
                Layout.topMargin: 18
                columns: view.wide ? 2 : 1
                columnSpacing: 40
                rowSpacing: 24

                // The time: the 30 days, the heat map, the likes and the songs heard to the end.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 1
                    spacing: 10

                    SettingsHeading {
                        Layout.fillWidth: true
                        text: qsTr("Hours listened, last 30 days")
                    }
                    ListeningDaysChart {
                        Layout.fillWidth: true
                        days: view.stats.days
                        maxHours: view.stats.maxDayHours
                    }

                    SettingsHeading {
                        Layout.fillWidth: true
                        Layout.topMargin: 14
                        text: qsTr("When you listen")
                    }
                    ListeningHeatMap {
                        Layout.fillWidth: true
                        cells: view.stats.heatMap
                        maxHours: view.stats.maxHeatHours
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 14
                        spacing: 12
                        Repeater {
                            model: [
                                { name: "listeningLikes", title: qsTr("Liked songs"), value: view.stats.likedSongs.toLocaleString(Qt.locale(Qt.uiLanguage), "f", 0),
                                  hint: qsTr("Whatever the period") },
                                { name: "listeningHeardToEnd", title: qsTr("Heard to the end"),
                                  value: view.stats.endedSongs > 0 ? view.percentText(view.stats.heardToEnd, view.stats.endedSongs) : "–",
                                  hint: qsTr("%1 of %n song(s)", "", view.stats.endedSongs).arg(view.stats.heardToEnd) }
                            ]
                            Rectangle {
                                required property var modelData
                                objectName: modelData.name
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: 1
                                implicitHeight: figure.implicitHeight + 20
                                radius: 8
                                color: Theme.fieldSurface
                                border.width: 1
                                border.color: Theme.fieldEdge
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.title + ": " + modelData.value
                                Accessible.description: modelData.hint || ""
                                Column {
                                    id: figure
                                    x: 12
                                    y: 10
                                    width: parent.width - 24
                                    spacing: 2
                                    Text {
                                        width: parent.width
                                        text: modelData.value
                                        textFormat: Text.PlainText
                                        color: Theme.accentYellow
                                        font.pixelSize: 22
                                        font.weight: Font.Bold
                                    }
                                    Text {
                                        width: parent.width
                                        text: modelData.title
                                        textFormat: Text.PlainText
                                        color: "white"
                                        font.pixelSize: 13
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        width: parent.width
                                        visible: (modelData.hint || "").length > 0
                                        text: modelData.hint || ""
                                        textFormat: Text.PlainText
                                        color: Theme.hintGrey
                                        font.pixelSize: 11
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }
                }

                // The rankings of the chosen period.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 1
                    spacing: 10

                    ListeningRanking {
                        Layout.fillWidth: true
                        title: qsTr("Top artists")
                        songs: false
                        entries: view.stats.topArtists
                        emptyText: qsTr("No songs heard in this period yet.")
                        onChosen: text => view.historySearchRequested(text)
                    }
                    ListeningRanking {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        title: qsTr("Top songs")
                        songs: true
                        entries: view.stats.topSongs
                        emptyText: qsTr("No songs heard in this period yet.")
                        onChosen: text => view.historySearchRequested(text)
                    }
                }
            }
        }
    }
}
