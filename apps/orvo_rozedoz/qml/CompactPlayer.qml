import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The compact layout: one page that scrolls as a whole, the now-playing panel over the controls
// panel. The page follows the model's history jump target.
Item {
    id: layout
    objectName: "compactPlayer"
    required property PlayerModel model
    required property bool showVinyl
    // The full width of the area under the title bar, before the side insets.
    required property real offeredWidth
    signal vinylToggled()
    signal listeningStatsRequested()

    // The jump this page last scrolled for; -1 for none. A fresh page starts with none, so it
    // scrolls once more to a target the model still holds. A reload of the same query (a new
    // play, a like) keeps the jump, so it does not pull the listener back.
    property int rememberedJump: -1
    property int _pendingTarget: -1
    readonly property int targetFromModel: model.history.historyTargetIndex
    readonly property int jumpFromModel: model.history.historyTargetSerial

    onTargetFromModelChanged: _followTarget()
    onJumpFromModelChanged: _followTarget()
    Component.onCompleted: _followTarget()

    function _followTarget() {
        // Read from the model itself: the other binding may not have caught up yet.
        const target = model.history.historyTargetIndex
        const jump = model.history.historyTargetSerial
        if (target < 0 || jump === rememberedJump)
            return
        rememberedJump = jump
        // Scroll once this update has been laid out and drawn.
        _pendingTarget = target
        if (Window.window)
            Window.window.update()
    }

    Connections {
        target: layout.Window.window
        enabled: layout._pendingTarget >= 0
        function onFrameSwapped() {
            const target = layout._pendingTarget
            layout._pendingTarget = -1
            layout.scrollToHistoryTarget(target)
        }
    }

    function focusSearch() {
        controls.focusSearch()
        // The field may be below the fold of the page.
        const top = controls.mapToItem(page.contentItem, 0, 0).y
        if (top < page.contentY || top + 40 > page.contentY + page.height)
            page.contentY = Math.max(0, Math.min(top - 16, page.contentHeight - page.height))
    }
    function clearSearch() { return controls.clearSearch() }
    function showSearch(text) {
        controls.showSearch(text)
        focusSearch()
    }

    // Brings the history row at `index` into view, by the layout's allowances above the list.
    function scrollToHistoryTarget(index) {
        if (!page.visible || !page.Window.window)
            return
        const end = Math.max(0, page.contentHeight - page.height)
        scrollAnimation.to = Math.min(PlayerLayout.compactScrollOffset(offeredWidth, index, controls.historyRowPitch), end)
        scrollAnimation.restart()
    }

    Flickable {
        id: page
        objectName: "compactPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        NumberAnimation {
            id: scrollAnimation
            objectName: "historyScrollAnimation"
            target: page
            property: "contentY"
            duration: 260
            easing.type: Easing.OutCubic
        }

        Column {
            id: column
            width: page.width
            spacing: 28

            NowPlayingPanel {
                width: parent.width
                model: layout.model
                showVinyl: layout.showVinyl
                compact: true
                onVinylToggled: layout.vinylToggled()
            }
            ControlsPanel {
                id: controls
                width: parent.width
                model: layout.model
                wide: false
                onListeningStatsRequested: layout.listeningStatsRequested()
            }
        }
    }
}
