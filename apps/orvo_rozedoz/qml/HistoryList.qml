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
    required property bool embedded
    // The heading above the list, which names it for a screen reader.
    property string accessibleName

    readonly property alias view: view
    // The jump this list last scrolled for; -1 for none. A fresh list starts with none, so it
    // scrolls once more to a target the model still holds. A reload of the same query (a new
    // play, a like) keeps the jump, so it does not pull the listener back.
    property int rememberedJump: -1
    property int _pendingTarget: -1
    readonly property int targetFromModel: playerModel.history.historyTargetIndex
    readonly property int jumpFromModel: playerModel.history.historyTargetSerial

    // Every row, or the empty state: the compact layout lays the list out at this height.
    implicitHeight: view.count > 0 ? view.contentHeight : empty.implicitHeight

    onTargetFromModelChanged: _followTarget()
    onJumpFromModelChanged: _followTarget()
    Component.onCompleted: _followTarget()

    function _followTarget() {
        // Read from the model itself: the other binding may not have caught up yet.
        const target = playerModel.history.historyTargetIndex
        const jump = playerModel.history.historyTargetSerial
        if (target < 0 || jump === rememberedJump)
            return
        rememberedJump = jump
        // Scroll once this update has been laid out and drawn.
        _pendingTarget = target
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

    // One row with its gap, as laid out (every row has the same height); the fixed allowance
    // until a row exists.
    property real _rowHeight: 0
    readonly property real rowPitch: _rowHeight > 0 ? _rowHeight + view.spacing : PlayerLayout.rowAllowance

    // Where the row at `index` is scrolled to: its place by the rows' pitch, less 24 so that
    // part of the row above stays in view.
    function targetOffset(index) {
        return Math.max(0, rowPitch * index - PlayerLayout.rowAboveInView)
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
        model: list.playerModel.history.entries
        spacing: 10
        Accessible.role: Accessible.List
        Accessible.name: list.accessibleName
        interactive: !list.embedded
        clip: !list.embedded
        boundsBehavior: Flickable.DragAndOvershootBounds
        // No current row: the rows are display only, and nothing follows a current item.
        // A row is selected by a click or the arrow keys, and copied with Ctrl+C.
        currentIndex: -1
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        activeFocusOnTab: count > 0
        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy) && currentItem) {
                SongActions.copySong(currentItem.artist, currentItem.title)
                event.accepted = true
            }
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && currentItem
                    && currentItem.canPlayAgain) {
                currentItem.playAgainRequested()
                event.accepted = true
            }
        }
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        ScrollBar.vertical: ScrollBar { policy: list.embedded ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded }

        delegate: HistoryTile {
            id: tile
            required property int index
            required property string trackKey
            width: ListView.view.width
            canPlayAgain: list.playerModel.timeShift.marksRevision >= 0
                          && list.playerModel.timeShift.isAiringBuffered(trackKey, playedAt)
            onPlayAgainRequested: list.playerModel.timeShift.playAiring(trackKey, playedAt)
            selected: ListView.isCurrentItem && ListView.view.activeFocus
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onTapped: (point, button) => {
                    view.currentIndex = index
                    view.forceActiveFocus(Qt.MouseFocusReason)
                    if (button === Qt.RightButton) {
                        songMenu.playAgain = tile.canPlayAgain ? () => tile.playAgainRequested() : null
                        songMenu.openFor(tile.artist, tile.title, tile.playedAt)
                    }
                }
            }
            onHeightChanged: list._rowHeight = height
            Component.onCompleted: list._rowHeight = height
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

    SongMenu {
        id: songMenu
        playerModel: list.playerModel
    }

    EmptyHistoryState {
        id: empty
        visible: view.count === 0
        query: list.playerModel.history.historySearchQuery
    }
}
