import QtQuick
import QtQuick.Controls.Basic
import OrvoRozedoz

// The "Audio output" drop-down: the system default, then every output the engine sees, by its
// description; it follows devices as they come and go. A chosen output that is not there is shown
// by its name, marked, while the sound plays on the default.
SettingsComboBox {
    id: choice
    objectName: "audioOutputChoice"
    required property SoundOutput output

    shownName: "shownAudioOutput"
    entryName: "audioOutputEntry_"
    model: output.devices
    textRole: "description"
    valueRole: "name"
    describe: index => index === 0 ? qsTr("System default") : choice.textAt(index)
    displayText: currentIndex === 0 ? qsTr("System default")
                 : currentIndex < 0 ? qsTr("%1 (not connected)").arg(output.device)
                 : currentText
    // Read again as devices come and go.
    currentIndex: output.devices.indexOf(output.device)

    Connections {
        target: choice.output.devices
        function onDevicesChanged() {
            choice.currentIndex = Qt.binding(() => choice.output.devices.indexOf(choice.output.device))
        }
    }

    onActivated: index => output.setDevice(valueAt(index))
}
