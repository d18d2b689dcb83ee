pragma Singleton
import QtQuick
import OrvoRozedoz

// The title bar's texts built from the model's numbers. Pure functions of their arguments, so
// that each rule can be checked on its own; they speak the language in force.
QtObject {
    // Nearest whole number, halves away from zero. The tolerance absorbs the binary error of a
    // product such as 0.285 * 100 = 28.499999999999996, which stands for 28.5.
    function roundHalfAway(value) {
        const magnitude = Math.floor(Math.abs(value) + 0.5 + 1e-9)
        return value < 0 && magnitude !== 0 ? -magnitude : magnitude
    }

    // `level`: the volume as a whole percentage, as the model gives it.
    function knobToolTip(level) {
        return qsTr("Volume, current level %1%").arg(level)
    }

    // The number shown on the gauge: the buffer at the live edge, else the delay.
    function gaugeLabel(followsBuffer, delaySeconds, bufferSeconds) {
        const shown = followsBuffer ? bufferSeconds : delaySeconds
        return shown > 0.5 ? roundHalfAway(shown) + "S" : "0S"
    }

    function gaugeToolTip(followsBuffer, delaySeconds, bufferSeconds) {
        if (followsBuffer)
            return qsTr("Live edge")
        //: "s" stands for seconds.
        let text = qsTr("%ns behind live", "", roundHalfAway(delaySeconds))
        if (bufferSeconds > 0)
            text += " " + qsTr("(%ns buffered)", "", roundHalfAway(bufferSeconds))
        return text
    }

    // The status line's text for the playback status (a Playback.Status); `noOutput`: no audio
    // output could be opened.
    function statusText(status, delaySeconds, endpointLabel, noOutput) {
        if (noOutput && status !== Playback.Playing)
            return qsTr("No audio output")
        switch (status) {
        case Playback.Connecting:
            //: %1 is the stream's label, such as "TOVANI 128".
            return qsTr("Connecting to %1").arg(endpointLabel)
        case Playback.Playing:
            return qsTr("Playing")
        case Playback.Buffering:
            return qsTr("Buffering %1").arg(endpointLabel)
        case Playback.Reconnecting:
            return qsTr("Reconnecting via %1").arg(endpointLabel)
        default:
            return delaySeconds > 0 ? qsTr("Ready %ns behind live", "", roundHalfAway(delaySeconds))
                                    : qsTr("Ready")
        }
    }

    function qualityToolTip(high, endpointLabel, endpointUrl, status, delaySeconds, noOutput) {
        return [high ? qsTr("High quality") : qsTr("Normal quality"),
                qsTr("Stream") + ": " + endpointLabel,
                qsTr("Source") + ": " + endpointUrl,
                qsTr("Status") + ": " + statusText(status, delaySeconds, endpointLabel, noOutput)]
            .join("\n")
    }
}
