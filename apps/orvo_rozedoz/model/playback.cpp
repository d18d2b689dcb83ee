// Connection and playback status: playing, pausing, and following what the player reports.
#include "model/playback.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>
#include <QPromise>
#include <QUuid>

namespace orvo {
namespace {
const QString keyLastEndpointId = QStringLiteral("lastEndpointId");

// A newer connection attempt owns the player: this one ends quietly.
struct Superseded
{
};

// The QML enum is PlaybackStatus value for value.
static_assert(int(Playback::Status::Idle) == int(PlaybackStatus::idle) &&
              int(Playback::Status::Connecting) == int(PlaybackStatus::connecting) &&
              int(Playback::Status::Playing) == int(PlaybackStatus::playing) &&
              int(Playback::Status::Buffering) == int(PlaybackStatus::buffering) &&
              int(Playback::Status::Reconnecting) == int(PlaybackStatus::reconnecting));
} // namespace

Playback::Playback(PlayerModel &model)
    : QObject(&model), _model(model), _player(*model.player()),
      _failover(std::make_shared<FailoverPolicy>(
          endpointOrder(std::nullopt, StreamQuality::normal, model.config().catalogue))),
      _currentEndpoint(model.config().catalogue.first())
{
}

Playback::~Playback()
{
    _stopPlaybackTimers();
    disconnect(_stateSubscription);
    disconnect(_eventSubscription);
    disconnect(_advanceSubscription);
    disconnect(_outputSubscription);
    // Nothing here is waited for: the sources finish on their own, and nothing they say on the
    // way reaches this part any more.
    for (auto *source : {&_audioSource, &_standbySource}) {
        if (auto held = std::exchange(*source, nullptr)) {
            held->disconnect(this);
            held->disposeSource();
        }
    }
    for (PastSegment &segment : std::exchange(_pastSegments, {})) {
        segment.source->disconnect(this);
        segment.source->disposeSource();
    }
}

void Playback::_announce()
{
    const Announced now = _currentValues();
    if (std::exchange(_announced, now) != now)
        emit changed();
}

void Playback::_rebuildFailover(const std::optional<QString> &preferredId, StreamQuality quality)
{
    _failover = std::make_shared<FailoverPolicy>(
        endpointOrder(preferredId, quality, _model._config.catalogue));
    _currentEndpoint = _failover->current();
}

void Playback::_followPlayer()
{
    _stateSubscription =
        connect(&_player, &AudioPlayer::stateChanged, this, &Playback::_handlePlayerState);
    _handlePlayerState(_player.state());
    _eventSubscription =
        connect(&_player, &AudioPlayer::playbackError, this, &Playback::_handlePlaybackError);
    _advanceSubscription =
        connect(&_player, &AudioPlayer::advancedToQueued, this, &Playback::_adoptQueuedSource);
    _outputSubscription =
        connect(&_player, &AudioPlayer::audioOutputLost, this, &Playback::_enterNoAudioOutput);
}

QFuture<void> Playback::_delay(int ms)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QTimer::singleShot(ms, this, [promise] { promise->finish(); });
    return promise->future();
}

void Playback::_stopPlaybackTimers()
{
    if (_stableTimer) {
        _stableTimer->stop();
        _stableTimer->deleteLater();
        _stableTimer = nullptr;
    }
    if (_stallCheck)
        _stallCheck->stop();
    _model._timeShift->_stopBufferTicker();
}

QFuture<void> Playback::_togglePlayback()
{
    return isPlayingOrBuffering() ? _pause() : _play();
}

QFuture<void> Playback::_play()
{
    if (_recordingPaused && _audioSource)
        return _resumeRecording();
    return _connectTo(_currentEndpoint, false);
}

QFuture<void> Playback::_pause()
{
    // A connection still on its way ends quietly: neither its failure under the stop nor a
    // later step may start playback or a failover after the pause.
    ++_connectGeneration;
    _stopPlaybackTimers();
    // The listener's own pause ends the sleep timer; the timer's pause is its last step.
    SleepTimer &sleepTimer = *_model._sleepTimer;
    if (!sleepTimer._sleepPausing)
        sleepTimer._cancelSleepTimer();
    if (_outputProbe)
        _outputProbe->stop(); // the listener no longer waits for an output
    return _stopSound(_keepsRecordingOnPause());
}

QFuture<void> Playback::_stopSound(bool keep)
{
    _pausing = true;
    _dropStandby();
    if (keep) {
        _recordingPaused = true;
        _pausedSource = _audioSource;
        _pausedAt = _audioSource->liveEdge() - _audioSource->rewindOffsetBytes();
        // Playing a past segment: the paused moment is where its reader is.
        if (const auto heard = _player.source(); heard && pastSegmentOf(heard.get())) {
            _pausedSource = heard;
            _pausedAt = heard->readPosition().value_or(heard->requestBase().value_or(0));
        }
        qCInfo(lcPlayer).noquote() << QStringLiteral("pause keeps recording at=") +
                                          QString::number(*_pausedAt);
    }
    return _player.stop()
        .then(this,
              [this, keep] {
                  if (keep)
                      return QtFuture::makeReadyFuture();
                  _dropPastSegments();
                  return _disposeAudioSource();
              })
        .unwrap()
        .then(this, [this, keep](QFuture<void> done) {
            _pausing = false;
            _model._timeShift->_resetRewindToLive();
            _status = PlaybackStatus::idle;
            if (keep)
                _model._timeShift->_startBufferTicker(); // the gauge follows the recording
            else
                _model._timeShift->_marksMoved(); // nothing can be played again now
            _model._notify();
            done.waitForFinished(); // a failed stop still ends in idle, then reports
        });
}

QFuture<void> Playback::_disposeAudioSource()
{
    auto source = std::exchange(_audioSource, nullptr);
    return source ? source->disposeSource() : QtFuture::makeReadyFuture();
}

QFuture<void> Playback::_connectTo(const RadioEndpoint &endpoint, bool reconnect,
                                   std::shared_ptr<TimeShiftAudioSource> openedAhead)
{
    if (_standbySource != openedAhead)
        _dropStandby();
    _standbySource.reset();
    const int generation = ++_connectGeneration;
    qCInfo(lcPlayer).noquote() << QStringLiteral("connect generation=") +
                                      QString::number(generation) + QStringLiteral(" endpoint=") +
                                      endpoint.id() + QStringLiteral(" url=") +
                                      endpoint.url().toString();
    _stopPlaybackTimers();
    _recordingPaused = false;
    _pausedAt.reset();
    _pausedSource.reset();
    // A failover or a reconnect keeps the replaced connection's audio as a past segment.
    const RadioEndpoint previous = _currentEndpoint;
    _currentEndpoint = endpoint;
    _model._timeShift->_resetRewindToLive();
    // Before the player stops, so that its idle report is not taken for a failure.
    _status = reconnect ? PlaybackStatus::reconnecting : PlaybackStatus::connecting;
    _model._notify();

    const QString id = endpoint.id();
    QFuture<void> attempt =
        _player.stop()
            .then(this,
                  [this, reconnect, previous] {
                      if (reconnect)
                          return _retireSource(std::exchange(_audioSource, nullptr), previous);
                      _dropPastSegments();
                      return _disposeAudioSource();
                  })
            .unwrap()
            .then(this,
                  [this, generation, endpoint, openedAhead] {
                      if (_connectGeneration != generation)
                          throw Superseded{};
                      _audioSource = openedAhead ? openedAhead : _createSource(endpoint);
                      _model._timeShift->_beginTrackMarks();
                      auto source = _audioSource;
                      _watchSource(source);
                      // The player has no audio yet: a trickle is judged from the start.
                      _scheduleStallCheck(1000);
                      _currentJoinOffset = 0;
                      if (!openedAhead)
                          return _player.setSource(source);
                      // Go on where the old stream stopped: as far behind live as the new
                      // stream has run since the old one last sent a byte.
                      const qint64 behindMs = _standbyClock.elapsed() + _standbyLagMs;
                      const qint64 bytes =
                          std::min(source->bufferedBytes(),
                                   TimeShift::rewindOffsetBytes(_currentEndpoint.bitrateKbps(),
                                                                behindMs / 1000.0));
                      return source->setRewindOffsetBytes(bytes)
                          .then(this,
                                [this, source] {
                                    _currentJoinOffset = source->requestBase().value_or(0);
                                    return _player.setSource(source);
                                })
                          .unwrap();
                  })
            .unwrap()
            .then(this,
                  [this, generation, id] {
                      qCInfo(lcPlayer).noquote()
                          << QStringLiteral("setAudioSource ok endpoint=") + id;
                      if (_connectGeneration != generation)
                          throw Superseded{};
                      return _player.play();
                  })
            .unwrap()
            .then(this, [this, id] {
                qCInfo(lcPlayer).noquote() << QStringLiteral("play requested endpoint=") + id;
                _model._track->_startMetadataPolling();
            });

    return attempt
        .then(this,
              [this, generation, id](QFuture<void> done) {
                  try {
                      done.waitForFinished(); // finished already: rethrows its failure
                      return QtFuture::makeReadyFuture();
                  } catch (const Superseded &) {
                      return QtFuture::makeReadyFuture();
                  } catch (const NoAudioOutputError &error) {
                      if (_connectGeneration == generation)
                          _enterNoAudioOutput(QString::fromStdString(error.what()));
                      return QtFuture::makeReadyFuture();
                  } catch (...) {
                      const QString error = describeException(std::current_exception());
                      qCInfo(lcPlayer).noquote() << QStringLiteral("connect failed endpoint=") +
                                                        id + QStringLiteral(": ") + error;
                      // A newer connection has let go of this one's source already, and the
                      // source now held is its own.
                      if (_connectGeneration != generation)
                          return QtFuture::makeReadyFuture();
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

void Playback::_handlePlayerState(const AudioPlayerState &state)
{
    qCInfo(lcPlayer).noquote() << QStringLiteral("state playing=") +
                                      (state.playing ? u"true"_qs : u"false"_qs) +
                                      QStringLiteral(" processing=") +
                                      processingStateName(state.processing) +
                                      QStringLiteral(" appStatus=") + playbackStatusText(_status) +
                                      QStringLiteral(" endpoint=") + _currentEndpoint.id();
    switch (state.processing) {
    case ProcessingState::loading:
    case ProcessingState::buffering:
        if (_status == PlaybackStatus::playing) {
            _status = PlaybackStatus::buffering;
            _model._notify();
            _checkStall();
        }
        return;
    case ProcessingState::ready:
        if (!state.playing)
            return;
        _onPlaybackReady();
        return;
    case ProcessingState::idle:
        if (isPlayingOrBuffering() && !_pausing)
            catchUncaught(_failoverAfterError(QStringLiteral("stream became idle")), this);
        return;
    case ProcessingState::completed:
        return;
    }
}

void Playback::_onPlaybackReady()
{
    _leaveNoAudioOutput();
    _status = PlaybackStatus::playing;
    _model._timeShift->_startBufferTicker();
    _model._writeText(keyLastEndpointId, _currentEndpoint.id()); // not waited for; failure ignored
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
    _stableTimer->start(_model._config.stablePlaybackMs);
    _model._notify();
}

void Playback::_watchSource(const std::shared_ptr<TimeShiftAudioSource> &source)
{
    const TimeShiftAudioSource *current = source.get(); // no owner: the source holds this
    connect(current, &TimeShiftAudioSource::upstreamFinished, this, [this, current] {
        if (current == _audioSource.get() && !current->isPastSegment() &&
            (_recordingPaused || (_playsPastSegment() && !_pausing)))
            _failoverWhileRecording(_audioSource);
        else if (current == _audioSource.get() && _status == PlaybackStatus::playing && !_pausing)
            _openStandby(QStringLiteral("upstream ended"));
    });
    connect(current, &TimeShiftAudioSource::diskBufferFailed, _model._timeShift.get(),
            &TimeShift::_onDiskBufferFailed);
    connect(current, &TimeShiftAudioSource::upstreamQuiet, this, [this, current] {
        // While a past segment plays, nothing heard depends on it yet: its stall time decides.
        if (current == _audioSource.get() && _status == PlaybackStatus::playing && !_pausing &&
            !_playsPastSegment())
            _openStandby(
                QStringLiteral("upstream silent for %1 ms").arg(current->msSinceLastByte()));
    });
}

std::shared_ptr<TimeShiftAudioSource> Playback::_createSource(const RadioEndpoint &endpoint) const
{
    TimeShiftAudioSource::Config config = _model._config.source;
    config.bitrateKbps = endpoint.bitrateKbps();
    // Each connection's audio is a segment of its own on disk: rate and codec may differ.
    config.diskKeepSeconds = _model._timeShift->diskKeepSeconds();
    if (config.disk.folder.isEmpty())
        config.disk.folder = DiskBufferStore::runFolder();
    config.disk.folder += u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return TimeShiftAudioSource::create(endpoint.url(), config);
}

} // namespace orvo
