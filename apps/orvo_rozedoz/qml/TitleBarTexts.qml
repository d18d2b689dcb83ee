pragma Singleton
import QtQuick

// The title bar's texts built from the model's numbers. Pure functions of their arguments, so
// that each rule can be checked on its own; `l10n` is the localisation in force.
QtObject {
    // Nearest whole number, halves away from zero. The tolerance absorbs the binary error of a
    // product such as 0.285 * 100 = 28.499999999999996, which stands for 28.5.
    function roundHalfAway(value) {
        const magnitude = Math.floor(Math.abs(value) + 0.5 + 1e-9)
        return value < 0 && magnitude !== 0 ? -magnitude : magnitude
    }

    // The volume (0 to 1) as a whole percentage.
    function volumeLevel(volume) {
        return roundHalfAway(volume * 100)
    }

    function knobToolTip(l10n, volume) {
        return l10n.volumeKnobTooltip(volumeLevel(volume))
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

    // The status line's text for the model's status name.
    function statusText(l10n, statusName, delaySeconds, endpointLabel) {
        switch (statusName) {
        case "connecting":
            return l10n.connectingStatus(endpointLabel)
        case "playing":
            return l10n.playingStatus
        case "buffering":
            return l10n.bufferingStatus(endpointLabel)
        case "reconnecting":
            return l10n.reconnectingStatus(endpointLabel)
        default:
            return delaySeconds > 0 ? l10n.readyBehindLiveStatus(roundHalfAway(delaySeconds))
                                    : l10n.readyStatus
        }
    }

    function qualityToolTip(l10n, high, endpointLabel, endpointUrl, statusName, delaySeconds) {
        return [high ? l10n.highQualityTooltip : l10n.normalQualityTooltip,
                l10n.streamLabel + ": " + endpointLabel,
                l10n.sourceLabel + ": " + endpointUrl,
                l10n.statusLabel + ": " + statusText(l10n, statusName, delaySeconds, endpointLabel)]
            .join("\n")
    }
}
