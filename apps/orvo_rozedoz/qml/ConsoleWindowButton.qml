import QtQuick
import OrvoRozedoz

// One of the square buttons at the right end of the title bar: a glyph over a short label.
Item {
    id: button
    property string toolTipText
    property string shortcut
    property string label
    property color color: Theme.idleGrey
    // "sliders", "minus", "expand" or "power".
    property string glyph
    property bool active: false
    signal tapped()

    Accessible.role: Accessible.Button
    Accessible.name: toolTipText
    Accessible.onPressAction: tapped()
    activeFocusOnTab: true
    Keys.onSpacePressed: tapped()
    Keys.onReturnPressed: tapped()

    FocusRing {}

    implicitWidth: 52
    implicitHeight: 36

    ConsoleButtonFace {
        active: button.active
        hovered: hover.hovered
    }

    Column {
        anchors.centerIn: parent
        spacing: 3
        TitleBarGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            kind: button.glyph
            size: 13
            color: button.color
        }
        Text {
            objectName: "label"
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.label
            textFormat: Text.PlainText
            color: button.color
            font.pixelSize: 8
            font.weight: Font.ExtraBold
        }
    }

    TapHandler {
        onTapped: button.tapped()
    }
    HoverHandler {
        id: hover
    }
    PlainToolTip {
        visible: hover.hovered
        text: button.toolTipText
        shortcut: button.shortcut
    }
}
