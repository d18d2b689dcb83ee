import QtQuick
import OrvoRozedoz

// Holds the place of the controls panel (search field, heading, history list), which comes
// later: the search field's box and one empty box per history row, at the panel's sizes. In
// the compact form it is as tall as its rows; in the wide form it fills the column.
Item {
    id: panel
    objectName: "controlsPanel"
    required property PlayerModel model
    required property AppLocalizations l10n
    required property bool wide

    implicitHeight: rows.y + rows.height

    Rectangle {
        id: searchBox
        width: parent.width
        height: 40
        radius: 8
        color: "#121212"
        border.color: "#262626"
        border.width: 1
    }

    Column {
        id: rows
        y: 66
        width: parent.width
        height: panel.wide ? Math.max(0, panel.height - y) : implicitHeight
        spacing: 10
        clip: panel.wide
        Repeater {
            model: panel.model.history
            delegate: Rectangle {
                width: rows.width
                height: 74
                radius: 8
                color: "#121212"
                border.color: "#262626"
                border.width: 1
            }
        }
    }
}
