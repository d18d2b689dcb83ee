import QtQuick
import OrvoRozedoz

// Switches between the normal and the high-quality endpoint order; its tooltip tells which
// stream is in use and what the player is doing.
Item {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("High quality")
    Accessible.checkable: true
    Accessible.checked: high
    Accessible.description: toolTipText
    Accessible.onPressAction: model.setHighQuality(!high)
    Accessible.onToggleAction: model.setHighQuality(!high)
    activeFocusOnTab: true
    Keys.onSpacePressed: model.setHighQuality(!high)
    Keys.onReturnPressed: model.setHighQuality(!high)

    FocusRing {}
    required property PlayerModel model

    readonly property bool high: model.highQuality
    readonly property color tint: high ? Theme.accentYellow : Theme.idleGrey
    readonly property string toolTipText:
        TitleBarTexts.qualityToolTip(high, model.playback.currentEndpoint.label,
                                     model.playback.currentEndpoint.url.toString(), model.playback.status,
                                     model.timeShift.rewindDelaySeconds, model.playback.noAudioOutput)

    implicitWidth: 52
    implicitHeight: 36

    ConsoleButtonFace {
        active: button.high
        hovered: hover.hovered
    }

    Column {
        anchors.centerIn: parent
        spacing: 2
        Text {
            objectName: "qualityWord"
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.high ? qsTr("HIGH") : qsTr("NRML")
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: 10
            font.weight: Font.ExtraBold
        }
        Text {
            objectName: "qualityCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("QLTY")
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: 8
            font.weight: Font.ExtraBold
        }
    }

    TapHandler {
        onTapped: button.model.setHighQuality(!button.high)
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: button.toolTipText
    }
}
