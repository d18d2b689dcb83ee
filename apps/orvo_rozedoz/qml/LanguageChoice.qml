import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The language drop-down: "system", then every language the program speaks ("en", "pl", ...),
// with the entry names in the language in force. It shows `mode` and reports a choice through
// `chosen`.
SettingsComboBox {
    id: choice
    required property string mode
    signal chosen(string mode)

    shownName: "shownLanguage"
    entryName: "languageEntry_"

    readonly property var modes: ["system"].concat(AppLocalizations.languages)
    // Rebuilt with the language, so the names follow it. A language the texts do not name goes by
    // its own name.
    model: modes.map(value => ({
        text: value === "system" ? qsTr("System")
              : value === "en" ? qsTr("English")
              : value === "pl" ? qsTr("Polish") : AppLocalizations.nativeName(value),
        value: value
    }))
    textRole: "text"
    valueRole: "value"
    // Read from the mode alone; the entries may be rebuilt under it.
    currentIndex: { model; return modes.indexOf(mode) }

    onActivated: index => {
        const value = modes[index]
        if (value)
            chosen(value)
    }
}
