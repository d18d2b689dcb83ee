import QtQuick
import QtQuick.Layouts
import OrvoRozedoz

// The wide layout: the now-playing panel takes what the 360-wide controls column leaves.
RowLayout {
    id: layout
    objectName: "widePlayer"
    required property PlayerModel model
    required property bool showVinyl
    signal vinylToggled()
    signal listeningStatsRequested()

    spacing: 40

    NowPlayingPanel {
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: layout.model
        showVinyl: layout.showVinyl
        compact: false
        onVinylToggled: layout.vinylToggled()
    }

    function focusSearch() { controls.focusSearch() }
    function clearSearch() { return controls.clearSearch() }
    function showSearch(text) { controls.showSearch(text) }

    ControlsPanel {
        id: controls
        Layout.preferredWidth: 360
        Layout.fillHeight: true
        model: layout.model
        wide: true
        onListeningStatsRequested: layout.listeningStatsRequested()
    }
}
