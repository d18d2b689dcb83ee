import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import OrvoRozedoz

// The settings: language, the two tray behaviours, track notifications, automatic playback,
// the sleep timer, the way to "Your listening", exporting and clearing the history, and the version. It keeps no state of its own: every control shows the
// model's or the shell controller's value and each change takes effect at once. A window too
// short for the panel scrolls it, so that every control stays reachable.
Item {
    id: panel
    objectName: "settingsPanel"
    required property PlayerModel model
    required property DesktopShellController shell
    // The enclosing screen answers this with its confirmation dialog; alone, it does nothing.
    signal clearHistoryRequested()
    signal listeningStatsRequested()

    Flickable {
        id: page
        objectName: "settingsPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "settingsScrollBar"
        }

        // Brings `item` (a control of the panel) fully into view.
        function reveal(item) {
            const top = item.mapToItem(column, 0, 0).y
            const bottom = top + item.height
            if (top < contentY)
                contentY = top
            else if (bottom > contentY + height)
                contentY = Math.min(bottom - height, Math.max(0, contentHeight - height))
        }

        // A control reached with the keyboard is scrolled into view.
        Connections {
            target: panel.Window.window
            function onActiveFocusItemChanged() {
                for (let item = panel.Window.window.activeFocusItem; item; item = item.parent) {
                    if (item.parent === column) {
                        page.reveal(item)
                        return
                    }
                }
            }
        }

        ColumnLayout {
            id: column
            width: Math.min(420, page.width)
            spacing: 0

            Text {
                objectName: "settingsTitle"
                Layout.fillWidth: true
                text: qsTr("Settings")
                textFormat: Text.PlainText
                color: Theme.accentYellow
                font.pixelSize: 20
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: qsTr("Language")
            }
            LanguageChoice {
                objectName: "languageChoice"
                Layout.fillWidth: true
                Layout.topMargin: 10
                mode: panel.model.languageMode
                onChosen: mode => panel.model.setLanguageMode(mode)
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: qsTr("Desktop behavior")
            }
            // Without a tray host a window hidden to the tray could not come back: the row
            // shows off and refuses, and says why; the stored choice waits for a tray.
            SettingsSwitchRow {
                objectName: "minimizeToTraySwitch"
                Layout.fillWidth: true
                Layout.topMargin: 10
                title: qsTr("Minimize to tray")
                hint: panel.shell.trayAvailable ? "" : qsTr("No tray on this desktop: the window minimizes instead.")
                value: panel.shell.minimizeToTray && panel.shell.trayAvailable
                onValueRequested: value => {
                    if (panel.shell.trayAvailable)
                        panel.shell.setMinimizeToTray(value)
                }
            }
            // Operable without a tray too; the controller decides what it means there.
            SettingsSwitchRow {
                objectName: "trayOnlySwitch"
                Layout.fillWidth: true
                title: qsTr("Tray-only app icon")
                hint: panel.shell.trayAvailable ? qsTr("Keep playback reachable from the tray.")
                                                : qsTr("Tray is not available on this desktop.")
                value: panel.shell.trayOnlyMode
                onValueRequested: value => panel.shell.setTrayOnlyMode(value)
            }
            SettingsSwitchRow {
                objectName: "trackNotificationsSwitch"
                Layout.fillWidth: true
                title: qsTr("Track notifications")
                value: panel.shell.trackNotifications
                onValueRequested: value => panel.shell.setTrackNotifications(value)
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: qsTr("Playback behavior")
            }
            SettingsSwitchRow {
                objectName: "autoPlaySwitch"
                Layout.fillWidth: true
                Layout.topMargin: 10
                title: qsTr("Auto play on launch")
                hint: qsTr("Start the stream automatically when the app opens.")
                value: panel.model.autoPlayOnLaunch
                onValueRequested: value => panel.model.setAutoPlayOnLaunch(value)
            }
            SleepTimerChoice {
                Layout.fillWidth: true
                Layout.topMargin: 10
                model: panel.model
            }
            KeepBehindLiveChoice {
                Layout.fillWidth: true
                Layout.topMargin: 10
                timeShift: panel.model.timeShift
            }
            // Only a disk buffer holds the paused moment over a sleep.
            SettingsSwitchRow {
                objectName: "goOnAfterSleepSwitch"
                Layout.fillWidth: true
                Layout.topMargin: 10
                visible: panel.model.timeShift.keepBehindLiveMinutes > 1
                title: qsTr("Go on after computer sleep")
                hint: qsTr("Play goes on where the computer's sleep cut in; off, it goes back to live.")
                value: panel.model.timeShift.goOnAfterSleep
                onValueRequested: value => panel.model.timeShift.setGoOnAfterSleep(value)
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: qsTr("Audio output")
            }
            AudioOutputChoice {
                Layout.fillWidth: true
                Layout.topMargin: 10
                output: panel.model.soundOutput
            }
            SettingsSwitchRow {
                objectName: "evenLoudnessSwitch"
                Layout.fillWidth: true
                Layout.topMargin: 10
                title: qsTr("Even out loudness")
                hint: qsTr("Adverts, speech and music play at a similar level.")
                value: panel.model.soundOutput.evenLoudness
                onValueRequested: value => panel.model.soundOutput.setEvenLoudness(value)
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: qsTr("Your listening")
            }
            Button {
                id: statsButton
                objectName: "listeningStatsButton"
                Layout.fillWidth: true
                Layout.topMargin: 10
                implicitHeight: 40
                text: qsTr("Show your listening")
                Accessible.name: text
                font.pixelSize: 14
                font.weight: Font.Medium
                onClicked: panel.listeningStatsRequested()
                contentItem: Text {
                    text: statsButton.text
                    textFormat: Text.PlainText
                    font: statsButton.font
                    color: Theme.accentYellow
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: statsButton.down ? Theme.exportButtonPressed : statsButton.hovered ? Theme.exportButtonHovered : Theme.exportButtonFace
                    border.width: statsButton.visualFocus ? 2 : 1
                    border.color: statsButton.visualFocus ? Theme.accentYellow : Theme.exportButtonEdge
                }
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: qsTr("Scrobbling")
            }
            ScrobblingSection {
                Layout.fillWidth: true
                Layout.topMargin: 10
                model: panel.model
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: qsTr("Export history")
            }
            HistoryExportSection {
                Layout.fillWidth: true
                Layout.topMargin: 10
                model: panel.model
            }

            // Toned down: a dark red face with red text.
            Button {
                id: clearButton
                objectName: "clearHistoryButton"
                Layout.fillWidth: true
                Layout.topMargin: 18
                implicitHeight: 40
                text: qsTr("Clear history")
                font.pixelSize: 14
                font.weight: Font.Medium
                onClicked: panel.clearHistoryRequested()
                contentItem: Text {
                    text: clearButton.text
                    textFormat: Text.PlainText
                    font: clearButton.font
                    color: Theme.alertRed
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: clearButton.down ? Qt.tint(Theme.dangerSurface, Theme.dangerPressWash)
                           : clearButton.hovered ? Qt.tint(Theme.dangerSurface, Theme.dangerHoverWash) : Theme.dangerSurface
                    border.width: clearButton.visualFocus ? 2 : 0
                    border.color: Theme.alertRed
                }
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 18
                text: qsTr("Kept songs")
            }
            KeptSongsSection {
                Layout.fillWidth: true
                Layout.topMargin: 10
                model: panel.model
            }

            SettingsHeading {
                Layout.fillWidth: true
                Layout.topMargin: 18
                text: qsTr("Version")
            }
            Text {
                objectName: "versionText"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: panel.model.versionLabel.length > 0 ? panel.model.versionLabel : qsTr("unknown")
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
        }
    }
}
