// What the listener's machine does to the stream: no audio output to play on, sleep and wake,
// and a network that goes and comes back or changes under the stream.
#include "model/playback.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDateTime>
#include <QDebug>

#include <limits>

namespace orvo {

void Playback::_enterNoAudioOutput(const QString &error)
{
    // Another endpoint would find no output either: the order stays where it is.
    ++_connectGeneration;
    ++_failoverWait;
    _failoverPending = false;
    _stopPlaybackTimers();
    _dropStandby();
    _dropPastSegments();
    catchUncaught(_disposeAudioSource(), this);
    if (!std::exchange(_noAudioOutput, true))
        qCWarning(lcPlayer).noquote() << QStringLiteral("No audio output: ") + error;
    _status = PlaybackStatus::idle;
    if (!_outputProbe) {
        _outputProbe = new QTimer(this);
        _outputProbe->setSingleShot(true);
        connect(_outputProbe, &QTimer::timeout, this, &Playback::_probeAudioOutput);
    }
    _outputProbe->start(_model._config.outputProbeMs);
    _model._notify();
}

void Playback::_probeAudioOutput()
{
    _player.probeAudioOutput().then(this, [this](QFuture<bool> probed) {
        bool found = false;
        try {
            found = probed.result();
        } catch (...) {
            return; // the player is gone
        }
        // A play or a pause since the probe began decides for itself.
        if (!_noAudioOutput || _status != PlaybackStatus::idle || !_outputProbe ||
            _outputProbe->isActive())
            return;
        if (!found) {
            _outputProbe->start(_model._config.outputProbeMs);
            return;
        }
        qCInfo(lcPlayer).noquote() << QStringLiteral("an audio output is available again");
        catchUncaught(_connectTo(_currentEndpoint, false), this);
    });
}

void Playback::_leaveNoAudioOutput()
{
    if (_outputProbe)
        _outputProbe->stop();
    _noAudioOutput = false;
}

void Playback::_reconnectIfQuiet(const QString &why)
{
    if (_status == PlaybackStatus::idle || _pausing)
        return;
    const qint64 quietMs =
        _audioSource ? _audioSource->msSinceLastByte() : std::numeric_limits<qint64>::max();
    if (quietMs <= _model._config.quietBeforeReconnectMs)
        return;
    qCInfo(lcPlayer).noquote()
        << why + QStringLiteral(": reconnecting at once to endpoint=") + _failover->current().id() +
               (_audioSource ? QStringLiteral(", the stream quiet for %1 ms").arg(quietMs)
                             : QStringLiteral(", no stream open"));
    ++_failoverWait;
    _failoverPending = false;
    // Behind live in a past segment, the sound is not the connection's: it plays on.
    if (_audioSource && _playsPastSegment()) {
        _recordOnFrom(_failover->current());
        return;
    }
    catchUncaught(_connectTo(_failover->current(), true), this);
}

void Playback::onConnectivityChanged(bool online)
{
    const bool wasOffline = std::exchange(_offline, !online);
    if (wasOffline == _offline)
        return;
    qCInfo(lcPlayer).noquote() << (online ? QStringLiteral("network connectivity is back")
                                          : QStringLiteral("no network connectivity"));
    if (online)
        _reconnectIfQuiet(QStringLiteral("connectivity back"));
}

void Playback::onPrimaryConnectionChanged()
{
    qCInfo(lcPlayer).noquote() << QStringLiteral("the primary network connection changed");
    _reconnectIfQuiet(QStringLiteral("network changed"));
}

QFuture<void> Playback::onSleepChanged(bool sleeping)
{
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (sleeping) {
        _resumeAfterWake =
            _status != PlaybackStatus::idle || (_outputProbe && _outputProbe->isActive());
        qCInfo(lcPlayer).noquote() << QStringLiteral("going to sleep at ") + now +
                                          QStringLiteral(", playing=") +
                                          (_resumeAfterWake ? u"true"_qs : u"false"_qs);
        if (_outputProbe)
            _outputProbe->stop();
        if (_status == PlaybackStatus::idle)
            return QtFuture::makeReadyFuture();
        if (_goesOnAfterSleep()) {
            ++_connectGeneration;
            _stopPlaybackTimers();
            return _stopSound(true);
        }
        return _stopForSleep();
    }
    qCInfo(lcPlayer).noquote() << QStringLiteral("woke up at ") + now;
    const bool resume = std::exchange(_resumeAfterWake, false);
    // The connection held over the sleep is most likely dead.
    if (!resume) {
        // Paused and recording: a new connection records on at once, rather than after the
        // stall rule has found the old one dead.
        if (_recordingPaused && _audioSource) {
            ++_failoverWait;
            _recordOnFrom(_failover->current());
        }
        return QtFuture::makeReadyFuture();
    }
    ++_failoverWait;
    _failoverPending = false;
    _model._track->_restartMetadataPolling();
    if (_recordingPaused && _pausedSource)
        return _goOnAfterWake();
    // The buffer is gone: live again, at once.
    catchUncaught(_connectTo(_failover->current(), true), this);
    return QtFuture::makeReadyFuture();
}

bool Playback::_goesOnAfterSleep() const
{
    return _model._timeShift->goOnAfterSleep() && _audioSource && _audioSource->diskBuffer() &&
           _model._timeShift->diskKeepSeconds() > 0;
}

QFuture<void> Playback::_goOnAfterWake()
{
    const auto held = _pausedSource;
    const qint64 at = _pausedAt.value_or(held->liveEdge());
    // At live when sleep came: nothing to go on with but the moment the sleep cut off. The new
    // connection plays at live, the held audio kept behind it.
    const qint64 second = TimeShift::rewindOffsetBytes(_currentEndpoint.bitrateKbps(), 1.0);
    if (held == _audioSource && held->liveEdge() - at < second)
        return _connectTo(_failover->current(), true);
    qCInfo(lcPlayer).noquote() << QStringLiteral("after the wake, going on from the pause at=") +
                                      QString::number(at);
    _recordOnFrom(_failover->current());
    return _resumeRecording();
}

QFuture<void> Playback::_stopForSleep()
{
    const int generation = ++_connectGeneration;
    ++_failoverWait;
    _failoverPending = false;
    _stopPlaybackTimers();
    _pausing = true;
    _dropStandby();
    // The sound stops and the buffered audio is let go: none of it plays after the wake.
    return _player.stop()
        .then(this,
              [this] {
                  _dropPastSegments();
                  return _disposeAudioSource();
              })
        .unwrap()
        .then(this, [this, generation](QFuture<void> done) {
            _pausing = false;
            if (_connectGeneration == generation) {
                _model._timeShift->_resetRewindToLive();
                _status = PlaybackStatus::idle;
                _model._notify();
            }
            done.waitForFinished();
        });
}

} // namespace orvo
