import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The played tracks, newest first, one row per play with a gap of 10 between rows. Wide: it
// scrolls by itself, overscrolling with a bounce at both ends. Embedded (the compact layout): it
// never scrolls and is exactly as tall as its rows, so the page around it scrolls. Rows arriving
// above what is in view leave the rows in view where they are.
Item {
    id: list
    required property PlayerModel playerModel
    required property AppLocalizations l10n
    required property bool embedded
    // The heading above the list, which names it for a screen reader.
    property string accessibleName

    readonly property alias view: view
    // The jump target acted on last; -1 for none. A fresh list starts with none, so it scrolls
    // once more to a target the model still holds.
    property int rememberedTarget: -1
    property int _pendingTarget: -1
    readonly property int targetFromModel: playerModel.historyTargetIndex

    implicitHeight: view.count > 0 ? view.contentHeight : empty.implicitHeight

    onTargetFromModelChanged: _followTarget()
    Component.onCompleted: _followTarget()

    function _followTarget() {
        if (targetFromModel < 0) {
            rememberedTarget = -1
            return
        }
        if (targetFromModel === rememberedTarget)
            return
        rememberedTarget = targetFromModel
        // Scroll once this update has been laid out and drawn.
        _pendingTarget = targetFromModel
        if (Window.window)
            Window.window.update()
    }

    Connections {
        target: list.Window.window
        enabled: list._pendingTarget >= 0
        function onFrameSwapped() {
            const target = list._pendingTarget
            list._pendingTarget = -1
            list.scrollToTarget(target)
        }
    }

    // Where the row at `index` is scrolled to: a fixed allowance of 94 per row with its gap (the
    // rows are not measured), less 24 so that part of the row above stays in view.
    function targetOffset(index) {
        return Math.max(0, PlayerLayout.rowAllowance * index - PlayerLayout.rowAboveInView)
    }

    function scrollToTarget(index) {
        if (!view.visible || !view.Window.window)
            return
        // Never past the end: a list left overscrolled would stay there.
        const end = Math.max(0, view.contentHeight - view.height)
        scrollAnimation.to = view.originY + Math.min(targetOffset(index), end)
        scrollAnimation.restart()
    }

    ListView {
        id: view
        objectName: "historyListView"
        anchors.fill: parent
        visible: count > 0
        model: list.playerModel.history
        spacing: 10
        Accessible.role: Accessible.List
        Accessible.name: list.accessibleName
        interactive: !list.embedded
        clip: !list.embedded
        boundsBehavior: Flickable.DragAndOvershootBounds
        // No current row: the rows are display only, and nothing follows a current item.
        currentIndex: -1
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        ScrollBar.vertical: ScrollBar { policy: list.embedded ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded }

        delegate: HistoryTile {
            width: ListView.view.width
            l10n: list.l10n
        }

        NumberAnimation {
            id: scrollAnimation
            objectName: "historyListScrollAnimation"
            target: view
            property: "contentY"
            duration: 260
            easing.type: Easing.OutCubic
        }
    }

    EmptyHistoryState {
        id: empty
        visible: view.count === 0
        query: list.playerModel.historySearchQuery
        l10n: list.l10n
    }
}
