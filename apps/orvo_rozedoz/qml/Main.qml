import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The window: frameless (the title bar is our own), opaque near-black behind a transparent page,
// showing the player screen.
ApplicationWindow {
    id: window
    required property OrvoRozedozApp app
    readonly property PlayerModel model: app.model
    readonly property DesktopShellController shell: app.shell

    title: qsTr("ORVO Rozedoz")
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1000
    height: 720
    minimumWidth: 620
    minimumHeight: 620
    visible: true
    color: Theme.windowBackground

    palette.window: Theme.background
    palette.windowText: Theme.backgroundText
    palette.base: Theme.surface
    palette.text: Theme.surfaceText
    palette.button: Theme.surface
    palette.buttonText: Theme.surfaceText
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.primaryText
    // The basic style lights a hovered menu entry and a pressed control with these; its own
    // light greys would put the white entry text on near-white.
    palette.light: Theme.raisedEdge
    palette.midlight: Theme.popupEdge

    PlayerScreen {
        anchors.fill: parent
        model: window.model
        shell: window.shell
    }
}
