pragma Singleton
import QtQuick
import OrvoRozedoz

// The title bar's texts built from the model's numbers. Pure functions of their arguments, so
// that each rule can be checked on its own; `l10n` is the localisation in force.
QtObject {
    // Nearest whole number, halves away from zero. The tolerance absorbs the binary error of a
    // product such as 0.285 * 100 = 28.499999999999996, which stands for 28.5.
    function roundHalfAway(value) {
        const magnitude = Math.floor(Math.abs(value) + 0.5 + 1e-9)
        return value < 0 && magnitude !== 0 ? -magnitude : magnitude
    }

    // `level`: the volume as a whole percentage, as the model gives it.
    function knobToolTip(l10n, level) {
        return l10n.volumeKnobTooltip(level)
    }

    // The number shown on the gauge: the buffer at the live edge, else the delay.
    function gaugeLabel(followsBuffer, delaySeconds, bufferSeconds) {
        const shown = followsBuffer ? bufferSeconds : delaySeconds
        return shown > 0.5 ? roundHalfAway(shown) + "S" : "0S"
    }

    function gaugeToolTip(l10n, followsBuffer, delaySeconds, bufferSeconds) {
        if (followsBuffer)
            return l10n.liveEdgeTooltip
        let text = l10n.secondsBehindLive(roundHalfAway(delaySeconds))
        if (bufferSeconds > 0)
            text += " " + l10n.bufferedSeconds(roundHalfAway(bufferSeconds))
        return text
    }

    // The status line's text for the playback status (a Playback.Status).
    function statusText(l10n, status, delaySeconds, endpointLabel) {
        switch (status) {
        case Playback.Connecting:
            return l10n.connectingStatus(endpointLabel)
        case Playback.Playing:
            return l10n.playingStatus
        case Playback.Buffering:
            return l10n.bufferingStatus(endpointLabel)
        case Playback.Reconnecting:
            return l10n.reconnectingStatus(endpointLabel)
        default:
            return delaySeconds > 0 ? l10n.readyBehindLiveStatus(roundHalfAway(delaySeconds))
                                    : l10n.readyStatus
        }
    }

    function qualityToolTip(l10n, high, endpointLabel, endpointUrl, status, delaySeconds) {
        return [high ? l10n.highQualityTooltip : l10n.normalQualityTooltip,
                l10n.streamLabel + ": " + endpointLabel,
                l10n.sourceLabel + ": " + endpointUrl,
                l10n.statusLabel + ": " + statusText(l10n, status, delaySeconds, endpointLabel)]
            .join("\n")
    }
}
