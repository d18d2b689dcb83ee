import QtQuick
import OrvoRozedoz

// What the history list shows when it has no rows: a search that found nothing, or no plays at
// all. A query of only blanks is no search.
Text {
    objectName: "emptyHistoryState"
    required property string query

    text: query.trim().length > 0 ? qsTr("No matches.") : qsTr("No tracks yet.")
    textFormat: Text.PlainText
    color: "white"
    opacity: 0.55
    font.pixelSize: 14
}
