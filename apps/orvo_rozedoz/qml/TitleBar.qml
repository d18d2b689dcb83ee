import QtQuick
import QtQuick.Layouts
import OrvoRozedoz

// The window's own title bar, styled as the front panel of a piece of audio equipment. It keeps
// no state: everything it shows comes from the model, the shell controller and the screen.
Rectangle {
    id: bar
    objectName: "titleBar"
    required property DesktopShellController shell
    required property PlayerModel model
    required property bool settingsOpen
    signal settingsToggled()

    implicitHeight: 58
    color: Theme.titleBarBackground

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.titleBarRule
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 0

        // Decoration only: the window is dragged by the empty area alone.
        Image {
            objectName: "stationLogo"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            source: "qrc:/assets/icons/radio_orvo_logo.svg"
            sourceSize: Qt.size(38, 38)
            fillMode: Image.PreserveAspectFit
        }

        TitlebarTransportButton {
            objectName: "playPauseButton"
            Layout.leftMargin: 10
            model: bar.model
        }

        // Hands a drag to the desktop; clicks and double clicks mean nothing here.
        Item {
            objectName: "dragArea"
            Layout.leftMargin: 10
            Layout.fillWidth: true
            Layout.fillHeight: true
            HoverHandler {
                cursorShape: Qt.SizeAllCursor
            }
            DragHandler {
                target: null
                onActiveChanged: if (active) bar.shell.startDragging()
            }
        }

        StepRewindButton {
            objectName: "rewindGauge"
            followsBuffer: bar.model.timeShift.rewindFollowsBuffer
            delaySeconds: bar.model.timeShift.rewindDelaySeconds
            bufferSeconds: bar.model.timeShift.rewindBufferSeconds
            onTapped: bar.model.cycleRewindDelay()
            onLiveRequested: bar.model.setRewindDelaySeconds(0, true)
        }

        Item {
            id: volumeKnob
            objectName: "volumeKnob"
            readonly property string toolTipText: TitleBarTexts.knobToolTip(bar.model.volumePercent)
            Layout.leftMargin: 10
            implicitWidth: 42
            implicitHeight: 42

            // A quarter turn back puts the gap of the arc at the bottom.
            RotaryKnob {
                value: bar.model.volume * 100
                size: 42
                color: Theme.knobYellow
                rotation: -90
                semanticLabel: qsTr("Volume knob")
                onChanged: (level) => bar.model.setVolume(level / 100)
                onStepped: (steps) => bar.model.stepVolume(steps)
            }
            HoverHandler {
                id: knobHover
            }
            PlainToolTip {
                visible: knobHover.hovered
                text: volumeKnob.toolTipText
                shortcut: "↑ ↓ M"
            }
        }

        QualityTitlebarButton {
            objectName: "qualityButton"
            Layout.leftMargin: 10
            model: bar.model
        }

        ConsoleWindowButton {
            objectName: "settingsButton"
            Layout.leftMargin: 10
            label: qsTr("SET")
            toolTipText: bar.settingsOpen ? qsTr("Close settings") : qsTr("Open settings")
            shortcut: bar.settingsOpen ? "Esc" : ""
            color: bar.settingsOpen ? Theme.accentYellow : Theme.idleGrey
            glyph: "sliders"
            active: bar.settingsOpen
            onTapped: bar.settingsToggled()
        }
        ConsoleWindowButton {
            objectName: "minimizeButton"
            Layout.leftMargin: 10
            label: qsTr("MIN")
            // Says what a press does: without a tray host the window minimizes.
            toolTipText: bar.shell.minimizeToTray && bar.shell.trayAvailable ? qsTr("Hide to tray") : qsTr("Minimize")
            color: Theme.idleGrey
            glyph: "minus"
            onTapped: bar.shell.minimizeOrHide()
        }
        ConsoleWindowButton {
            objectName: "maximizeButton"
            Layout.leftMargin: 10
            label: qsTr("MAX")
            toolTipText: qsTr("Maximize")
            color: Theme.accentYellow
            glyph: "expand"
            onTapped: bar.shell.toggleMaximize()
        }
        ConsoleWindowButton {
            objectName: "quitButton"
            Layout.leftMargin: 10
            label: qsTr("OFF")
            // With the sleep timer on, the minutes left under the label.
            toolTipText: bar.model.sleepTimer.minutes > 0
                         ? qsTr("Quit") + "\n" + qsTr("Sleeps in %n min", "", bar.model.sleepTimer.remainingMinutes)
                         : qsTr("Quit")
            shortcut: "Ctrl+Q"
            color: Theme.alertRed
            glyph: "power"
            onTapped: bar.shell.quit()
        }
    }
}
