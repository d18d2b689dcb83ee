import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import OrvoRozedoz

// Where "Keep this song" saves: the folder in use, a button that asks for another, one that goes
// back to the music folder, and the note that kept songs are for personal use.
Item {
    id: section
    objectName: "keptSongsSection"
    required property PlayerModel model

    implicitHeight: column.implicitHeight

    component SectionButton: Button {
        id: button
        implicitHeight: 34
        implicitWidth: Math.max(90, contentItem.implicitWidth + 28)
        font.pixelSize: 13
        font.weight: Font.Medium
        Accessible.name: text
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: Theme.accentYellow
            opacity: button.enabled ? 1 : 0.38
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: height / 2
            color: button.down ? Theme.exportButtonPressed : button.hovered ? Theme.exportButtonHovered : Theme.exportButtonFace
            border.width: button.visualFocus ? 2 : 1
            border.color: button.visualFocus ? Theme.accentYellow : Theme.exportButtonEdge
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 8

        Text {
            objectName: "keptSongsFolder"
            width: parent.width
            text: section.model.songKeeping.folder
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideMiddle
        }
        Row {
            spacing: 8
            SectionButton {
                objectName: "keptSongsChooseFolder"
                text: qsTr("Choose folder…")
                onClicked: {
                    dialog.currentFolder = section.model.songKeeping.folderUrl
                    dialog.open()
                }
            }
            SectionButton {
                objectName: "keptSongsMusicFolder"
                text: qsTr("Music folder")
                enabled: section.model.songKeeping.folderChosen
                onClicked: section.model.songKeeping.setFolder("")
            }
        }
        Text {
            objectName: "keptSongsNote"
            width: parent.width
            text: qsTr("Songs you keep are for your personal use only.")
            textFormat: Text.PlainText
            color: Theme.hintGrey
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    FolderDialog {
        id: dialog
        objectName: "keptSongsFolderDialog"
        title: qsTr("Folder for kept songs")
        onAccepted: section.model.songKeeping.setFolder(selectedFolder)
    }
}
