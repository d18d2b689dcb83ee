// Play again from the history: an airing whose start is still buffered is found by its track and
// the time the report named it, and the playhead goes to its first byte.
#include "model/time_shift.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>

namespace orvo {
namespace {
// The history's airing time and the mark's come from the same report; a song aired twice is
// hours apart.
constexpr qint64 airingToleranceMs = 5 * 60 * 1000;
} // namespace

void TimeShift::_marksMoved()
{
    ++_marksRevision;
    emit marksChanged();
}

const TimeShift::TrackMark *TimeShift::_airingMark(const QString &trackKey, qint64 playedAtMs) const
{
    const auto &source = _model._playback->audioSource();
    if (!source || source.get() != _marksSource || trackKey.isEmpty())
        return nullptr;
    const qint64 oldest = source->oldestOffset();
    const TrackMark *best = nullptr;
    for (const TrackMark &mark : _trackMarks) {
        if (!mark.startKnown || mark.offset < oldest || mark.key != trackKey)
            continue;
        const qint64 distance = std::abs(mark.reportedAtMs - playedAtMs);
        if (distance <= airingToleranceMs &&
            (!best || distance < std::abs(best->reportedAtMs - playedAtMs)))
            best = &mark;
    }
    return best;
}

bool TimeShift::isAiringBuffered(const QString &trackKey, qint64 playedAtMs) const
{
    return _airingMark(trackKey, playedAtMs) != nullptr;
}

QFuture<void> TimeShift::playAiring(const QString &trackKey, qint64 playedAtMs)
{
    const TrackMark *mark = _airingMark(trackKey, playedAtMs);
    if (!mark) {
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("play again unavailable: the airing is not buffered track=") + trackKey;
        return QtFuture::makeReadyFuture();
    }
    qCInfo(lcTimeShift).noquote() << QStringLiteral("play again track=") + trackKey +
                                         QStringLiteral(" start=") + QString::number(mark->offset);
    return reportFailures(_playFrom(mark->offset), this);
}

// The playhead on `offset`, playing: while playing, the same source again from there; while
// paused with the connection recording, play goes on from there.
QFuture<void> TimeShift::_playFrom(qint64 offset)
{
    Playback &playback = *_model._playback;
    const auto source = playback.audioSource();
    if (!source)
        return QtFuture::makeReadyFuture();
    if (playback._recordingPaused) {
        playback._pausedAt = offset;
        return playback._resumeRecording();
    }
    if (!playback.isPlayingOrBuffering())
        return QtFuture::makeReadyFuture();
    const int bitrate = playback.currentEndpoint().bitrateKbps();
    const double seconds =
        bitrate > 0 ? double(source->liveEdge() - offset) / (bitrate * 1000.0 / 8.0) : 0.0;
    _rewindFollowsBuffer = false;
    _rewindDelaySeconds = std::clamp(seconds, 0.0, maxDelaySeconds());
    _model._notify();
    AudioPlayer &player = *_model._player;
    return source->setRewindStart(offset)
        .then(this,
              [this, &player, source] {
                  return _model._playback->audioSource() == source ? player.setSource(source)
                                                                   : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this,
              [this, &player, source] {
                  return _model._playback->audioSource() == source ? player.play()
                                                                   : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this, [this] { _model._notify(); });
}

} // namespace orvo
