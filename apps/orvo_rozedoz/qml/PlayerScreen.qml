import QtQuick
import OrvoRozedoz

// The application's only screen: the title bar over the content area, which holds the settings
// panel or the player in its wide or compact layout. The model and the desktop shell controller
// belong to the application root; the screen only shows them and passes commands on.
Item {
    id: screen
    objectName: "playerScreen"
    required property PlayerModel model
    required property DesktopShellController shell

    // Lives only here: every start shows the player.
    property bool settingsOpen: false
    // "Your listening" in place of the player or the settings; leaving it goes back there.
    property bool listeningStatsOpen: false
    property bool _listeningStatsFromSettings: false
    // A search the player's history is to show once the player is built.
    property string _pendingHistorySearch: ""
    readonly property bool wideLayout: PlayerLayout.isWide(content.width)

    function toggleSettings() {
        settingsOpen = listeningStatsOpen ? true : !settingsOpen
        listeningStatsOpen = false
    }
    function openListeningStats() {
        _listeningStatsFromSettings = settingsOpen
        settingsOpen = false
        listeningStatsOpen = true
    }
    function closeListeningStats() {
        listeningStatsOpen = false
        settingsOpen = _listeningStatsFromSettings
    }
    // Leaves for the player with the history searched for `text`.
    function showHistorySearch(text) {
        listeningStatsOpen = false
        settingsOpen = false
        _pendingHistorySearch = text
        _applyPendingHistorySearch()
    }
    function _applyPendingHistorySearch() {
        if (_pendingHistorySearch.length === 0 || !playerLoader.item)
            return
        playerLoader.item.showSearch(_pendingHistorySearch)
        _pendingHistorySearch = ""
    }
    function toggleVinyl() {
        model.setShowVinyl(!model.showVinyl)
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

    // The keyboard. Plain keys act here with nothing focused (the screen has the focus then) or
    // a plain button, which keeps Space for itself. A control that uses such keys owns them, also
    // those it lets pass: an arrow at either end of the search text, past the list's first or
    // last row, or from a switch.
    focus: true
    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            if (model.track.nowPlaying.hasTrack)
                SongActions.copySong(model.track.nowPlaying.artist, model.track.nowPlaying.title)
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
            if (model.playback.playToggleAvailable)
                model.togglePlayback()
            break
        case Qt.Key_M:
            model.toggleMute()
            break
        case Qt.Key_Up:
            model.stepVolume(1)
            break
        case Qt.Key_Down:
            model.stepVolume(-1)
            break
        case Qt.Key_Left:
            model.cycleRewindDelay()
            break
        case Qt.Key_Right:
            model.setRewindDelaySeconds(0, true)
            break
        case Qt.Key_L:
            model.toggleCurrentTrackLike()
            break
        case Qt.Key_R:
            model.timeShift.restartCurrentSong()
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
            screen.listeningStatsOpen = false
            // The layout is built at once when the settings close.
            if (playerLoader.item)
                playerLoader.item.focusSearch()
        }
    }
    Shortcut {
        sequence: "Escape"
        onActivated: {
            if (screen.listeningStatsOpen)
                screen.closeListeningStats()
            else if (screen.settingsOpen)
                screen.settingsOpen = false
            else if (playerLoader.item && !playerLoader.item.clearSearch())
                screen.forceActiveFocus()
        }
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: screen.shell.quit()
    }

    TitleBar {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        shell: screen.shell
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
            GradientStop { position: 0; color: Theme.contentTop }
            GradientStop { position: 1; color: Theme.contentBottom }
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
                shell: screen.shell
                onClearHistoryRequested: screen.confirmClearHistory()
                onListeningStatsRequested: screen.openListeningStats()
            }
        }

        // "Your listening": built only while open, so that it loads afresh each time.
        Loader {
            active: screen.listeningStatsOpen
            anchors.fill: parent
            anchors.leftMargin: 28
            anchors.topMargin: 24
            anchors.rightMargin: 28
            anchors.bottomMargin: 28
            sourceComponent: ListeningStatsView {
                model: screen.model
                wide: screen.wideLayout
                onCloseRequested: screen.closeListeningStats()
                onHistorySearchRequested: text => screen.showHistorySearch(text)
            }
        }

        // A layout is built afresh whenever the choice between the two changes.
        Loader {
            id: playerLoader
            active: !screen.settingsOpen && !screen.listeningStatsOpen
            anchors.fill: parent
            anchors.leftMargin: 28
            anchors.topMargin: 16
            anchors.rightMargin: 28
            anchors.bottomMargin: 28
            sourceComponent: screen.wideLayout ? widePlayer : compactPlayer
            onLoaded: screen._applyPendingHistorySearch()
        }

        Component {
            id: widePlayer
            WidePlayer {
                model: screen.model
                showVinyl: screen.model.showVinyl
                onVinylToggled: screen.toggleVinyl()
                onListeningStatsRequested: screen.openListeningStats()
            }
        }
        Component {
            id: compactPlayer
            CompactPlayer {
                model: screen.model
                showVinyl: screen.model.showVinyl
                offeredWidth: content.width
                onVinylToggled: screen.toggleVinyl()
                onListeningStatsRequested: screen.openListeningStats()
            }
        }
    }

    KeptSongNotice {
        model: screen.model
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
    }

    // The frameless window is resized by its edges and corners, over everything else; not while
    // maximised or full screen, when the window system keeps its size.
    WindowResizeFrame {
        objectName: "windowResizeFrame"
        anchors.fill: parent
        border: 6
        enabled: screen.Window.visibility !== Window.Maximized && screen.Window.visibility !== Window.FullScreen
        onResizeRequested: edges => screen.shell.startResizing(edges)
    }
}
