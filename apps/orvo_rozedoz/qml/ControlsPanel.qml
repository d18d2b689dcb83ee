import QtQuick
import OrvoRozedoz

// The history side of the player: the search field, the heading with its busy indicator, and
// the list of played tracks. Wide: the list fills the rest of the column and scrolls by itself.
// Compact: the list is laid out at its full height and the page scrolls.
Item {
    id: panel
    objectName: "controlsPanel"
    required property PlayerModel model
    required property bool wide
    // One history row with its gap, as laid out.
    readonly property real historyRowPitch: history.rowPitch

    implicitHeight: history.y + history.implicitHeight

    // Ctrl+F: the search field takes the keyboard with its text selected.
    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }
    // Escape: empties the search; false when there was nothing to empty.
    function clearSearch() {
        if (search.text.length === 0)
            return false
        search.clear()
        return true
    }

    HistorySearchField {
        id: search
        width: parent.width
        onSearchChanged: (text) => panel.model.setHistorySearchQuery(text)
    }

    Item {
        id: heading
        y: search.height + 14
        width: parent.width
        height: Math.max(headingText.implicitHeight, busy.height)

        Text {
            id: headingText
            objectName: "historyHeading"
            width: parent.width - (busy.visible ? busy.width + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: panel.model.history.historyQueryMode === PlayHistory.Text ? qsTr("Search results")
                                                                            : qsTr("Recently played")
            textFormat: Text.PlainText
            color: Theme.secondaryGrey
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        HistoryBusyIndicator {
            id: busy
            objectName: "historyBusyIndicator"
            width: 14
            height: 14
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.model.history.historyLoading
        }
    }

    HistoryList {
        id: history
        objectName: "historyList"
        y: heading.y + heading.height + 12
        width: parent.width
        height: panel.wide ? Math.max(0, panel.height - y) : implicitHeight
        playerModel: panel.model
        accessibleName: headingText.text
        embedded: !panel.wide
    }
}
