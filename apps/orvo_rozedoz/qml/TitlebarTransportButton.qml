import QtQuick
import OrvoRozedoz

// The play/pause button. The outer item keeps its tooltip reachable while the face is disabled.
Item {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: toolTipText
    Accessible.onPressAction: if (available) model.requestTogglePlayback()
    activeFocusOnTab: true
    Keys.onSpacePressed: if (available) model.requestTogglePlayback()
    Keys.onReturnPressed: if (available) model.requestTogglePlayback()

    FocusRing {}
    required property PlayerModel model

    readonly property bool playing: model.playingOrBuffering
    // Taps mean nothing while a connection is being made; Space follows the same rule.
    readonly property bool available: model.playToggleAvailable
    readonly property string toolTipText: playing ? qsTr("Pause stream") : qsTr("Play stream")

    implicitWidth: 48
    implicitHeight: 38

    Item {
        id: face
        objectName: "playPauseFace"
        anchors.fill: parent
        enabled: button.available
        opacity: enabled ? 1 : 0.55
        Behavior on opacity {
            NumberAnimation { duration: 160 }
        }

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: hover.hovered && face.enabled ? "#14FFFFFF" : "transparent"
        }

        Row {
            objectName: "pauseSymbol"
            anchors.centerIn: parent
            spacing: 6
            visible: button.playing
            PausePillar {}
            PausePillar {}
        }

        TitleBarGlyph {
            objectName: "playSymbol"
            anchors.centerIn: parent
            visible: !button.playing
            kind: "play"
            size: 38
            color: Theme.accentYellow
            glowColor: Qt.rgba(1, 0.918, 0, 0.6)
            glowBlur: 10
        }

        TapHandler {
            onTapped: button.model.requestTogglePlayback()
        }
    }

    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: button.toolTipText
        shortcut: qsTr("Space")
    }
}
