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

TimeShift::Airing TimeShift::_findAiring(const QString &trackKey, qint64 playedAtMs) const
{
    Airing best;
    if (trackKey.isEmpty())
        return best;
    auto consider = [&](const std::shared_ptr<TimeShiftAudioSource> &source,
                        const std::vector<TrackMark> &marks) {
        const qint64 oldest = source->oldestOffset();
        for (const TrackMark &mark : marks) {
            if (!mark.startKnown || mark.offset < oldest || mark.key != trackKey)
                continue;
            const qint64 distance = std::abs(mark.reportedAtMs - playedAtMs);
            if (distance <= airingToleranceMs &&
                (!best.mark || distance < std::abs(best.mark->reportedAtMs - playedAtMs)))
                best = {&mark, source};
        }
    };
    // The connections a failover replaced keep their marks, so their airings play again too.
    for (const PastSegment &segment : _model._playback->pastSegments())
        consider(segment.source, segment.marks);
    const auto &source = _model._playback->audioSource();
    if (source && source.get() == _marksSource)
        consider(source, _trackMarks);
    return best;
}

double TimeShift::_wallSecondsBehind(const TimeShiftAudioSource &source, qint64 offset) const
{
    const std::optional<qint64> at = source.receivedAtMicros(offset);
    return at ? std::max(0.0, double(_model._config.nowMs() * 1000 - *at) / 1e6) : 0.0;
}

bool TimeShift::_updateSegmentSeconds()
{
    Playback &playback = *_model._playback;
    // The current connection grows into the one disk bound: the oldest segments give way.
    playback._boundPastSegments();
    if (playback.pastSegments().empty())
        return false;
    // The reach: back to the oldest segment's oldest byte kept.
    const TimeShiftAudioSource &oldest = *playback.pastSegments().front().source;
    const double reach =
        std::min(_wallSecondsBehind(oldest, oldest.oldestOffset()), maxDelaySeconds());
    bool moved = std::abs(reach - _rewindBufferSeconds) >= 0.25;
    _rewindBufferSeconds = reach;
    const auto heard = _model._player->source();
    if (heard && playback.pastSegmentOf(heard.get()) && playback.isPlayingOrBuffering()) {
        if (const std::optional<qint64> at = heard->readPosition()) {
            const double behind = std::min(_wallSecondsBehind(*heard, *at), maxDelaySeconds());
            moved = moved || std::abs(behind - _rewindDelaySeconds) >= 0.25;
            _rewindDelaySeconds = behind;
        }
    }
    if (moved)
        _model._notify();
    return true;
}

bool TimeShift::isAiringBuffered(const QString &trackKey, qint64 playedAtMs) const
{
    return _airingMark(trackKey, playedAtMs) != nullptr;
}

QFuture<void> TimeShift::playAiring(const QString &trackKey, qint64 playedAtMs)
{
    const Airing airing = _findAiring(trackKey, playedAtMs);
    const TrackMark *mark = airing.mark;
    if (!mark) {
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("play again unavailable: the airing is not buffered track=") + trackKey;
        return QtFuture::makeReadyFuture();
    }
    qCInfo(lcTimeShift).noquote() << QStringLiteral("play again track=") + trackKey +
                                         QStringLiteral(" start=") + QString::number(mark->offset);
    if (airing.source != _model._playback->audioSource())
        return reportFailures(_model._playback->_playSegmentFrom(airing.source, mark->offset),
                              this);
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
        playback._pausedSource = source;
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
