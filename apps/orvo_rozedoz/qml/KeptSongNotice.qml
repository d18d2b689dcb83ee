import QtQuick
import OrvoRozedoz

// A short notice at the foot of the window after "Keep this song": the file's name, or why it
// could not be saved. It fades after a few seconds.
Rectangle {
    id: notice
    objectName: "keptSongNotice"
    required property PlayerModel model
    property string text

    function show(message) {
        text = message
        opacity = 1
        hideTimer.restart()
    }

    implicitWidth: Math.min(label.implicitWidth + 32, parent ? parent.width - 40 : 400)
    implicitHeight: label.implicitHeight + 16
    radius: height / 2
    color: Theme.raisedSurface
    border.color: Theme.frameEdge
    border.width: 1
    opacity: 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        width: notice.width - 32
        text: notice.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: notice.opacity = 0
    }
    Connections {
        target: notice.model.songKeeping
        function onSongKept(fileName) { notice.show(qsTr("Song kept: %1").arg(fileName)) }
        function onKeepFailed(why) { notice.show(qsTr("The song could not be kept")) }
    }
}
