// Failover: the next endpoint after a failed stream, opened ahead while buffered audio still
// plays where it can, and the upstream judged failed when it stalls with the buffer empty.
#include "model/playback.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

namespace orvo {
void Playback::_handlePlaybackError(const QString &error)
{
    qCInfo(lcPlayer).noquote() << QStringLiteral("playback event error: ") + error;
    if (_status != PlaybackStatus::idle)
        catchUncaught(_failoverAfterError(error), this);
}

QFuture<void> Playback::_failoverAfterError(const QString &error)
{
    if (_failoverPending || _status == PlaybackStatus::idle)
        return QtFuture::makeReadyFuture();
    qCInfo(lcPlayer).noquote() << QStringLiteral("failover after error: ") + error;
    _failoverPending = true;
    const int wait = ++_failoverWait;
    _failover->markFailureAndAdvance();
    _status = PlaybackStatus::reconnecting;
    _model._notify();
    // The next endpoint, opened while the old stream's buffered audio played: no wait.
    auto standby = std::exchange(_standbySource, nullptr);
    if (standby && standby->isUpstreamHealthy() &&
        _standbyEndpoint.id() == _failover->current().id()) {
        qCInfo(lcPlayer).noquote() << QStringLiteral("failover at once to endpoint=") +
                                          _standbyEndpoint.id() + QStringLiteral(", opened ahead");
        // On the next turn: the player reports the old stream's end as idle and then as an
        // error, and that second report must find this failover still pending.
        return _delay(0)
            .then(this,
                  [this, standby, wait] {
                      if (wait != _failoverWait) {
                          catchUncaught(standby->disposeSource(), this);
                          return QtFuture::makeReadyFuture();
                      }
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
    const auto &waits = _model._config.failoverWaitsMs;
    const size_t step =
        std::min<size_t>(static_cast<size_t>(_failover->consecutiveFailures()), waits.size());
    int waitMs = waits.at(step - 1);
    if (_offline) {
        // Cycling is pointless without a network; its return ends the wait early.
        waitMs = std::max(waitMs, _model._config.offlineRetryMs);
        qCInfo(lcPlayer).noquote()
            << QStringLiteral("no connectivity: waiting for the network, at most %1 s")
                   .arg(waitMs / 1000.0, 0, 'f', 1);
    }
    return _delay(waitMs)
        .then(this,
              [this, wait] {
                  if (wait != _failoverWait)
                      return QtFuture::makeReadyFuture(); // a reconnection at once took over
                  _failoverPending = false;
                  // The order in force now: a quality change during the wait replaced it.
                  return _status == PlaybackStatus::idle ? QtFuture::makeReadyFuture()
                                                         : _connectTo(_failover->current(), true);
              })
        .unwrap();
}

void Playback::_openStandby(const QString &why)
{
    if (_standbySource || !_audioSource)
        return;
    const QList<RadioEndpoint> &order = _failover->endpoints();
    const RadioEndpoint next = order.at((_failover->currentIndex() + 1) % order.size());
    qCInfo(lcPlayer).noquote() << why +
                                      QStringLiteral(
                                          " with audio still buffered; opening endpoint=") +
                                      next.id() + QStringLiteral(" ahead");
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
            qCInfo(lcPlayer).noquote() << QStringLiteral("endpoint opened ahead failed: ") +
                                              describeException(std::current_exception());
            if (_standbySource == standby)
                _dropStandby();
            return;
        }
        if (_standbySource == standby)
            _queueStandby(standby);
    });
}

void Playback::_queueStandby(const std::shared_ptr<TimeShiftAudioSource> &standby)
{
    auto current = _audioSource;
    if (!current || _player.source() != current)
        return;
    // Start as far behind the new live edge as the old stream had been silent, so that the
    // programme goes on where the old stream's audio stops.
    const qint64 bytes = std::min(
        standby->bufferedBytes(),
        TimeShift::rewindOffsetBytes(_standbyEndpoint.bitrateKbps(), _standbyLagMs / 1000.0));
    standby->setRewindOffsetBytes(bytes).then(this, [this, standby, current] {
        if (_standbySource != standby || _audioSource != current || _player.source() != current)
            return;
        qCInfo(lcPlayer).noquote() << QStringLiteral("endpoint=") + _standbyEndpoint.id() +
                                          QStringLiteral(" queued to follow the buffered audio");
        catchUncaught(_player.queueNext(standby), this);
        // A silent upstream is given up now that another answers: its buffered audio plays
        // out, and the queued stream follows it.
        if (current->isUpstreamHealthy())
            current->failUpstream(QStringLiteral("upstream silent; endpoint ") +
                                  _standbyEndpoint.id() + QStringLiteral(" follows"));
    });
}

void Playback::_adoptQueuedSource()
{
    auto standby = _player.source();
    if (standby && standby != _standbySource &&
        (standby == _audioSource || pastSegmentOf(standby.get()))) {
        _onSegmentAdvanced(); // behind live, from one segment into the next
        return;
    }
    if (!standby || standby != _standbySource || _status == PlaybackStatus::idle || _pausing) {
        // Not ours (a race with a stop or a new connection): that path owns the player.
        return;
    }
    _standbySource.reset();
    auto old = std::exchange(_audioSource, standby);
    const QString why = old ? old->upstreamErrorText().value_or(QStringLiteral("upstream ended"))
                            : QStringLiteral("upstream ended");
    qCInfo(lcPlayer).noquote() << QStringLiteral("failover after error: ") + why;
    _failover->markFailureAndAdvance();
    const RadioEndpoint endpoint = _standbyEndpoint;
    const RadioEndpoint previous = _currentEndpoint;
    qCInfo(lcPlayer).noquote() << QStringLiteral("failover at once to endpoint=") + endpoint.id() +
                                      QStringLiteral(", opened ahead, without a break");
    ++_connectGeneration;
    _stopPlaybackTimers();
    _currentEndpoint = endpoint;
    _model._timeShift->_resetRewindToLive();
    catchUncaught(_retireSource(old, previous), this);
    _currentJoinOffset = standby->requestBase().value_or(0);
    _model._timeShift->_beginTrackMarks();
    _watchSource(standby);
    _onPlaybackReady();
}

void Playback::_dropStandby()
{
    if (auto standby = std::exchange(_standbySource, nullptr)) {
        if (_player.queuedSource() == standby)
            _player.dropQueued();
        catchUncaught(standby->disposeSource(), this);
    }
}

void Playback::_checkStall()
{
    // The buffered audio ran out, or none has played yet: an upstream with no byte for a while,
    // or with a trickle far below its bit rate, has failed, without waiting for the much longer
    // time-out of the connection.
    auto source = _audioSource;
    const bool starving = _status == PlaybackStatus::buffering;
    const bool starting =
        _status == PlaybackStatus::connecting || _status == PlaybackStatus::reconnecting;
    if (!source || !source->isUpstreamHealthy() || (!starving && !starting))
        return;
    const qint64 silent = source->msSinceLastByte();
    const PlayerModel::Config &config = _model._config;
    if (starving && silent >= config.silentUpstreamMs) {
        qCInfo(lcPlayer).noquote()
            << QStringLiteral("upstream silent for %1 ms with the buffer empty").arg(silent);
        source->failUpstream(
            QStringLiteral("upstream stalled: no data for %1 s after the buffered audio ran out")
                .arg(silent / 1000.0, 0, 'f', 1));
        return;
    }
    const int seconds = config.slowUpstreamSeconds;
    const std::optional<qint64> brought = source->audioBytesOverLast(seconds);
    const qint64 half = source->bytesPerSecond() * seconds / 2;
    if (brought && *brought < half) {
        qCInfo(lcPlayer).noquote()
            << QStringLiteral("upstream slow: %1 bytes in %2 s with the buffer empty, below "
                              "half of %3 kbit/s")
                   .arg(*brought)
                   .arg(seconds)
                   .arg(source->bytesPerSecond() * 8 / 1000);
        source->failUpstream(QStringLiteral("upstream stalled: %1 bytes in %2 s %3")
                                 .arg(*brought)
                                 .arg(seconds)
                                 .arg(starving ? QStringLiteral("after the buffered audio ran out")
                                               : QStringLiteral("before playback started")));
        return;
    }
    _scheduleStallCheck(starving ? std::min<qint64>(config.silentUpstreamMs - silent + 50, 1000)
                                 : 1000);
}

void Playback::_scheduleStallCheck(qint64 ms)
{
    if (!_stallCheck) {
        _stallCheck = new QTimer(this);
        _stallCheck->setSingleShot(true);
        connect(_stallCheck, &QTimer::timeout, this, &Playback::_checkStall);
    }
    _stallCheck->start(int(std::max<qint64>(ms, 0)));
}

} // namespace orvo
