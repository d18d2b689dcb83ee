// Connection, playback status and failover; the rewind delay.
#include "model/player_model.h"

#include "base/error_hooks.h"

#include <QDebug>
#include <QPromise>

#include <cmath>

namespace orvo {
namespace {
// Keys in the settings store: the endpoint last heard playing, the chosen rewind delay, and
// whether that delay follows the buffer instead of a fixed value.
const QString keyLastEndpointId = QStringLiteral("lastEndpointId");
const QString keyRewindDelaySeconds = QStringLiteral("rewindDelaySeconds");
const QString keyRewindFollowsBuffer = QStringLiteral("rewindFollowsBuffer");
// Upper bound for every rewind delay and for the reported buffer length, and the distance one
// press of the step control moves toward live.
constexpr double maxRewindSeconds = 60;
constexpr double rewindStepSeconds = 15;

// A newer connection attempt owns the player: this one ends quietly.
struct Superseded
{
};

// `noquote` prints the line as is, without the quotes and escapes `QDebug` adds to strings.
void log(const QString &line)
{
    qInfo().noquote() << line;
}
} // namespace

// The shared promise is finished by the timer's callback after `ms`; a delay of 0 still finishes
// on a later turn of the event loop, never during this call.
QFuture<void> PlayerModel::_delay(int ms)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QTimer::singleShot(ms, this, [promise] { promise->finish(); });
    return promise->future();
}

// The stable and buffer timers are deleted and made anew on the next ready report, while the stall
// check is only stopped and kept for reuse; clearing `_playingSince` makes the buffer length count
// again from the next ready report.
void PlayerModel::_stopPlaybackTimers()
{
    if (_stableTimer) {
        _stableTimer->stop();
        _stableTimer->deleteLater();
        _stableTimer = nullptr;
    }
    if (_stallCheck)
        _stallCheck->stop();
    if (_bufferTicker) {
        _bufferTicker->stop();
        _bufferTicker->deleteLater();
        _bufferTicker = nullptr;
    }
    _playingSince.reset();
}

// Live means following the buffer with no fixed delay and no buffered seconds counted yet.
void PlayerModel::_resetRewindToLive()
{
    _rewindFollowsBuffer = true;
    _rewindDelaySeconds = 0;
    _rewindBufferSeconds = 0;
}

// The choice rests on `isPlayingOrBuffering`: in any other status, connecting included, the press
// starts a new connection.
QFuture<void> PlayerModel::togglePlayback()
{
    return isPlayingOrBuffering() ? pause() : play();
}

// A plain connection, not a reconnect, to the endpoint last used, so the status shows connecting.
QFuture<void> PlayerModel::play()
{
    return _connectTo(_currentEndpoint, false);
}

QFuture<void> PlayerModel::pause()
{
    // A connection still on its way ends quietly: neither its failure under the stop nor a
    // later step may start playback or a failover after the pause.
    ++_connectGeneration;
    _stopPlaybackTimers();
    // The listener's own pause ends the sleep timer; the timer's pause is its last step.
    if (!_sleepPausing)
        _cancelSleepTimer();
    // Set before the stop so that the player's idle report and the source watchers do not read the
    // stop as a failure.
    _pausing = true;
    // A standby opened for a failover must not follow the paused stream.
    _dropStandby();
    // The player stops before its source is disposed; the last step takes the whole future, so it
    // runs whether or not the stop or the disposal failed.
    return _player->stop()
        .then(this, [this] { return _disposeAudioSource(); })
        .unwrap()
        .then(this, [this](QFuture<void> done) {
            _pausing = false;
            _resetRewindToLive();
            _status = PlaybackStatus::idle;
            _notify();
            done.waitForFinished(); // a failed stop still ends in idle, then reports
        });
}

QFuture<void> PlayerModel::_disposeAudioSource()
{
    // The member is cleared before disposal, so handlers comparing a source with `_audioSource` no
    // longer match the old one; with no source there is nothing to wait for.
    auto source = std::exchange(_audioSource, nullptr);
    return source ? source->disposeSource() : QtFuture::makeReadyFuture();
}

QFuture<void> PlayerModel::_connectTo(const RadioEndpoint &endpoint, bool reconnect,
                                      std::shared_ptr<TimeShiftAudioSource> openedAhead)
{
    // Any standby other than the one adopted here is unqueued and disposed; the adopted one only
    // leaves the member, since it becomes the playing source.
    if (_standbySource != openedAhead)
        _dropStandby();
    _standbySource.reset();
    // Every later connect, pause or adoption raises the counter, and each step below compares it
    // with this attempt's number before touching the player.
    const int generation = ++_connectGeneration;
    log(QStringLiteral("[player] connect generation=") + QString::number(generation) +
        QStringLiteral(" endpoint=") + endpoint.id() + QStringLiteral(" url=") + endpoint.url().toString());
    // Timers and rewind state belong to the old stream; the new one starts live and counts its
    // buffer afresh.
    _stopPlaybackTimers();
    _currentEndpoint = endpoint;
    _resetRewindToLive();
    // Before the player stops, so that its idle report is not taken for a failure.
    _status = reconnect ? PlaybackStatus::reconnecting : PlaybackStatus::connecting;
    _notify();

    // A copy for the log lines, taken before `_currentEndpoint` can change under a newer attempt.
    const QString id = endpoint.id();
    QFuture<void> attempt =
        _player->stop()
            .then(this, [this] { return _disposeAudioSource(); })
            .unwrap()
            .then(this,
                  [this, generation, endpoint, openedAhead] {
                      // Checked after the stop and the disposal, which give a newer attempt time
                      // to take over.
                      if (_connectGeneration != generation)
                          throw Superseded{};
                      _audioSource = openedAhead ? openedAhead : _createSource(endpoint);
                      _beginTrackMarks();
                      auto source = _audioSource;
                      _watchSource(source);
                      // The player has no audio yet: a trickle is judged from the start.
                      _scheduleStallCheck(1000);
                      if (!openedAhead)
                          return _player->setSource(source);
                      // Go on where the old stream stopped: as far behind live as the new
                      // stream has run since the old one last sent a byte.
                      const qint64 behindMs = _standbyClock.elapsed() + _standbyLagMs;
                      // The offset cannot reach further back than the new stream has buffered; at
                      // 128 kbps and 3000 ms behind it is 16000 × 3 = 48000 bytes, or the buffered
                      // bytes if fewer.
                      const qint64 bytes = std::min(source->bufferedBytes(),
                                                    rewindOffsetBytes(_currentEndpoint.bitrateKbps(), behindMs / 1000.0));
                      return source->setRewindOffsetBytes(bytes)
                          .then(this, [this, source] { return _player->setSource(source); })
                          .unwrap();
                  })
            .unwrap()
            .then(this,
                  [this, generation, id] {
                      log(QStringLiteral("[player] setAudioSource ok endpoint=") + id);
                      if (_connectGeneration != generation)
                          throw Superseded{};
                      return _player->play();
                  })
            .unwrap()
            .then(this, [this, id] {
                log(QStringLiteral("[player] play requested endpoint=") + id);
                // Metadata polling begins only once play was asked for; a failed or superseded
                // attempt never reaches this step.
                _startMetadataPolling();
            });

    return attempt
        .then(this,
              [this, generation, id](QFuture<void> done) {
                  try {
                      done.waitForFinished(); // finished already: rethrows its failure
                      return QtFuture::makeReadyFuture();
                  } catch (const Superseded &) {
                      return QtFuture::makeReadyFuture();
                  } catch (...) {
                      const QString error = describeException(std::current_exception());
                      log(QStringLiteral("[player] connect failed endpoint=") + id +
                          QStringLiteral(": ") + error);
                      // A newer connection has let go of this one's source already, and the
                      // source now held is its own.
                      if (_connectGeneration != generation)
                          return QtFuture::makeReadyFuture();
                      // The source is disposed first; the failover starts only if no newer attempt
                      // began during that disposal.
                      return _disposeAudioSource()
                          .then(this,
                                [this, generation, error] {
                                    return _connectGeneration == generation
                                               ? _failoverAfterError(error)
                                               : QtFuture::makeReadyFuture();
                                })
                          .unwrap();
                  }
              })
        .unwrap();
}

void PlayerModel::_handlePlayerState(const AudioPlayerState &state)
{
    log(QStringLiteral("[player] state playing=") + (state.playing ? u"true"_qs : u"false"_qs) +
        QStringLiteral(" processing=") + processingStateName(state.processing) +
        QStringLiteral(" appStatus=") + playbackStatusText(_status) + QStringLiteral(" endpoint=") +
        _currentEndpoint.id());
    // Loading or buffering counts only from playing, so a connection's own loading keeps its
    // connecting status; a starving buffer is checked for a stalled upstream at once.
    switch (state.processing) {
    case ProcessingState::loading:
    case ProcessingState::buffering:
        if (_status == PlaybackStatus::playing) {
            _status = PlaybackStatus::buffering;
            _notify();
            _checkStall();
        }
        return;
    case ProcessingState::ready:
        if (!state.playing)
            return;
        _onPlaybackReady();
        return;
    case ProcessingState::idle:
        // Idle is a failure only while playing or buffering and not pausing; `_connectTo` sets its
        // status before stopping the player, so that stop's idle report passes here.
        if (isPlayingOrBuffering() && !_pausing)
            catchUncaught(_failoverAfterError(QStringLiteral("stream became idle")), this);
        return;
    // The end of a stream is handled by the source watchers and the queued standby, not here.
    case ProcessingState::completed:
        return;
    }
}

void PlayerModel::_onPlaybackReady()
{
    _status = PlaybackStatus::playing;
    // Kept from the first ready report since the last stop, so a rebuffer does not restart the
    // buffer count.
    if (!_playingSince)
        _playingSince = _config.nowMs();
    if (!_bufferTicker) {
        _bufferTicker = new QTimer(this);
        connect(_bufferTicker, &QTimer::timeout, this, &PlayerModel::_updateRewindBufferSeconds);
        _bufferTicker->start(_config.bufferTickMs);
    }
    // The endpoint is stored as the last one that played only once audio actually plays.
    _writeText(keyLastEndpointId, _currentEndpoint.id()); // not waited for; failure ignored
    // Each ready report restarts the stable timer, so a rebuffer restarts the count toward
    // `stablePlaybackMs`.
    if (_stableTimer) {
        _stableTimer->stop();
        _stableTimer->deleteLater();
    }
    _stableTimer = new QTimer(this);
    _stableTimer->setSingleShot(true);
    // The policy in force now: a later quality change brings its own.
    connect(_stableTimer, &QTimer::timeout, this,
            [policy = std::weak_ptr<FailoverPolicy>(_failover)] {
                if (auto current = policy.lock())
                    current->markStablePlayback();
            });
    _stableTimer->start(_config.stablePlaybackMs);
    _notify();
}

void PlayerModel::_watchSource(const std::shared_ptr<TimeShiftAudioSource> &source)
{
    // Only the raw pointer is captured, to be compared with `_audioSource`; the connections carry
    // the source as sender, so they do not outlive it.
    const TimeShiftAudioSource *current = source.get(); // no owner: the source holds this
    connect(current, &TimeShiftAudioSource::upstreamFinished, this, [this, current] {
        // Reports from a source that is no longer current, or that arrive while not playing or
        // while pausing, are ignored; otherwise the next endpoint opens while the buffered audio
        // plays.
        if (current == _audioSource.get() && _status == PlaybackStatus::playing && !_pausing)
            _openStandby(QStringLiteral("upstream ended"));
    });
    connect(current, &TimeShiftAudioSource::upstreamQuiet, this, [this, current] {
        if (current == _audioSource.get() && _status == PlaybackStatus::playing && !_pausing)
            _openStandby(QStringLiteral("upstream silent for %1 ms").arg(current->msSinceLastByte()));
    });
}

void PlayerModel::_handlePlaybackError(const QString &error)
{
    log(QStringLiteral("[player] playback event error: ") + error);
    // An error after a stop or pause has nothing to fail over from.
    if (_status != PlaybackStatus::idle)
        catchUncaught(_failoverAfterError(error), this);
}

QFuture<void> PlayerModel::_failoverAfterError(const QString &error)
{
    // A second report of the same failure (the player may send idle and then an error) starts no
    // second failover.
    if (_failoverPending || _status == PlaybackStatus::idle)
        return QtFuture::makeReadyFuture();
    log(QStringLiteral("[player] failover after error: ") + error);
    _failoverPending = true;
    // The policy moves to the next endpoint, and `_failover->current()` below names that endpoint.
    _failover->markFailureAndAdvance();
    _status = PlaybackStatus::reconnecting;
    _notify();
    // The next endpoint, opened while the old stream's buffered audio played: no wait.
    auto standby = std::exchange(_standbySource, nullptr);
    // The standby is used only while its upstream still answers and it is the endpoint the policy
    // now chose.
    if (standby && standby->isUpstreamHealthy() && _standbyEndpoint.id() == _failover->current().id()) {
        log(QStringLiteral("[player] failover at once to endpoint=") + _standbyEndpoint.id() +
            QStringLiteral(", opened ahead"));
        // On the next turn: the player reports the old stream's end as idle and then as an
        // error, and that second report must find this failover still pending.
        return _delay(0)
            .then(this,
                  [this, standby] {
                      // Cleared before reconnecting; a pause during the wait leaves the status
                      // idle, and the standby is then disposed instead of played.
                      _failoverPending = false;
                      if (_status == PlaybackStatus::idle) {
                          catchUncaught(standby->disposeSource(), this);
                          return QtFuture::makeReadyFuture();
                      }
                      return _connectTo(_failover->current(), true, standby);
                  })
            .unwrap();
    }
    if (standby)
        catchUncaught(standby->disposeSource(), this);
    const auto &waits = _config.failoverWaitsMs;
    // The failure count picks the wait, capped at the list's end: with waits 1000, 2000, 5000 and
    // 10000, failures 1 and 2 wait 1000 and 2000 ms, and failure 5 uses min(5, 4) = 4, so 10000
    // ms.
    const size_t step = std::min<size_t>(static_cast<size_t>(_failover->consecutiveFailures()), waits.size());
    return _delay(waits.at(step - 1))
        .then(this,
              [this] {
                  _failoverPending = false;
                  // The order in force now: a quality change during the wait replaced it.
                  return _status == PlaybackStatus::idle ? QtFuture::makeReadyFuture()
                                                         : _connectTo(_failover->current(), true);
              })
        .unwrap();
}

qint64 PlayerModel::rewindOffsetBytes(int bitrateKbps, double seconds)
{
    // Kilobits per second × 1000 / 8 gives bytes per second, times the seconds, rounded to the
    // nearest byte: 128 kbps for 15 s is 16000 × 15 = 240000 bytes.
    return std::llround(bitrateKbps * 1000.0 / 8.0 * seconds);
}

qint64 PlayerModel::_rewindOffsetBytesFor(const RadioEndpoint &endpoint) const
{
    return rewindOffsetBytes(endpoint.bitrateKbps(), _rewindDelaySeconds);
}

void PlayerModel::_updateRewindBufferSeconds()
{
    if (!_playingSince)
        return;
    // Elapsed time since the first ready report, kept within 0 to 60 s; a change under a quarter
    // second is not announced.
    const double elapsed = static_cast<double>(_config.nowMs() - *_playingSince) / 1000.0;
    if (std::abs(elapsed - _rewindBufferSeconds) >= 0.25) {
        _rewindBufferSeconds = std::clamp(elapsed, 0.0, maxRewindSeconds);
        _notify();
    }
    // The playhead crosses track starts, and starts leave the buffer, as the audio goes on.
    _notifyIfHeardChanged();
}

void PlayerModel::_openStandby(const QString &why)
{
    // Only one standby at a time, and only while a stream plays from a source.
    if (_standbySource || !_audioSource)
        return;
    const QList<RadioEndpoint> &order = _failover->endpoints();
    // The endpoint after the policy's current one, wrapping around: with three endpoints and index
    // 2 current, index 0 opens.
    const RadioEndpoint next = order.at((_failover->currentIndex() + 1) % order.size());
    log(QStringLiteral("[player] ") + why + QStringLiteral(" with audio still buffered; opening endpoint=") +
        next.id() + QStringLiteral(" ahead"));
    // How long the old stream has been silent, plus the clock started here, tells later how far
    // behind live the new stream must start.
    _standbyLagMs = _audioSource->msSinceLastByte();
    _standbyClock.start();
    _standbyEndpoint = next;
    auto standby = _createSource(next);
    _standbySource = standby;
    // A standby that cannot open is dropped: the failover then waits and connects as usual.
    standby->open().then(this, [this, standby](QFuture<void> opened) {
        try {
            opened.waitForFinished();
        } catch (...) {
            log(QStringLiteral("[player] endpoint opened ahead failed: ") + describeException(std::current_exception()));
            if (_standbySource == standby)
                _dropStandby();
            return;
        }
        if (_standbySource == standby)
            _queueStandby(standby);
    });
}

void PlayerModel::_queueStandby(const std::shared_ptr<TimeShiftAudioSource> &standby)
{
    auto current = _audioSource;
    // The standby follows only the source the player is playing now.
    if (!current || _player->source() != current)
        return;
    // Start as far behind the new live edge as the old stream had been silent, so that the
    // programme goes on where the old stream's audio stops.
    const qint64 bytes = std::min(standby->bufferedBytes(),
                                  rewindOffsetBytes(_standbyEndpoint.bitrateKbps(), _standbyLagMs / 1000.0));
    // The offset is applied first; afterwards the standby, the source and the player's source are
    // checked again, since any of them may have changed meanwhile.
    standby->setRewindOffsetBytes(bytes).then(this, [this, standby, current] {
        if (_standbySource != standby || _audioSource != current || _player->source() != current)
            return;
        log(QStringLiteral("[player] endpoint=") + _standbyEndpoint.id() +
            QStringLiteral(" queued to follow the buffered audio"));
        catchUncaught(_player->queueNext(standby), this);
        // A silent upstream is given up now that another answers: its buffered audio plays
        // out, and the queued stream follows it.
        if (current->isUpstreamHealthy())
            current->failUpstream(QStringLiteral("upstream silent; endpoint ") + _standbyEndpoint.id() +
                                  QStringLiteral(" follows"));
    });
}

// Runs when the player has moved on to the queued standby: the switch is a failover without a
// break, so no wait and no new connection.
void PlayerModel::_adoptQueuedSource()
{
    auto standby = _player->source();
    // The standby is taken only if it is still ours and playback was not stopped or paused in the
    // meantime.
    if (!standby || standby != _standbySource || _status == PlaybackStatus::idle || _pausing) {
        // Not ours (a race with a stop or a new connection): that path owns the player.
        return;
    }
    _standbySource.reset();
    auto old = std::exchange(_audioSource, standby);
    const QString why = old ? old->upstreamErrorText().value_or(QStringLiteral("upstream ended"))
                            : QStringLiteral("upstream ended");
    log(QStringLiteral("[player] failover after error: ") + why);
    // Counts the failure and moves the policy on, just as `_failoverAfterError` does, so the next
    // failover starts after this endpoint.
    _failover->markFailureAndAdvance();
    const RadioEndpoint endpoint = _standbyEndpoint;
    log(QStringLiteral("[player] failover at once to endpoint=") + endpoint.id() +
        QStringLiteral(", opened ahead, without a break"));
    // Ends any connection attempt still under way, so that it cannot replace the adopted stream.
    ++_connectGeneration;
    _stopPlaybackTimers();
    _currentEndpoint = endpoint;
    _resetRewindToLive();
    if (old)
        catchUncaught(old->disposeSource(), this);
    _beginTrackMarks();
    _watchSource(standby);
    // Marks playback as playing at once and starts the timers anew, since the audio already flows.
    _onPlaybackReady();
}

void PlayerModel::_dropStandby()
{
    if (auto standby = std::exchange(_standbySource, nullptr)) {
        // The player's queue is emptied only when it holds this standby.
        if (_player->queuedSource() == standby)
            _player->dropQueued();
        catchUncaught(standby->disposeSource(), this);
    }
}

std::shared_ptr<TimeShiftAudioSource>
PlayerModel::_createSource(const RadioEndpoint &endpoint) const
{
    // A copy of the common source settings, given the bit rate of this endpoint.
    TimeShiftAudioSource::Config config = _config.source;
    config.bitrateKbps = endpoint.bitrateKbps();
    return TimeShiftAudioSource::create(endpoint.url(), config);
}

void PlayerModel::_checkStall()
{
    // The buffered audio ran out, or none has played yet: an upstream with no byte for a while,
    // or with a trickle far below its bit rate, has failed, without waiting for the much longer
    // time-out of the connection.
    auto source = _audioSource;
    const bool starving = _status == PlaybackStatus::buffering;
    const bool starting =
        _status == PlaybackStatus::connecting || _status == PlaybackStatus::reconnecting;
    // Checked only while starting or starving; an upstream already marked unhealthy is failing
    // already.
    if (!source || !source->isUpstreamHealthy() || (!starving && !starting))
        return;
    const qint64 silent = source->msSinceLastByte();
    // Silence counts only once the buffer has run out; before that the buffered audio covers it.
    if (starving && silent >= _config.silentUpstreamMs) {
        log(QStringLiteral("[player] upstream silent for %1 ms with the buffer empty").arg(silent));
        source->failUpstream(QStringLiteral("upstream stalled: no data for %1 s after the buffered audio ran out")
                                 .arg(silent / 1000.0, 0, 'f', 1));
        return;
    }
    const int seconds = _config.slowUpstreamSeconds;
    // With no figure for the span, this check is skipped for now.
    const std::optional<qint64> brought = source->audioBytesOverLast(seconds);
    // Half the expected bytes over the span: at 16000 bytes per second and 5 s that is 40000, so
    // 30000 bytes fails the stream.
    const qint64 half = source->bytesPerSecond() * seconds / 2;
    if (brought && *brought < half) {
        log(QStringLiteral("[player] upstream slow: %1 bytes in %2 s with the buffer empty, below "
                           "half of %3 kbit/s")
                .arg(*brought)
                .arg(seconds)
                .arg(source->bytesPerSecond() * 8 / 1000));
        source->failUpstream(QStringLiteral("upstream stalled: %1 bytes in %2 s %3")
                                 .arg(*brought)
                                 .arg(seconds)
                                 .arg(starving ? QStringLiteral("after the buffered audio ran out")
                                               : QStringLiteral("before playback started")));
        return;
    }
    // When starving, it checks again just after the silence limit would be reached, at most 1 s
    // ahead: limit 2000 ms and 1200 ms silent gives 850 ms; otherwise once a second.
    _scheduleStallCheck(starving ? std::min<qint64>(_config.silentUpstreamMs - silent + 50, 1000)
                                 : 1000);
}

void PlayerModel::_scheduleStallCheck(qint64 ms)
{
    // One single-shot timer, reused; each start replaces the pending check.
    if (!_stallCheck) {
        _stallCheck = new QTimer(this);
        _stallCheck->setSingleShot(true);
        connect(_stallCheck, &QTimer::timeout, this, &PlayerModel::_checkStall);
    }
    _stallCheck->start(int(std::max<qint64>(ms, 0)));
}

QFuture<void> PlayerModel::cycleRewindDelay()
{
    // Not a number counts as more than half a second.
    auto aboveHalf = [](double value) { return std::isnan(value) || value > 0.5; };
    // Each press moves the delay 15 s toward live, then returns to following the buffer: from a 60
    // s buffer it goes 45, 30, 15, 0, and then back to following.
    if (_rewindFollowsBuffer) {
        if (aboveHalf(_rewindBufferSeconds))
            return setRewindDelaySeconds(_rewindBufferSeconds - rewindStepSeconds, false);
        // With no more than half a second buffered there is nothing to step back from, so only
        // listeners are told.
        _notify();
        return QtFuture::makeReadyFuture();
    }
    if (aboveHalf(_rewindDelaySeconds))
        return setRewindDelaySeconds(_rewindDelaySeconds - rewindStepSeconds, false);
    return setRewindDelaySeconds(0, true);
}

QFuture<void> PlayerModel::setRewindDelaySeconds(double seconds, bool followsBuffer)
{
    // A missing number means live; anything else is held within 0 to 60 s.
    const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, maxRewindSeconds);
    _rewindFollowsBuffer = followsBuffer;
    // Whether the delay follows the buffer is stored first, even when the delay itself does not
    // change.
    return _writeFlag(keyRewindFollowsBuffer, followsBuffer)
        .then(this,
              [this, clamped] {
                  // A change of less than 0.01 s neither restarts the source nor is stored.
                  if (std::abs(clamped - _rewindDelaySeconds) < 0.01) {
                      _notify();
                      return QtFuture::makeReadyFuture();
                  }
                  // Read before the delay changes, so that playback resumes only if it ran before.
                  const bool wasPlaying = isPlayingOrBuffering();
                  _rewindDelaySeconds = clamped;
                  return _writeReal(keyRewindDelaySeconds, clamped)
                      .then(this,
                            [this, wasPlaying] {
                                auto source = _audioSource;
                                if (!source)
                                    return QtFuture::makeReadyFuture();
                                // The same source again: its next request starts at the new offset.
                                return source->setRewindOffsetBytes(_rewindOffsetBytesFor(_currentEndpoint))
                                    .then(this, [this, source] { return _player->setSource(source); })
                                    .unwrap()
                                    .then(this,
                                          [this, wasPlaying] {
                                              // Giving the player the source again ends its
                                              // playback, so it is resumed when it ran before.
                                              return wasPlaying ? _player->play()
                                                                : QtFuture::makeReadyFuture();
                                          })
                                    .unwrap();
                            })
                      .unwrap()
                      .then(this, [this] { _notify(); });
              })
        .unwrap();
}

QFuture<void> PlayerModel::restartCurrentSong()
{
    // An empty text means a restart is possible now; otherwise the text tells why not and nothing
    // changes.
    const QString block = restartSongBlock();
    if (!block.isEmpty()) {
        log(QStringLiteral("[timeshift] restart song unavailable: ") + block);
        return QtFuture::makeReadyFuture();
    }
    const TrackMark mark = *_restartMark();
    const auto source = _audioSource;
    const double bytesPerSecond = _currentEndpoint.bitrateKbps() * 1000.0 / 8.0;
    // The delay shown is the distance from the live edge at the nominal rate: 480000 bytes back at
    // 128 kbps is 480000 / 16000 = 30 s, within 0 to 60.
    const double seconds =
        std::clamp(double(source->liveEdge() - mark.offset) / bytesPerSecond, 0.0, maxRewindSeconds);
    log(QStringLiteral("[timeshift] restart song track=") + mark.key.value_or(QString()) +
        QStringLiteral(" start=") + QString::number(mark.offset) + QStringLiteral(" delay=") +
        QString::number(seconds, 'f', 1) + QStringLiteral("s"));
    // Captured before the source is set again, which ends playback.
    const bool wasPlaying = isPlayingOrBuffering();
    _rewindFollowsBuffer = false;
    _rewindDelaySeconds = seconds;
    _notify();
    // The start by its byte, not by the delay at the nominal rate: a burst at connection puts
    // more bytes in a second than the rate says.
    return source->setRewindStart(mark.offset)
        .then(this,
              [this, source] {
                  // A source replaced meanwhile by a failover or new connection is left alone.
                  return _audioSource == source ? _player->setSource(source) : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this,
              [this, source, wasPlaying] {
                  return wasPlaying && _audioSource == source ? _player->play() : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this,
              [this, seconds] {
                  _notify();
                  // The settings are stored last, after playback went on from the song's start.
                  return _writeFlag(keyRewindFollowsBuffer, false)
                      .then(this, [this, seconds] { return _writeReal(keyRewindDelaySeconds, seconds); })
                      .unwrap();
              })
        .unwrap();
}

} // namespace orvo
