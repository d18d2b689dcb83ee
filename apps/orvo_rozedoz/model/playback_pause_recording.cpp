// Pausing with a disk buffer: the sound stops, the connection goes on recording, and play goes
// on from the paused moment (or from the oldest audio kept, after a longer pause).
#include "model/playback.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>

namespace orvo {

bool Playback::_keepsRecordingOnPause() const
{
    // The sleep timer's pause closes the connection: a listener gone to sleep does not want it
    // held for hours.
    return !_model._sleepTimer->_sleepPausing && _audioSource && _audioSource->diskBuffer() &&
           _audioSource->isUpstreamHealthy() && _model._timeShift->diskKeepSeconds() > 0;
}

QFuture<void> Playback::_resumeRecording()
{
    // Paused in a past segment (or before a failover while paused): play goes on there, and on
    // into the newer segments. A segment that has left the buffer gives way to the oldest kept.
    if (auto paused = std::exchange(_pausedSource, nullptr); paused && paused != _audioSource) {
        if (pastSegmentOf(paused.get()))
            return _playSegmentFrom(paused, _pausedAt.value_or(paused->oldestOffset()));
        if (!_pastSegments.empty())
            return _playSegmentFrom(_pastSegments.front().source,
                                    _pastSegments.front().source->oldestOffset());
        _pausedAt = _audioSource->oldestOffset();
    }
    auto source = _audioSource;
    _recordingPaused = false;
    const qint64 at =
        std::clamp(std::exchange(_pausedAt, std::nullopt).value_or(source->liveEdge()),
                   source->oldestOffset(), source->liveEdge());
    const int generation = ++_connectGeneration;
    const int bitrate = _currentEndpoint.bitrateKbps();
    const double seconds =
        bitrate > 0 ? double(source->liveEdge() - at) / (bitrate * 1000.0 / 8.0) : 0.0;
    TimeShift &timeShift = *_model._timeShift;
    timeShift._rewindFollowsBuffer = at == source->liveEdge();
    timeShift._rewindDelaySeconds =
        timeShift._rewindFollowsBuffer ? 0.0 : std::min(seconds, timeShift.maxDelaySeconds());
    _status = PlaybackStatus::connecting;
    _model._notify();
    qCInfo(lcPlayer).noquote() << QStringLiteral("resume recording at=") + QString::number(at) +
                                      QStringLiteral(" delay=") + QString::number(seconds, 'f', 1) +
                                      u's';
    return source->setRewindStart(at)
        .then(this, [this, source] { return _player.setSource(source); })
        .unwrap()
        .then(this,
              [this, generation] {
                  return _connectGeneration == generation ? _player.play()
                                                          : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this,
              [this](QFuture<void> done) {
                  try {
                      done.waitForFinished();
                      _model._track->_startMetadataPolling();
                      // The connection ended while paused: the next endpoint takes over when the
                      // kept audio runs out.
                      if (_audioSource && !_audioSource->isUpstreamHealthy())
                          _openStandby(QStringLiteral("upstream ended while paused"));
                      return QtFuture::makeReadyFuture();
                  } catch (...) {
                      // The kept audio cannot be played: a new connection, at live.
                      qCInfo(lcPlayer).noquote() << QStringLiteral("resume failed: ") +
                                                        describeException(std::current_exception());
                      return _connectTo(_currentEndpoint, false);
                  }
              })
        .unwrap();
}

} // namespace orvo
