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

    // Minutes and seconds, such as "12:30".
    function clockText(seconds) {
        const whole = roundHalfAway(seconds)
        const rest = whole % 60
        return Math.floor(whole / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    // The number shown on the gauge: the buffer at the live edge (its minute at most), else the
    // delay; beyond the minute, how far behind live ("−12:30").
    function gaugeLabel(followsBuffer, delaySeconds, bufferSeconds) {
        if (!followsBuffer && delaySeconds >= 60.5)
            return "\u2212" + clockText(delaySeconds)
        const shown = followsBuffer ? Math.min(bufferSeconds, 60) : delaySeconds
        return shown > 0.5 ? roundHalfAway(shown) + "S" : "0S"
    }

    // How much is buffered, after the other words of a tooltip.
    function bufferedText(bufferSeconds) {
        //: %1 is a length in minutes and seconds, such as "12:30".
        return bufferSeconds >= 60.5 ? qsTr("(%1 buffered)").arg(clockText(bufferSeconds))
                                     : qsTr("(%ns buffered)", "", roundHalfAway(bufferSeconds))
    }

    function gaugeToolTip(followsBuffer, delaySeconds, bufferSeconds) {
        if (followsBuffer)
            return bufferSeconds >= 60.5 ? qsTr("Live edge") + " " + bufferedText(bufferSeconds)
                                         : qsTr("Live edge")
        let text
        if (delaySeconds >= 60.5) {
            //: %1 is a length in minutes and seconds, such as "12:30".
            text = qsTr("%1 behind live").arg(clockText(delaySeconds))
        } else {
            //: "s" stands for seconds.
            text = qsTr("%ns behind live", "", roundHalfAway(delaySeconds))
        }
        if (bufferSeconds > 0)
            text += " " + bufferedText(bufferSeconds)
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
