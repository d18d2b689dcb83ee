import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import OrvoRozedoz

// Saving the history to a file: the format (CSV, JSON, or ListenBrainz's import), which plays (all of them, or the
// results of the search the list shows), and the button that asks where. The outcome of the
// last export shows under the button.
Item {
    id: section
    objectName: "historyExportSection"
    required property PlayerModel model
    // The listener's choices; they last as long as the panel.
    property string format: "csv"
    property bool searchResultsChosen: false
    // A jump to a time or a date shows every play: only a text search has results of its own.
    readonly property bool searchShown: model.history.historyQueryMode === PlayHistory.Text
    readonly property bool onlySearchResults: searchResultsChosen && searchShown

    implicitHeight: column.implicitHeight

    // Saves the chosen plays in the chosen format to `file`, a local file's address.
    function exportTo(file) {
        section.model.history.exportHistory(file, section.format, section.onlySearchResults)
    }

    // Asks where, starting from the suggested file in the documents folder.
    function chooseFile() {
        const suggested = section.model.history.suggestedExportFile(section.format).toString()
        dialog.currentFolder = suggested.substring(0, suggested.lastIndexOf("/"))
        dialog.selectedFile = suggested
        dialog.open()
    }

    // A small button of a choice, lit when chosen.
    component ChoiceButton: Button {
        id: option
        property bool chosen: false
        Accessible.checkable: true
        Accessible.checked: chosen
        implicitWidth: Math.max(52, contentItem.implicitWidth + 24)
        implicitHeight: 30
        font.pixelSize: 12
        font.weight: Font.Bold
        contentItem: Text {
            text: option.text
            textFormat: Text.PlainText
            font: option.font
            color: option.chosen ? "black" : Theme.secondaryGrey
            opacity: option.enabled ? 1 : 0.38
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 6
            color: option.chosen ? Theme.accentYellow : Theme.raisedSurface
            border.width: option.visualFocus ? 2 : 1
            border.color: option.visualFocus ? Theme.accentYellow : Theme.frameEdge
        }
    }

    component ChoiceTitle: Text {
        width: parent.width
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 14
        elide: Text.ElideRight
    }

    Column {
        id: column
        width: parent.width
        spacing: 8

        ChoiceTitle {
            text: qsTr("Format")
        }
        Row {
            spacing: 8
            Repeater {
                model: [{ value: "csv", text: "CSV" }, { value: "json", text: "JSON" },
                        { value: "listenbrainz", text: "ListenBrainz" }]
                ChoiceButton {
                    required property var modelData
                    objectName: "historyExportFormat_" + modelData.value
                    text: modelData.text
                    Accessible.name: qsTr("Format") + ": " + text
                    chosen: section.format === modelData.value
                    onClicked: section.format = modelData.value
                }
            }
        }

        Text {
            objectName: "historyExportListenBrainzHint"
            width: parent.width
            visible: section.format === "listenbrainz"
            text: qsTr("Listens that ListenBrainz can import: the time, the artist and the title of each play.")
            textFormat: Text.PlainText
            color: Theme.hintGrey
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }

        ChoiceTitle {
            text: qsTr("Plays")
        }
        Flow {
            width: parent.width
            spacing: 8
            ChoiceButton {
                objectName: "historyExportAllPlays"
                text: qsTr("All plays")
                Accessible.name: text
                chosen: !section.onlySearchResults
                onClicked: section.searchResultsChosen = false
            }
            ChoiceButton {
                objectName: "historyExportSearchResults"
                text: qsTr("Current search results")
                Accessible.name: text
                Accessible.description: enabled ? "" : qsTr("Search the history first to save only its results.")
                enabled: section.searchShown
                chosen: section.onlySearchResults
                onClicked: section.searchResultsChosen = true
            }
        }

        Button {
            id: exportButton
            objectName: "historyExportButton"
            width: parent.width
            implicitHeight: 40
            text: qsTr("Export history…")
            Accessible.name: text
            font.pixelSize: 14
            font.weight: Font.Medium
            onClicked: section.chooseFile()
            contentItem: Text {
                text: exportButton.text
                textFormat: Text.PlainText
                font: exportButton.font
                color: Theme.accentYellow
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: height / 2
                color: exportButton.down ? Theme.exportButtonPressed : exportButton.hovered ? Theme.exportButtonHovered : Theme.exportButtonFace
                border.width: exportButton.visualFocus ? 2 : 1
                border.color: exportButton.visualFocus ? Theme.accentYellow : Theme.exportButtonEdge
            }
        }

        Text {
            objectName: "historyExportStatus"
            readonly property int exportState: section.model.history.exportState
            width: parent.width
            visible: exportState !== PlayHistory.Idle
            text: exportState === PlayHistory.Running ? qsTr("Saving…")
                  : exportState === PlayHistory.Saved ? qsTr("Saved %n play(s)", "", section.model.history.exportCount)
                  : exportState === PlayHistory.Failed ? qsTr("Could not save the file.") : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            color: exportState === PlayHistory.Failed ? Theme.alertRed
                   : exportState === PlayHistory.Saved ? Theme.accentYellow : Theme.secondaryGrey
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }

    FileDialog {
        id: dialog
        objectName: "historyExportDialog"
        title: qsTr("Save history as")
        fileMode: FileDialog.SaveFile
        nameFilters: section.format === "csv" ? ["CSV (*.csv)"] : ["JSON (*.json)"]
        defaultSuffix: section.format === "csv" ? "csv" : "json"
        onAccepted: section.exportTo(selectedFile)
    }
}
