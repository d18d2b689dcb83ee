#pragma once

#include "audio/audio_player.h"
#include "audio/time_shift_audio_source.h"
#include "endpoints.h"
#include "metadata.h"
#include "model/current_track.h"
#include "model/listening_stats.h"
#include "model/play_history.h"
#include "model/playback.h"
#include "model/sleep_timer.h"
#include "model/song_keeping.h"
#include "model/sound_output.h"
#include "model/time_shift.h"
#include "scrobbling/scrobbling.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace orvo {

class SettingsStore;

// The one object that holds the running program's state and settings. It keeps the settings and
// the operations the screens call; each other concern is a part it owns, reached as a constant
// property: playback and failover, time shift and track marks, the current track, the play
// history, the sleep timer and the listening statistics. After each change the parts whose values
// differ from what they last announced emit their `changed`, and the model emits `changed` for
// C++ listeners.
//
// Operations return at once. Each completes after its work (settings stored, player answered,
// listeners notified); a failure also becomes an "[uncaught]" log entry, so a caller that does
// not wait, such as QML, loses nothing.
class PlayerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the application root")

    Q_PROPERTY(orvo::Playback *playback READ playback CONSTANT FINAL)
    Q_PROPERTY(orvo::TimeShift *timeShift READ timeShift CONSTANT FINAL)
    Q_PROPERTY(orvo::CurrentTrack *track READ track CONSTANT FINAL)
    Q_PROPERTY(orvo::PlayHistory *history READ history CONSTANT FINAL)
    Q_PROPERTY(orvo::SleepTimer *sleepTimer READ sleepTimer CONSTANT FINAL)
    Q_PROPERTY(orvo::ListeningStats *listeningStats READ listeningStats CONSTANT FINAL)
    Q_PROPERTY(orvo::Scrobbling *scrobbling READ scrobbling CONSTANT FINAL)
    Q_PROPERTY(orvo::SongKeeping *songKeeping READ songKeeping CONSTANT FINAL)
    Q_PROPERTY(orvo::SoundOutput *soundOutput READ soundOutput CONSTANT FINAL)
    Q_PROPERTY(double volume READ volume NOTIFY settingsChanged FINAL)
    // The volume as a whole percentage, as the title bar and the tray show it.
    Q_PROPERTY(int volumePercent READ volumePercent NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool muted READ muted NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool highQuality READ isHighQuality NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool autoPlayOnLaunch READ autoPlayOnLaunch NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool showVinyl READ showVinyl NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString languageMode READ languageMode NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString versionLabel READ versionLabelText NOTIFY settingsChanged FINAL)

public:
    // What the model is built with; the program uses the defaults, tests point it elsewhere.
    struct Config
    {
        AudioPlayer::Options audio;
        QString settingsFile; // empty: the user's settings store
        // Gives the settings store when the store is shared; empty: the model opens
        // `settingsFile` itself.
        std::function<QFuture<std::shared_ptr<SettingsStore>>()> openSettings;
        QList<RadioEndpoint> catalogue = radioOrvoEndpoints();
        // Waits before reconnecting after the 1st, 2nd, 3rd and every later failure.
        std::vector<int> failoverWaitsMs{1000, 2000, 5000, 10000};
        int stablePlaybackMs = 60000;
        int bufferTickMs = 1000;
        // Local wall-clock time in milliseconds since the epoch.
        std::function<qint64()> nowMs;
        TimeShiftAudioSource::Config source;
        RadioMetadataConfig metadata;
        int metadataPollMs = 10000;
        QString historyDatabasePath; // empty: the user's history database
        // The sleep timer's minute and its fade-out, shorter in tests.
        int sleepMinuteMs = 60000;
        int sleepFadeMs = 10000;
        // With the buffered audio played out, an upstream silent this long has failed.
        int silentUpstreamMs = 2000;
        // With the buffered audio played out (or none yet), an upstream that brought less than
        // half its bit rate over this many seconds has failed too: a trickle keeps the silence
        // short while the player starves.
        int slowUpstreamSeconds = 5;
        // Without an audio output, how often one is looked for.
        int outputProbeMs = 5000;
        // Without connectivity, the failover waits for it, but tries this often in any case.
        int offlineRetryMs = 60000;
        // A network change reconnects a stream that has been quiet for longer than this.
        int quietBeforeReconnectMs = 1000;
        ScrobblingConfig scrobbling;
    };

    // One press of a volume key: 5 % of the full scale.
    static constexpr double volumeStep = 0.05;
    // A volume (0 to 1) as a whole percentage, halves away from zero.
    static int volumePercentOf(double volume);

    explicit PlayerModel(QObject *parent = nullptr);
    explicit PlayerModel(Config config, QObject *parent = nullptr);
    // Stops the timers, lets go of the sources, the player and the stores without waiting for
    // them, and notifies nobody from then on.
    ~PlayerModel() override;

    const Config &config() const { return _config; }
    AudioPlayer *player() const { return _player.get(); }
    Playback *playback() const { return _playback.get(); }
    TimeShift *timeShift() const { return _timeShift.get(); }
    CurrentTrack *track() const { return _track.get(); }
    PlayHistory *history() const { return _history.get(); }
    SleepTimer *sleepTimer() const { return _sleepTimer.get(); }
    ListeningStats *listeningStats() const { return _listeningStats.get(); }
    Scrobbling *scrobbling() const { return _scrobbling.get(); }
    SongKeeping *songKeeping() const { return _songKeeping.get(); }
    SoundOutput *soundOutput() const { return _soundOutput.get(); }

    StreamQuality quality() const { return _quality; }
    bool isHighQuality() const { return _quality == StreamQuality::high; }
    double volume() const { return _volume; }
    int volumePercent() const { return volumePercentOf(_volume); }
    bool muted() const { return _muted; }
    bool autoPlayOnLaunch() const { return _autoPlayOnLaunch; }
    bool showVinyl() const { return _showVinyl; }
    QString languageMode() const { return _languageMode; }
    std::optional<QString> versionLabel() const { return _versionLabel; }
    QString versionLabelText() const { return _versionLabel.value_or(QString()); }
    bool isCurrentTrackLiked() const { return _track->isCurrentTrackLiked(); }

    // Completes when start-up (settings, history, version label, volume) has finished.
    QFuture<void> initialized() const { return _initDone; }

    // Playback: the one user command, and its two halves.
    Q_INVOKABLE QFuture<void> togglePlayback();
    Q_INVOKABLE QFuture<void> play();
    Q_INVOKABLE QFuture<void> pause();

    // Settings: each completes after the settings store accepted the value.
    Q_INVOKABLE QFuture<void> setVolume(double volume);
    // `steps` presses of a volume key up (or down, when negative), within 0 to 1.
    Q_INVOKABLE QFuture<void> stepVolume(int steps);
    Q_INVOKABLE QFuture<void> toggleMute();
    QFuture<void> setQuality(StreamQuality quality);
    Q_INVOKABLE QFuture<void> setHighQuality(bool high);
    Q_INVOKABLE QFuture<void> setAutoPlayOnLaunch(bool value);
    Q_INVOKABLE QFuture<void> setShowVinyl(bool value);
    Q_INVOKABLE QFuture<void> setLanguageMode(const QString &mode);

    // Rewind: one press of the step control; or a delay chosen directly (0 and following the
    // buffer: back to live).
    Q_INVOKABLE QFuture<void> cycleRewindDelay();
    Q_INVOKABLE QFuture<void> setRewindDelaySeconds(double seconds, bool followsBuffer);

    // The history: the search field's text, likes, and clearing.
    Q_INVOKABLE QFuture<void> setHistorySearchQuery(const QString &text);
    Q_INVOKABLE QFuture<void> toggleCurrentTrackLike();
    Q_INVOKABLE QFuture<void> clearHistory();

signals:
    // After every change, for C++ listeners.
    void changed();
    void settingsChanged();

private:
    friend class Playback;
    friend class TimeShift;
    friend class CurrentTrack;
    friend class PlayHistory;
    friend class SleepTimer;
    friend class Scrobbling;
    friend class SongKeeping;
    friend class SoundOutput;
    friend struct PlayerModelTestAccess;

    QFuture<void> _init();
    void _readSettings(const SettingsStore &store);
    QFuture<void> _applyPlayerVolume();
    QFuture<void> _writeFlag(const QString &key, bool value);
    QFuture<void> _writeReal(const QString &key, double value);
    QFuture<void> _writeText(const QString &key, const QString &value);
    std::optional<QString> _readGitShortHash() const;
    // Each part announces what changed, then C++ listeners hear of it.
    void _notify();

    Config _config;
    std::unique_ptr<AudioPlayer> _player;
    std::shared_ptr<SettingsStore> _settings;
    QFuture<void> _initDone;
    bool _tearingDown = false;

    StreamQuality _quality = StreamQuality::normal;
    bool _muted = false;
    double _volume = 0.7;
    bool _autoPlayOnLaunch = false;
    bool _showVinyl = true;
    QString _languageMode = QStringLiteral("system");
    std::optional<QString> _versionLabel;

    std::unique_ptr<PlayHistory> _history;
    std::unique_ptr<CurrentTrack> _track;
    std::unique_ptr<Playback> _playback;
    std::unique_ptr<TimeShift> _timeShift;
    std::unique_ptr<SleepTimer> _sleepTimer;
    std::unique_ptr<ListeningStats> _listeningStats;
    std::unique_ptr<Scrobbling> _scrobbling;
    std::unique_ptr<SongKeeping> _songKeeping;
    std::unique_ptr<SoundOutput> _soundOutput;

    using AnnouncedSettings =
        std::tuple<StreamQuality, double, bool, bool, bool, QString, std::optional<QString>>;
    AnnouncedSettings _currentSettings() const
    {
        return {_quality,   _volume,       _muted,       _autoPlayOnLaunch,
                _showVinyl, _languageMode, _versionLabel};
    }
    AnnouncedSettings _announcedSettings = _currentSettings();
};

} // namespace orvo
