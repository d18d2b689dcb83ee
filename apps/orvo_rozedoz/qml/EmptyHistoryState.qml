import QtQuick
import OrvoRozedoz

// What the history list shows when it has no rows: a search that found nothing, or no plays at
// all. A query of only blanks is no search.
Text {
    objectName: "emptyHistoryState"
    required property string query
    required property AppLocalizations l10n

    text: query.trim().length > 0 ? l10n.noMatchesText : l10n.noTracksYetText
    textFormat: Text.PlainText
    color: "white"
    opacity: 0.55
    font.pixelSize: 14
}
