import QtQuick
import OrvoRozedoz

// The application's only screen: the title bar over the content area, which holds the settings
// panel or the player in its wide or compact layout. The screen owns the desktop shell
// controller, the native command channel, the media controls and the track notifications for as
// long as it lives.
Item {
    id: screen
    objectName: "playerScreen"
    required property PlayerModel model

    // Lives only here: every start shows the player.
    property bool settingsOpen: false
    readonly property alias desktopShell: shell
    readonly property bool wideLayout: PlayerLayout.isWide(content.width)
    property bool _shellStarted: false

    function toggleSettings() {
        settingsOpen = !settingsOpen
    }
    function toggleVinyl() {
        model.requestShowVinyl(!model.showVinyl)
    }

    // The open confirmation dialog, if any.
    property ClearHistoryDialog _clearHistoryDialog: null
    // Ends each confirmation: after the dialog has closed, and after a confirmation once the
    // history has been cleared. `cleared` tells whether it was.
    signal clearHistoryFinished(bool cleared)

    // Asks for the confirmation word in the language in force now, and clears the history only
    // when the dialog is confirmed; cancelling or dismissing it changes nothing.
    function confirmClearHistory() {
        if (_clearHistoryDialog || historyClearing.running)
            return
        const dialog = clearHistoryDialogComponent.createObject(screen)
        _clearHistoryDialog = dialog
        dialog.finished.connect(result => {
            _clearHistoryDialog = null
            dialog.destroy()
            if (result === true)
                historyClearing.start()
            else
                clearHistoryFinished(false)
        })
        dialog.open()
    }

    HistoryClearing {
        id: historyClearing
        playerModel: screen.model
        onFinished: cleared => screen.clearHistoryFinished(cleared)
    }

    Component {
        id: clearHistoryDialogComponent
        ClearHistoryDialog {}
    }

    DesktopShellController {
        id: shell
        playerModel: screen.model
        window: screen.Window.window
    }

    // The host program's toggle-playback calls and a second start's showWindow, for as long as
    // the screen exists.
    NativeCommandChannel {
        id: commandChannel
        playerModel: screen.model
        shell: shell
        active: true
    }

    // Media keys, the lock screen and other programs reach the player over the session bus.
    MediaControls {
        id: mediaControls
        playerModel: screen.model
        shell: shell
        active: true
    }

    // A new track announces itself while the window is away.
    TrackNotifier {
        id: trackNotifier
        playerModel: screen.model
        shell: shell
        active: true
    }

    // The controller styles the window and builds the tray once the first frame is on screen.
    Connections {
        target: screen.Window.window
        enabled: !screen._shellStarted
        function onFrameSwapped() {
            screen._shellStarted = true
            shell.init()
        }
    }

    Component.onDestruction: {
        commandChannel.active = false
        mediaControls.active = false
        trackNotifier.active = false
        shell.dispose()
    }

    // The keyboard. Plain keys act here with nothing focused (the screen has the focus then) or
    // a plain button, which keeps Space for itself. A control that uses such keys owns them, also
    // those it lets pass: an arrow at either end of the search text, past the list's first or
    // last row, or from a switch.
    focus: true
    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            if (model.nowPlaying.hasTrack)
                SongActions.copySong(model.nowPlaying.artist, model.nowPlaying.title)
            event.accepted = true
            return
        }
        if (event.modifiers & ~Qt.KeypadModifier)
            return
        if (!PlayerKeys.reachPlayer(Window.activeFocusItem))
            return
        switch (event.key) {
        case Qt.Key_Space:
            // As the play button, which is disabled while a connection is made.
            if (model.playToggleAvailable)
                model.requestTogglePlayback()
            break
        case Qt.Key_M:
            model.requestToggleMute()
            break
        case Qt.Key_Up:
            model.requestVolume(Math.min(1, model.volume + 0.05))
            break
        case Qt.Key_Down:
            model.requestVolume(Math.max(0, model.volume - 0.05))
            break
        case Qt.Key_Left:
            model.requestCycleRewindDelay()
            break
        case Qt.Key_Right:
            model.requestReturnToLive()
            break
        case Qt.Key_L:
            model.requestToggleCurrentTrackLike()
            break
        case Qt.Key_R:
            model.requestRestartCurrentSong()
            break
        default:
            return
        }
        event.accepted = true
    }
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: {
            screen.settingsOpen = false
            // The layout is built at once when the settings close.
            if (playerLoader.item)
                playerLoader.item.focusSearch()
        }
    }
    Shortcut {
        sequence: "Escape"
        onActivated: {
            if (screen.settingsOpen)
                screen.settingsOpen = false
            else if (playerLoader.item && !playerLoader.item.clearSearch())
                screen.forceActiveFocus()
        }
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: shell.quit()
    }

    TitleBar {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        shell: shell
        model: screen.model
        settingsOpen: screen.settingsOpen
        onSettingsToggled: screen.toggleSettings()
    }

    Rectangle {
        id: content
        objectName: "contentArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        gradient: Gradient {
            GradientStop { position: 0; color: "#17171A" }
            GradientStop { position: 1; color: "#0C0C0D" }
        }

        // The settings panel: built only while open, so the player's state starts afresh after.
        Loader {
            active: screen.settingsOpen
            anchors.fill: parent
            anchors.leftMargin: 28
            anchors.topMargin: 24
            anchors.rightMargin: 28
            anchors.bottomMargin: 28
            sourceComponent: SettingsPanel {
                model: screen.model
                shell: screen.desktopShell
                onClearHistoryRequested: screen.confirmClearHistory()
            }
        }

        // A layout is built afresh whenever the choice between the two changes.
        Loader {
            id: playerLoader
            active: !screen.settingsOpen
            anchors.fill: parent
            anchors.leftMargin: 28
            anchors.topMargin: 16
            anchors.rightMargin: 28
            anchors.bottomMargin: 28
            sourceComponent: screen.wideLayout ? widePlayer : compactPlayer
        }

        Component {
            id: widePlayer
            WidePlayer {
                model: screen.model
                showVinyl: screen.model.showVinyl
                onVinylToggled: screen.toggleVinyl()
            }
        }
        Component {
            id: compactPlayer
            CompactPlayer {
                model: screen.model
                showVinyl: screen.model.showVinyl
                offeredWidth: content.width
                onVinylToggled: screen.toggleVinyl()
            }
        }
    }

    // The frameless window is resized by its edges and corners, over everything else; not while
    // maximised or full screen, when the window system keeps its size.
    WindowResizeFrame {
        objectName: "windowResizeFrame"
        anchors.fill: parent
        border: 6
        enabled: screen.Window.visibility !== Window.Maximized && screen.Window.visibility !== Window.FullScreen
        onResizeRequested: edges => shell.startResizing(edges)
    }
}
