import QtQuick
import OrvoRozedoz

// The play/pause button. The outer item keeps its tooltip reachable while the face is disabled.
Item {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: toolTipText
    Accessible.onPressAction: if (available) model.togglePlayback()
    activeFocusOnTab: true
    Keys.onSpacePressed: if (available) model.togglePlayback()
    Keys.onReturnPressed: if (available) model.togglePlayback()

    FocusRing {}
    required property PlayerModel model

    readonly property bool playing: model.playback.playingOrBuffering
    // Taps mean nothing while a connection is being made; Space follows the same rule.
    readonly property bool available: model.playback.playToggleAvailable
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
            color: hover.hovered && face.enabled ? Theme.hoverWash : "transparent"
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
            glowColor: Theme.playGlow
            glowBlur: 10
        }

        TapHandler {
            onTapped: button.model.togglePlayback()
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
