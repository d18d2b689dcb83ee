// Behind live across failovers: with a disk buffer, a connection that a failover or a reconnect
// replaces is kept as a past segment, and playing behind live goes from one segment into the next
// without a break.
#include "model/playback.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>

namespace orvo {

// Matches by the raw pointer, so a source that is not a kept past segment, such as the current
// connection, gives nullptr.
const PastSegment *Playback::pastSegmentOf(const TimeShiftAudioSource *source) const
{
    for (const PastSegment &segment : _pastSegments) {
        if (segment.source.get() == source)
            return &segment;
    }
    return nullptr;
}

// Keeps the replaced connection only when a disk keep is set and the source agrees to be kept;
// otherwise the source is disposed and that future returned. A kept segment carries its endpoint
// and the join offset of its own connection, which _queueFollowing later uses as the byte to start
// it from.
QFuture<void> Playback::_retireSource(std::shared_ptr<TimeShiftAudioSource> old,
                                      const RadioEndpoint &endpoint)
{
    if (!old)
        return QtFuture::makeReadyFuture();
    TimeShift &timeShift = *_model._timeShift;
    if (timeShift.diskKeepSeconds() <= 0 || !old->keepAsPastSegment())
        return old->disposeSource();
    PastSegment segment;
    segment.source = old;
    segment.endpoint = endpoint;
    segment.joinOffset = _currentJoinOffset;
    // Track marks follow one source at a time: they move with the segment, and the time shift
    // holds none until _beginTrackMarks starts them for the new connection.
    if (timeShift._marksSource == old.get()) {
        segment.marks = std::exchange(timeShift._trackMarks, {});
        timeShift._marksSource = nullptr;
    }
    _pastSegments.push_back(std::move(segment));
    // Bounding runs after the push, so the newly retired segment counts against the disk limit as
    // well.
    _boundPastSegments();
    timeShift._marksMoved();
    return QtFuture::makeReadyFuture();
}

void Playback::_dropPastSegments()
{
    if (_pastSegments.empty())
        return;
    qCInfo(lcPlayer).noquote() << QStringLiteral("past segments dropped count=") +
                                      QString::number(_pastSegments.size());
    // The list is emptied before any disposal, and a segment still queued in the player is
    // unqueued before its source goes.
    for (PastSegment &segment : std::exchange(_pastSegments, {})) {
        if (_player.queuedSource() == segment.source)
            _player.dropQueued();
        catchUncaught(segment.source->disposeSource(), this);
    }
    // A pause held in a past segment loses its place; a pause held in the current connection keeps
    // it.
    if (_pausedSource && _pausedSource != _audioSource) {
        _pausedSource.reset();
        _pausedAt.reset();
    }
    _model._timeShift->_marksMoved();
}

void Playback::_boundPastSegments()
{
    if (_pastSegments.empty())
        return;
    // The bound the current connection keeps to; newer audio is counted first.
    qint64 used = 0;
    // Without a current disk buffer, the newest past segment's limit applies and used starts at
    // zero.
    qint64 bound = 0;
    if (_audioSource && _audioSource->diskBuffer()) {
        bound = _audioSource->diskBuffer()->config().maxBytes;
        used = _audioSource->diskBytes();
    } else if (const DiskBufferStore *disk = _pastSegments.back().source->diskBuffer()) {
        bound = disk->config().maxBytes;
    }
    bool dropped = false;
    bool moved = false;
    // Walks newest to oldest. For example, with a bound of 100 and the current connection using
    // 60, a newest past segment of 30 gets room 40 and keeps all 30 (used 90); an older one gets
    // room 10, and if more than 10 bytes remain after boundDisk it is disposed unless the player
    // is reading it.
    for (auto segment = _pastSegments.rbegin(); segment != _pastSegments.rend(); ++segment) {
        TimeShiftAudioSource &source = *segment->source;
        source.releaseMemoryOnDisk();
        const qint64 room = bound - used;
        const qint64 oldest = source.oldestOffset();
        // With no room, boundDisk is skipped, and the check below drops the segment unless it is
        // the one being heard.
        if (room > 0)
            source.boundDisk(room);
        // Songs whose start left can no longer be played again: their rows lose the mark.
        moved = moved || source.oldestOffset() != oldest;
        // Emptied: not even its newest piece fits. It goes, unless it plays now: its reader
        // ends there, and the next segment follows.
        if (source.diskBytes() > room && _player.source() != segment->source) {
            qCInfo(lcPlayer).noquote()
                << QStringLiteral("past segment left the buffer ") + segment->endpoint.id();
            catchUncaught(source.disposeSource(), this);
            dropped = true;
            continue;
        }
        used += source.diskBytes();
    }
    // Disposed segments are erased in one pass after the loop, so the reverse iterators stay valid
    // during the walk.
    if (dropped)
        std::erase_if(_pastSegments,
                      [](const PastSegment &segment) { return segment.source->isDisposed(); });
    if (dropped || moved)
        _model._timeShift->_marksMoved();
}

bool Playback::_playsPastSegment() const
{
    // Paused or idle counts as not behind live, whatever source the player still holds.
    if (_recordingPaused || _status == PlaybackStatus::idle)
        return false;
    const auto heard = _player.source();
    return heard && pastSegmentOf(heard.get());
}

void Playback::_failoverWhileRecording(const std::shared_ptr<TimeShiftAudioSource> &failed)
{
    const QString why = failed->upstreamErrorText().value_or(QStringLiteral("upstream ended"));
    qCInfo(lcPlayer).noquote() << QStringLiteral("failover after error: ") + why;
    // The failover order advances first, so the _failover->current() read later is the next
    // endpoint.
    _failover->markFailureAndAdvance();
    // A connection that brought no audio waits as a failover does before the next try.
    int waitMs = 0;
    // Only a connection that brought no audio waits. The failure count is clamped into the table:
    // 5 failures with 3 waits use the third wait, and 0 failures use the first.
    if (failed->liveEdge() <= 0) {
        const auto &waits = _model._config.failoverWaitsMs;
        const size_t step = std::clamp<size_t>(
            static_cast<size_t>(_failover->consecutiveFailures()), 1, waits.size());
        waitMs = waits.at(step - 1);
    }
    // The increment voids any earlier delayed retry; the check below runs it only if it is still
    // the latest, play is still paused or behind live, and the failed source is still current.
    const int wait = ++_failoverWait;
    _delay(waitMs).then(this, [this, failed, wait] {
        if (wait != _failoverWait || !(_recordingPaused || _playsPastSegment()) ||
            _audioSource != failed)
            return; // play, stop or another connection came first
        _recordOnFrom(_failover->current());
    });
}

void Playback::_recordOnFrom(const RadioEndpoint &endpoint)
{
    qCInfo(lcPlayer).noquote() << (_recordingPaused ? QStringLiteral("paused")
                                                    : QStringLiteral("behind live")) +
                                      QStringLiteral(": recording goes on from endpoint=") +
                                      endpoint.id();
    const auto old = _audioSource;
    catchUncaught(_retireSource(old, _currentEndpoint), this);
    // Behind live, the old connection may be queued to follow the segment heard: one that kept
    // nothing gives its place to the new connection.
    const auto queued = _player.queuedSource();
    // Requeue only when behind live, the old source was disposed rather than kept, and the
    // player's queue is empty or held that old source; the new connection then follows the segment
    // heard.
    const bool requeue =
        _playsPastSegment() && !pastSegmentOf(old.get()) && (!queued || queued == old);
    if (requeue && queued)
        _player.dropQueued();
    _currentEndpoint = endpoint;
    _audioSource = _createSource(endpoint);
    _currentJoinOffset = 0;
    // With _pausedAt still set, _resumeRecording clamps that offset into the new source's kept
    // range.
    if (_pausedSource == old && !pastSegmentOf(old.get()))
        _pausedSource = _audioSource; // nothing of it was kept
    _model._timeShift->_beginTrackMarks();
    _watchSource(_audioSource);
    if (requeue)
        _queueFollowing(_player.source());
    // A failure is reported by the source as its end: the next failover follows from there.
    _audioSource->open().then(this, [](QFuture<void> opened) {
        try {
            opened.waitForFinished();
        } catch (...) {
        }
    });
    _model._notify();
}

QFuture<void> Playback::_playSegmentFrom(std::shared_ptr<TimeShiftAudioSource> segment,
                                         qint64 offset)
{
    // The new generation makes any connect or play still on its way leave the player alone.
    const int generation = ++_connectGeneration;
    _stopPlaybackTimers();
    _dropStandby();
    _recordingPaused = false;
    _pausedAt.reset();
    _pausedSource.reset();
    // For example, an offset of 500 in a segment that keeps 1000..9000 plays from 1000.
    const qint64 at = std::clamp(offset, segment->oldestOffset(), segment->liveEdge());
    TimeShift &timeShift = *_model._timeShift;
    timeShift._rewindFollowsBuffer = false;
    // The delay shown is the wall time behind live at that byte, capped at the time shift's
    // maximum.
    timeShift._rewindDelaySeconds =
        std::min(timeShift._wallSecondsBehind(*segment, at), timeShift.maxDelaySeconds());
    _status = PlaybackStatus::connecting;
    _model._notify();
    qCInfo(lcPlayer).noquote() << QStringLiteral("play past segment at=") + QString::number(at) +
                                      QStringLiteral(" delay=") +
                                      QString::number(timeShift._rewindDelaySeconds, 'f', 1) + u's';
    return segment->setRewindStart(at)
        .then(this, [this, segment] { return _player.setSource(segment); })
        .unwrap()
        .then(this,
              [this, generation, segment] {
                  // A newer connect, pause or play began meanwhile: nothing is queued or played.
                  if (_connectGeneration != generation)
                      return QtFuture::makeReadyFuture();
                  _queueFollowing(segment);
                  return _player.play();
              })
        .unwrap()
        .then(this,
              [this, generation](QFuture<void> done) {
                  try {
                      done.waitForFinished();
                      _model._track->_startMetadataPolling();
                      return QtFuture::makeReadyFuture();
                  } catch (...) {
                      qCInfo(lcPlayer).noquote() << QStringLiteral("resume failed: ") +
                                                        describeException(std::current_exception());
                      // On failure, a fresh connection at live is made only if nothing newer has
                      // started.
                      return _connectGeneration == generation ? _connectTo(_currentEndpoint, true)
                                                              : QtFuture::makeReadyFuture();
                  }
              })
        .unwrap();
}

// The segment after the given one is the next in the list, or the current connection after the
// newest; a source that is not in the list queues nothing.
void Playback::_queueFollowing(const std::shared_ptr<TimeShiftAudioSource> &segment)
{
    auto it = std::find_if(_pastSegments.begin(), _pastSegments.end(),
                           [&segment](const PastSegment &past) { return past.source == segment; });
    if (it == _pastSegments.end())
        return;
    const auto following = std::next(it);
    const std::shared_ptr<TimeShiftAudioSource> next =
        following != _pastSegments.end() ? following->source : _audioSource;
    const qint64 join =
        following != _pastSegments.end() ? following->joinOffset : _currentJoinOffset;
    if (!next)
        return;
    // Its audio goes on where the segment before it ends: from the byte the failover joined at.
    next->setRewindStart(std::max(join, next->oldestOffset())).then(this, [this, segment, next] {
        // By the time the seek settles, the player may have moved on or the next source may have
        // been disposed; in either case nothing is queued.
        if (_player.source() != segment || next->isDisposed())
            return;
        qCInfo(lcPlayer).noquote() << QStringLiteral("segment queued to follow: ") +
                                          next->uri().toString() + QStringLiteral(" at=") +
                                          QString::number(next->requestBase().value_or(0));
        catchUncaught(_player.queueNext(next), this);
    });
}

void Playback::_onSegmentAdvanced()
{
    const auto now = _player.source();
    // The position falls back to the request base, then to 0.
    const qint64 at = now->readPosition().value_or(now->requestBase().value_or(0));
    qCInfo(lcPlayer).noquote() << QStringLiteral("segment crossed into ") + now->uri().toString() +
                                      QStringLiteral(" at=") + QString::number(at);
    TimeShift &timeShift = *_model._timeShift;
    if (now == _audioSource) {
        // Back in the current connection: behind its live edge by what it recorded meanwhile.
        catchUncaught(now->setRewindStart(at), this);
        timeShift._rewindDelaySeconds =
            std::min(timeShift._wallSecondsBehind(*now, at), timeShift.maxDelaySeconds());
    } else {
        // Still in a past segment: the one after it is queued, so the chain goes on to the current
        // connection.
        _queueFollowing(now);
    }
    _model._notify();
}

} // namespace orvo
