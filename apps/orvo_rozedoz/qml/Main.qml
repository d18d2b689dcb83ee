import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The window: frameless (the title bar is our own), opaque near-black behind a transparent page,
// showing the player screen.
ApplicationWindow {
    id: window
    required property OrvoRozedozApp app
    readonly property PlayerModel model: app.model

    title: qsTr("ORVO Rozedoz")
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1000
    height: 720
    minimumWidth: 620
    minimumHeight: 620
    visible: true
    color: Qt.rgba(5 / 255, 5 / 255, 5 / 255, 1)

    palette.window: Theme.background
    palette.windowText: Theme.backgroundText
    palette.base: Theme.surface
    palette.text: Theme.surfaceText
    palette.button: Theme.surface
    palette.buttonText: Theme.surfaceText
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.primaryText

    PlayerScreen {
        anchors.fill: parent
        model: window.model
    }
}
