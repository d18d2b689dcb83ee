import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

ApplicationWindow {
    id: window
    required property OrvoRozedozApp app
    readonly property PlayerModel model: app.model
    readonly property AppLocalizations l10n: app.l10n

    title: l10n.appTitle
    width: 960
    height: 600
    minimumWidth: 480
    minimumHeight: 360
    visible: true
    color: Theme.background

    palette.window: Theme.background
    palette.windowText: Theme.backgroundText
    palette.base: Theme.surface
    palette.text: Theme.surfaceText
    palette.button: Theme.surface
    palette.buttonText: Theme.surfaceText
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.primaryText

    // Until the player screen exists, show what the model holds so the wiring is visible.
    Column {
        objectName: "placeholder"
        anchors.centerIn: parent
        spacing: 8

        Label {
            text: window.l10n.appTitle
            color: Theme.primary
            font.pixelSize: 28
            font.bold: true
            textFormat: Text.PlainText
        }
        Label {
            objectName: "statusText"
            text: window.l10n.statusLabel + ": " + window.statusText()
            color: Theme.backgroundText
            textFormat: Text.PlainText
        }
        Label {
            objectName: "volumeText"
            text: window.l10n.volumeLabel + " " + Math.round(window.model.volume * 100) + "%"
                  + (window.model.muted ? " (" + window.l10n.muteLabel + ")" : "")
            color: Theme.backgroundText
            textFormat: Text.PlainText
        }
        Label {
            objectName: "languageText"
            text: window.l10n.languageSection + ": " + window.l10n.localeName
            color: Theme.secondaryGrey
            textFormat: Text.PlainText
        }
    }

    function statusText() {
        return model.statusName === "playing" ? l10n.playingStatus : l10n.readyStatus
    }
}
