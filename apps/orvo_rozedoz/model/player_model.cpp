// The model's root: its parts, start-up, settings, the operations the screens call, and the
// order in which it goes.
#include "model/player_model.h"

#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "base/version_label.h"

#include "log_categories.h"
#include <QDateTime>

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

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

int PlayerModel::volumePercentOf(double volume)
{
    if (!std::isfinite(volume))
        return 0;
    // Halves away from zero (0.125 gives 13): the tolerance absorbs the binary error of a product
    // such as 0.285 * 100 = 28.499999999999996, which stands for 28.5.
    const double percent = volume * 100.0;
    const double magnitude = std::floor(std::abs(percent) + 0.5 + 1e-9);
    return int(percent < 0 ? -magnitude : magnitude);
}

PlayerModel::PlayerModel(QObject *parent) : PlayerModel(Config{}, parent) {}

PlayerModel::PlayerModel(Config config, QObject *parent)
    : QObject(parent), _config(std::move(config)), _player(AudioPlayer::create(_config.audio))
{
    if (!_config.nowMs)
        _config.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    _history = std::make_unique<PlayHistory>(*this, _config.historyDatabasePath);
    _track = std::make_unique<CurrentTrack>(*this);
    _playback = std::make_unique<Playback>(*this);
    _timeShift = std::make_unique<TimeShift>(*this);
    _sleepTimer = std::make_unique<SleepTimer>(*this);
    _listeningStats = std::make_unique<ListeningStats>(*this);
    _scrobbling = std::make_unique<Scrobbling>(*this);
    _songKeeping = std::make_unique<SongKeeping>(*this);
    _soundOutput = std::make_unique<SoundOutput>(*this);
    // Each part announces changes from what it shows now; some of its values come from the others.
    _timeShift->_announced = _timeShift->_currentValues();
    _playback->_announced = _playback->_currentValues();
    _track->_announced = _track->_currentValues();
    _history->_announced = _history->_currentValues();
    _initDone = _init();
    catchUncaught(_initDone, this);
}

PlayerModel::~PlayerModel()
{
    _tearingDown = true;
    // Nothing here is waited for. Closing the now-playing client ends a refresh on its way at
    // once, and the rest of that refresh reaches the other parts: it closes while they all
    // stand. Then the sleep timer and playback stop their timers and let go of the sources; then
    // the player, whose teardown finishes on its own; then the history database (its worker
    // finishes what is queued).
    _track->_close();
    _songKeeping.reset();
    _scrobbling.reset();
    _soundOutput.reset();
    _sleepTimer.reset();
    _listeningStats.reset();
    _playback.reset();
    _timeShift.reset();
    _player->dispose();
    _history.reset();
    _track.reset();
}

QFuture<void> PlayerModel::_init()
{
    QFuture<std::shared_ptr<SettingsStore>> opening =
        _config.openSettings ? _config.openSettings() : SettingsStore::open(_config.settingsFile);
    return opening
        .then(this,
              [this](std::shared_ptr<SettingsStore> store) {
                  _settings = std::move(store);
                  return _history->_loadHistoryStore();
              })
        .unwrap()
        .then(this, [this] { return QtConcurrent::run([this] { return _readGitShortHash(); }); })
        .unwrap()
        .then(this,
              [this](std::optional<QString> label) {
                  _versionLabel = std::move(label);
                  _readSettings(*_settings);
                  _playback->_rebuildFailover(_settings->text(keyLastEndpointId), _quality);
                  return _applyPlayerVolume();
              })
        .unwrap()
        .then(this, [this] {
            _playback->_followPlayer();
            // What is on air: once now, once when polling starts, then every 10 s.
            catchUncaught(_track->_refreshMetadata(QStringLiteral("init")), this);
            _track->_startMetadataPolling();
            catchUncaught(_scrobbling->_start(), this);
            _notify();
            if (_autoPlayOnLaunch) {
                qCInfo(lcPlayer) << "auto play on launch enabled; starting playback";
                catchUncaught(_playback->_play(), this);
            }
        });
}

std::optional<QString> PlayerModel::_readGitShortHash() const
{
    return buildVersionLabel();
}

void PlayerModel::_readSettings(const SettingsStore &s)
{
    _quality = s.flag(keyHighQuality).value_or(false) ? StreamQuality::high : StreamQuality::normal;
    _volume = std::clamp(s.real(keyVolume).value_or(0.7), 0.0, 1.0);
    _muted = s.flag(keyMuted).value_or(false);
    _timeShift->_restore(
        std::clamp(s.real(keyRewindDelaySeconds).value_or(0.0), 0.0, maxRewindSeconds),
        s.flag(keyRewindFollowsBuffer).value_or(true));
    _timeShift->_restoreKeep(s);
    _autoPlayOnLaunch = s.flag(keyAutoPlayOnLaunch).value_or(false);
    _showVinyl = s.flag(keyShowVinyl).value_or(true);
    _languageMode = s.text(keyLanguageMode).value_or(QStringLiteral("system"));
    _songKeeping->_restore(s);
    _soundOutput->_restore(s);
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

void PlayerModel::_notify()
{
    if (_tearingDown)
        return;
    // Each part's signal only when one of its values differs from what it last announced.
    _timeShift->_announce();
    _playback->_announce();
    _track->_announce();
    const AnnouncedSettings settings = _currentSettings();
    if (std::exchange(_announcedSettings, settings) != settings)
        emit settingsChanged();
    _history->_announce();
    emit changed();
}

QFuture<void> PlayerModel::togglePlayback()
{
    return reportFailures(_playback->_togglePlayback(), this);
}

QFuture<void> PlayerModel::play()
{
    return reportFailures(_playback->_play(), this);
}

QFuture<void> PlayerModel::pause()
{
    return reportFailures(_playback->_pause(), this);
}

QFuture<void> PlayerModel::setVolume(double volume)
{
    _volume = std::clamp(volume, 0.0, 1.0);
    return reportFailures(_writeReal(keyVolume, _volume)
                              .then(this,
                                    [this] {
                                        // A muted player stays silent; the new volume applies on
                                        // unmute.
                                        return _muted ? QtFuture::makeReadyFuture()
                                                      : _player->setVolume(_volume);
                                    })
                              .unwrap()
                              .then(this, [this] { _notify(); }),
                          this);
}

QFuture<void> PlayerModel::stepVolume(int steps)
{
    return setVolume(_volume + steps * volumeStep);
}

QFuture<void> PlayerModel::toggleMute()
{
    _muted = !_muted;
    return reportFailures(_writeFlag(keyMuted, _muted)
                              .then(this, [this] { return _applyPlayerVolume(); })
                              .unwrap()
                              .then(this, [this] { _notify(); }),
                          this);
}

QFuture<void> PlayerModel::setQuality(StreamQuality quality)
{
    if (quality == _quality)
        return QtFuture::makeReadyFuture();
    _quality = quality;
    // The last played endpoint is not preferred here: the user asked for the other order.
    _playback->_rebuildFailover(std::nullopt, quality);
    return reportFailures(_writeFlag(keyHighQuality, quality == StreamQuality::high)
                              .then(this,
                                    [this] {
                                        return _playback->status() == PlaybackStatus::idle
                                                   ? QtFuture::makeReadyFuture()
                                                   : _playback->_connectTo(
                                                         _playback->currentEndpoint(), false);
                                    })
                              .unwrap()
                              .then(this, [this] { _notify(); }),
                          this);
}

QFuture<void> PlayerModel::setHighQuality(bool high)
{
    return setQuality(high ? StreamQuality::high : StreamQuality::normal);
}

QFuture<void> PlayerModel::setAutoPlayOnLaunch(bool value)
{
    _autoPlayOnLaunch = value;
    return reportFailures(_writeFlag(keyAutoPlayOnLaunch, value).then(this, [this] { _notify(); }),
                          this);
}

QFuture<void> PlayerModel::setShowVinyl(bool value)
{
    _showVinyl = value;
    return reportFailures(_writeFlag(keyShowVinyl, value).then(this, [this] { _notify(); }), this);
}

QFuture<void> PlayerModel::setLanguageMode(const QString &mode)
{
    if (mode == _languageMode)
        return QtFuture::makeReadyFuture();
    _languageMode = mode;
    return reportFailures(_writeText(keyLanguageMode, mode).then(this, [this] { _notify(); }),
                          this);
}

QFuture<void> PlayerModel::cycleRewindDelay()
{
    return reportFailures(_timeShift->_cycleRewindDelay(), this);
}

QFuture<void> PlayerModel::setRewindDelaySeconds(double seconds, bool followsBuffer)
{
    return reportFailures(_timeShift->_setRewindDelaySeconds(seconds, followsBuffer), this);
}

QFuture<void> PlayerModel::setHistorySearchQuery(const QString &text)
{
    return reportFailures(_history->_setHistorySearchQuery(text), this);
}

QFuture<void> PlayerModel::toggleCurrentTrackLike()
{
    // The song the listener hears, also behind live.
    const std::optional<QString> heard = _track->currentTrackKey();
    if (!heard || heard->isEmpty())
        return QtFuture::makeReadyFuture();
    // The services hear of a like of a song, never of the station's own breaks.
    const NowPlaying record = _track->nowPlaying();
    const bool liking = !_history->isLiked(heard);
    if (record.hasTrack())
        _scrobbling->_noteLike(record.artist(), record.title(), liking, [this, record] {
            return _track->_metadataClient->fetchRecordingId(record);
        });
    return reportFailures(_history->_toggleLike(*heard), this);
}

QFuture<void> PlayerModel::clearHistory()
{
    return reportFailures(
        _history->_clearHistory().then(this, [this] { _scrobbling->_onHistoryCleared(); }), this);
}

} // namespace orvo
