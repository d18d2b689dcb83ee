import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// Scrobbling: one block per service with its account, the listens waiting to go, the last error,
// and the buttons that connect and disconnect it.
Item {
    id: section
    objectName: "scrobblingSection"
    required property PlayerModel model
    readonly property Scrobbling scrobbling: model.scrobbling

    implicitHeight: column.implicitHeight

    component PanelButton: Button {
        id: button
        implicitHeight: 34
        implicitWidth: Math.max(96, contentItem.implicitWidth + 28)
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

    component Line: Text {
        width: parent.width
        textFormat: Text.PlainText
        color: Theme.secondaryGrey
        font.pixelSize: 13
        wrapMode: Text.Wrap
        visible: text.length > 0
    }

    component Field: TextField {
        id: field
        width: parent.width
        implicitHeight: 34
        font.pixelSize: 13
        color: "white"
        placeholderTextColor: Theme.searchPlaceholder
        Accessible.name: placeholderText
        background: Rectangle {
            radius: 6
            color: Theme.fieldSurface
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.accentYellow : Theme.fieldEdge
        }
    }

    // What a service's state reads as in the panel.
    function stateText(service) {
        switch (service.state) {
        case ScrobbleService.Connected:
            return service.accountName.length > 0 ? qsTr("Connected as %1").arg(service.accountName) : qsTr("Connected")
        case ScrobbleService.Connecting:
            return qsTr("Connecting…")
        case ScrobbleService.AwaitingApproval:
            return qsTr("Approve the sign-in in your browser, then press Done.")
        case ScrobbleService.Reconnect:
            return qsTr("The service refused the sign-in: reconnect to send again.")
        default:
            return qsTr("Not connected")
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 8

        Line {
            objectName: "scrobblingSecretNote"
            text: section.scrobbling.secretsKept ? "" : qsTr("No secret store on this desktop: sign-ins last until the program closes.")
            color: Theme.alertRed
        }

        // ListenBrainz
        Text {
            width: parent.width
            text: "ListenBrainz"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Line {
            objectName: "listenBrainzState"
            text: section.stateText(section.scrobbling.listenBrainz)
        }
        Column {
            width: parent.width
            spacing: 8
            visible: section.scrobbling.listenBrainz.state === ScrobbleService.Disconnected
                     || section.scrobbling.listenBrainz.state === ScrobbleService.Reconnect
            Field {
                id: tokenField
                objectName: "listenBrainzToken"
                placeholderText: qsTr("User token")
                echoMode: TextInput.Password
            }
            Field {
                id: serverField
                objectName: "listenBrainzServer"
                placeholderText: qsTr("Server address")
                text: section.scrobbling.listenBrainz.serverAddress
            }
        }
        Row {
            spacing: 8
            PanelButton {
                objectName: "listenBrainzConnect"
                text: section.scrobbling.listenBrainz.state === ScrobbleService.Reconnect ? qsTr("Reconnect") : qsTr("Connect")
                visible: section.scrobbling.listenBrainz.state === ScrobbleService.Disconnected
                         || section.scrobbling.listenBrainz.state === ScrobbleService.Reconnect
                enabled: tokenField.text.length > 0
                onClicked: {
                    section.scrobbling.connectListenBrainz(tokenField.text, serverField.text)
                    tokenField.text = ""
                }
            }
            PanelButton {
                objectName: "listenBrainzDisconnect"
                text: qsTr("Disconnect")
                visible: section.scrobbling.listenBrainz.state === ScrobbleService.Connected
                         || section.scrobbling.listenBrainz.state === ScrobbleService.Reconnect
                onClicked: section.scrobbling.disconnectService("listenbrainz")
            }
        }
        Line {
            objectName: "listenBrainzQueue"
            text: qsTr("%n listen(s) waiting to be sent", "", section.scrobbling.listenBrainz.queueLength)
        }
        Line {
            objectName: "listenBrainzError"
            text: section.scrobbling.listenBrainz.lastError.length > 0 ? qsTr("Last error: %1").arg(section.scrobbling.listenBrainz.lastError) : ""
            color: Theme.alertRed
        }

        // Last.fm
        Text {
            width: parent.width
            topPadding: 8
            text: "Last.fm"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Line {
            objectName: "lastFmState"
            text: section.scrobbling.lastFm.available ? section.stateText(section.scrobbling.lastFm) : qsTr("Not available in this build.")
        }
        Row {
            spacing: 8
            visible: section.scrobbling.lastFm.available
            PanelButton {
                objectName: "lastFmConnect"
                text: section.scrobbling.lastFm.state === ScrobbleService.Reconnect ? qsTr("Reconnect") : qsTr("Connect")
                visible: section.scrobbling.lastFm.state === ScrobbleService.Disconnected
                         || section.scrobbling.lastFm.state === ScrobbleService.Reconnect
                onClicked: section.scrobbling.connectLastFm()
            }
            PanelButton {
                objectName: "lastFmDone"
                text: qsTr("Done")
                visible: section.scrobbling.lastFm.state === ScrobbleService.AwaitingApproval
                onClicked: section.scrobbling.finishLastFmConnect()
            }
            PanelButton {
                objectName: "lastFmDisconnect"
                text: qsTr("Disconnect")
                visible: section.scrobbling.lastFm.state !== ScrobbleService.Disconnected
                onClicked: section.scrobbling.disconnectService("lastfm")
            }
        }
        Line {
            objectName: "lastFmQueue"
            visible: section.scrobbling.lastFm.available
            text: qsTr("%n listen(s) waiting to be sent", "", section.scrobbling.lastFm.queueLength)
        }
        Line {
            objectName: "lastFmError"
            text: section.scrobbling.lastFm.lastError.length > 0 ? qsTr("Last error: %1").arg(section.scrobbling.lastFm.lastError) : ""
            color: Theme.alertRed
        }
    }
}
