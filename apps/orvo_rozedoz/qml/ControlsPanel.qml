import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The history side of the player: the search field, the heading with its busy indicator, and
// the list of played tracks. Wide: the list fills the rest of the column and scrolls by itself.
// Compact: the list is laid out at its full height and the page scrolls.
Item {
    id: panel
    objectName: "controlsPanel"
    required property PlayerModel model
    required property bool wide
    // The heading's link to the "Your listening" view.
    signal listeningStatsRequested()
    // One history row with its gap, as laid out.
    readonly property real historyRowPitch: history.rowPitch

    implicitHeight: history.y + history.implicitHeight

    // Ctrl+F: the search field takes the keyboard with its text selected.
    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }
    // Searches the history for `text` as if typed, and leaves the field focused.
    function showSearch(text) {
        search.text = text
        focusSearch()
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
            width: parent.width - statsLink.width - 8 - (busy.visible ? busy.width + 8 : 0)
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
            anchors.right: statsLink.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.model.history.historyLoading
        }
        Button {
            id: statsLink
            objectName: "listeningStatsLink"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Your listening")
            Accessible.name: text
            padding: 0
            leftPadding: 4
            rightPadding: 4
            implicitHeight: 22
            font.pixelSize: 13
            font.weight: Font.DemiBold
            onClicked: panel.listeningStatsRequested()
            contentItem: Text {
                text: statsLink.text
                textFormat: Text.PlainText
                font: statsLink.font
                color: Theme.accentYellow
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 4
                color: statsLink.down ? Theme.accentPressWash : statsLink.hovered ? Theme.accentHoverWash : "transparent"
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            FocusRing {
                visible: statsLink.visualFocus
            }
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
