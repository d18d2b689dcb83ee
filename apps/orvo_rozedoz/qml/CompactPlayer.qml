import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The compact layout: one page that scrolls as a whole, the now-playing panel over the controls
// panel. The page follows the model's history jump target.
Item {
    id: layout
    objectName: "compactPlayer"
    required property PlayerModel model
    required property AppLocalizations l10n
    required property bool showVinyl
    // The full width of the area under the title bar, before the side insets.
    required property real offeredWidth
    signal vinylToggled()

    // The jump target this page last acted on; -1 for none. A fresh page starts with none, so it
    // scrolls once more to a target the model still holds.
    property int rememberedTarget: -1
    property int _pendingTarget: -1
    readonly property int targetFromModel: model.historyTargetIndex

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
        target: layout.Window.window
        enabled: layout._pendingTarget >= 0
        function onFrameSwapped() {
            const target = layout._pendingTarget
            layout._pendingTarget = -1
            layout.scrollToHistoryTarget(target)
        }
    }

    // Brings the history row at `index` into view, by the fixed allowances of the layout.
    function scrollToHistoryTarget(index) {
        if (!page.visible || !page.Window.window)
            return
        const end = Math.max(0, page.contentHeight - page.height)
        scrollAnimation.to = Math.min(PlayerLayout.compactScrollOffset(offeredWidth, index), end)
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
                l10n: layout.l10n
                showVinyl: layout.showVinyl
                compact: true
                onVinylToggled: layout.vinylToggled()
            }
            ControlsPanel {
                width: parent.width
                model: layout.model
                l10n: layout.l10n
                wide: false
            }
        }
    }
}
