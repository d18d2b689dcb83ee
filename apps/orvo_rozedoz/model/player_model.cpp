#include "model/player_model.h"

#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "history/song_history_store.h"
#include "base/version_label.h"

#include <QDateTime>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace orvo {
namespace {
const QString keyHighQuality = QStringLiteral("highQuality");
const QString keyVolume = QStringLiteral("volume");
const QString keyMuted = QStringLiteral("muted");
const QString keyRewindDelaySeconds = QStringLiteral("rewindDelaySeconds");
const QString keyRewindFollowsBuffer = QStringLiteral("rewindFollowsBuffer");
const QString keyAutoPlayOnLaunch = QStringLiteral("autoPlayOnLaunch");
const QString keyShowVinyl = QStringLiteral("showVinyl");
const QString keyLanguageMode = QStringLiteral("languageMode");
const QString keyLastEndpointId = QStringLiteral("lastEndpointId");

constexpr double maxRewindSeconds = 60;
} // namespace

PlayerModel::PlayerModel(QObject *parent) : PlayerModel(Config{}, parent) {}

PlayerModel::PlayerModel(Config config, QObject *parent)
    : QObject(parent), _config(std::move(config)),
      _player(AudioPlayer::create(_config.audio)),
      _failover(std::make_shared<FailoverPolicy>(
          endpointOrder(std::nullopt, StreamQuality::normal, _config.catalogue))),
      _currentEndpoint(_config.catalogue.first()),
      _metadataClient(std::make_unique<RadioMetadataClient>(_config.metadata)),
      _nowPlaying(QString(), QStringLiteral("Radio ORVO"), QString()),
      _historyStore(std::make_unique<SongHistoryStore>(_config.historyDatabasePath))
{
    if (!_config.nowMs)
        _config.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    _initDone = _init();
    catchUncaught(_initDone, this);
}

PlayerModel::~PlayerModel()
{
    dispose();
}

QFuture<void> PlayerModel::_init()
{
    return SettingsStore::open(_config.settingsFile)
        .then(this,
              [this](std::shared_ptr<SettingsStore> store) {
                  _settings = std::move(store);
                  return _loadHistoryStore();
              })
        .unwrap()
        .then(this, [this] { return QtConcurrent::run([this] { return _readGitShortHash(); }); })
        .unwrap()
        .then(this,
              [this](std::optional<QString> label) {
                  _versionLabel = std::move(label);
                  _readSettings();
                  _rebuildFailover(_settings->text(keyLastEndpointId));
                  return _applyPlayerVolume();
              })
        .unwrap()
        .then(this, [this] {
            // The player's states and failures drive the playback status from here on.
            _stateSubscription = connect(_player.get(), &AudioPlayer::stateChanged, this,
                                         &PlayerModel::_handlePlayerState);
            _handlePlayerState(_player->state());
            _eventSubscription = connect(_player.get(), &AudioPlayer::playbackError, this,
                                         &PlayerModel::_handlePlaybackError);
            _advanceSubscription = connect(_player.get(), &AudioPlayer::advancedToQueued, this,
                                           &PlayerModel::_adoptQueuedSource);
            // What is on air: once now, once when polling starts, then every 10 s.
            catchUncaught(_refreshMetadata(QStringLiteral("init")), this);
            _startMetadataPolling();
            _notify();
            if (_autoPlayOnLaunch) {
                qInfo().noquote() << "[player] auto play on launch enabled; starting playback";
                catchUncaught(play(), this);
            }
        });
}

std::optional<QString> PlayerModel::_readGitShortHash() const
{
    return buildVersionLabel();
}

void PlayerModel::_readSettings()
{
    const SettingsStore &s = *_settings;
    _quality = s.flag(keyHighQuality).value_or(false) ? StreamQuality::high : StreamQuality::normal;
    _volume = std::clamp(s.real(keyVolume).value_or(0.7), 0.0, 1.0);
    _muted = s.flag(keyMuted).value_or(false);
    _rewindDelaySeconds = std::clamp(s.real(keyRewindDelaySeconds).value_or(0.0), 0.0, maxRewindSeconds);
    _rewindFollowsBuffer = s.flag(keyRewindFollowsBuffer).value_or(true);
    _autoPlayOnLaunch = s.flag(keyAutoPlayOnLaunch).value_or(false);
    _showVinyl = s.flag(keyShowVinyl).value_or(true);
    _languageMode = s.text(keyLanguageMode).value_or(QStringLiteral("system"));
}

void PlayerModel::_rebuildFailover(const std::optional<QString> &preferredId)
{
    _failover = std::make_shared<FailoverPolicy>(endpointOrder(preferredId, _quality, _config.catalogue));
    _currentEndpoint = _failover->current();
}

QFuture<void> PlayerModel::_applyPlayerVolume()
{
    return _player->setVolume(_muted ? 0.0 : _volume);
}

QFuture<void> PlayerModel::_writeFlag(const QString &key, bool value)
{
    // Before start-up has the store, changes live in memory only.
    return _settings ? _settings->setFlag(key, value) : QtFuture::makeReadyFuture();
}

QFuture<void> PlayerModel::_writeReal(const QString &key, double value)
{
    return _settings ? _settings->setReal(key, value) : QtFuture::makeReadyFuture();
}

QFuture<void> PlayerModel::_writeText(const QString &key, const QString &value)
{
    return _settings ? _settings->setText(key, value) : QtFuture::makeReadyFuture();
}

PlayerModel::AnnouncedValues PlayerModel::_currentValues() const
{
    return {{_rewindDelaySeconds, _rewindBufferSeconds, _rewindFollowsBuffer},
            {_status, _currentEndpoint},
            {nowPlaying(), coverArtUrl(), currentTrackKey(), isCurrentTrackLiked(), restartSongBlock()},
            {_quality, _volume, _muted, _autoPlayOnLaunch, _showVinyl, _languageMode, _versionLabel},
            {_historySearchQuery, _historyQueryMode, _historyTargetIndex, _historyTargetSerial, _historyLoading}};
}

void PlayerModel::_notify()
{
    if (_disposed)
        return;
    // Each group's signal only when one of its values differs from what it last announced.
    const AnnouncedValues now = _currentValues();
    const AnnouncedValues before = std::exchange(_announced, now);
    if (now.rewind != before.rewind)
        emit rewindChanged();
    if (now.playbackStatus != before.playbackStatus)
        emit playbackStatusChanged();
    if (now.nowPlaying != before.nowPlaying) {
        // Behind live the listener hears another track than the one on air: say which.
        const std::optional<QString> &heard = std::get<2>(now.nowPlaying);
        if (heard != std::get<2>(before.nowPlaying) && heard != _currentTrackKey) {
            qInfo().noquote() << QStringLiteral("[timeshift] heard track=") + heard.value_or(QStringLiteral("<none>")) +
                                     QStringLiteral(" live=") + _currentTrackKey.value_or(QStringLiteral("<none>"));
        }
        emit nowPlayingChanged();
    }
    if (now.settings != before.settings)
        emit settingsChanged();
    if (now.historyState != before.historyState)
        emit historyStateChanged();
    emit changed();
}

QFuture<void> PlayerModel::setVolume(double volume)
{
    _volume = std::clamp(volume, 0.0, 1.0);
    return _writeReal(keyVolume, _volume)
        .then(this,
              [this] {
                  // A muted player stays silent; the new volume applies on unmute.
                  return _muted ? QtFuture::makeReadyFuture() : _player->setVolume(_volume);
              })
        .unwrap()
        .then(this, [this] { _notify(); });
}

QFuture<void> PlayerModel::toggleMute()
{
    _muted = !_muted;
    return _writeFlag(keyMuted, _muted)
        .then(this, [this] { return _applyPlayerVolume(); })
        .unwrap()
        .then(this, [this] { _notify(); });
}

QFuture<void> PlayerModel::setQuality(StreamQuality quality)
{
    if (quality == _quality)
        return QtFuture::makeReadyFuture();
    _quality = quality;
    // The last played endpoint is not preferred here: the user asked for the other order.
    _rebuildFailover(std::nullopt);
    return _writeFlag(keyHighQuality, quality == StreamQuality::high)
        .then(this,
              [this] {
                  return _status == PlaybackStatus::idle ? QtFuture::makeReadyFuture()
                                                         : _connectTo(_currentEndpoint, false);
              })
        .unwrap()
        .then(this, [this] { _notify(); });
}

QFuture<void> PlayerModel::setAutoPlayOnLaunch(bool value)
{
    _autoPlayOnLaunch = value;
    return _writeFlag(keyAutoPlayOnLaunch, value).then(this, [this] { _notify(); });
}

QFuture<void> PlayerModel::setShowVinyl(bool value)
{
    _showVinyl = value;
    return _writeFlag(keyShowVinyl, value).then(this, [this] { _notify(); });
}

QFuture<void> PlayerModel::setLanguageMode(const QString &mode)
{
    if (mode == _languageMode)
        return QtFuture::makeReadyFuture();
    _languageMode = mode;
    return _writeText(keyLanguageMode, mode).then(this, [this] { _notify(); });
}

void PlayerModel::requestTogglePlayback()
{
    catchUncaught(togglePlayback(), this);
}

void PlayerModel::requestCycleRewindDelay()
{
    catchUncaught(cycleRewindDelay(), this);
}

void PlayerModel::requestReturnToLive()
{
    catchUncaught(setRewindDelaySeconds(0, true), this);
}

void PlayerModel::requestRestartCurrentSong()
{
    catchUncaught(restartCurrentSong(), this);
}

void PlayerModel::requestVolume(double volume)
{
    catchUncaught(setVolume(volume), this);
}

void PlayerModel::requestToggleMute()
{
    catchUncaught(toggleMute(), this);
}

void PlayerModel::requestHighQuality(bool high)
{
    catchUncaught(setQuality(high ? StreamQuality::high : StreamQuality::normal), this);
}

void PlayerModel::requestAutoPlayOnLaunch(bool value)
{
    catchUncaught(setAutoPlayOnLaunch(value), this);
}

void PlayerModel::requestShowVinyl(bool value)
{
    catchUncaught(setShowVinyl(value), this);
}

void PlayerModel::requestLanguageMode(const QString &mode)
{
    catchUncaught(setLanguageMode(mode), this);
}

void PlayerModel::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _stopPlaybackTimers();
    if (_metadataTimer) {
        _metadataTimer->stop();
        _metadataTimer = nullptr;
    }
    disconnect(_stateSubscription);
    disconnect(_eventSubscription);
    disconnect(_advanceSubscription);
    // Nothing here is waited for: the source, the player and the store finish on their own.
    if (auto source = std::exchange(_audioSource, nullptr))
        source->disposeSource();
    if (auto standby = std::exchange(_standbySource, nullptr))
        standby->disposeSource();
    if (_player)
        _player->dispose();
    _historyStore->close();
    _metadataClient->close();
    disconnect(this, &PlayerModel::changed, nullptr, nullptr);
}

} // namespace orvo
