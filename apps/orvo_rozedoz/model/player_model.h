#pragma once

#include "audio/audio_player.h"
#include "base/async_lock.h"
#include "endpoints.h"
#include "failover.h"
#include "history/history_jump_query.h"
#include "history/history_list_model.h"
#include "metadata.h"
#include "history/now_playing_history_entry.h"
#include "model/playback_status.h"
#include "audio/time_shift_audio_source.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QDeadlineTimer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QElapsedTimer>
#include <QSet>

#include <functional>
#include <vector>

#include <memory>
#include <optional>
#include <tuple>

namespace orvo {

class SettingsStore;
class SongHistoryStore;
struct SongHistoryRecord;

namespace detail {
// Whether a stream's own title (ICY StreamTitle) announces what a now-playing report names: a
// song when it holds the song's whole title, a station break only when it says just that.
bool streamTitleNames(const QString &streamTitle, const NowPlaying &record);
} // namespace detail

// The one object that holds the running program's state and settings. Screens read its
// properties and call its operations without waiting; after each change it emits `changed`, and
// the notify signals of the property groups whose values differ from what they last announced.
class PlayerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the application root")

    // Notify signals by how often their values change, so that the 1 s buffer tick re-evaluates
    // only the bindings that show the buffer.
    Q_PROPERTY(double rewindDelaySeconds READ rewindDelaySeconds NOTIFY rewindChanged FINAL)
    Q_PROPERTY(double rewindBufferSeconds READ rewindBufferSeconds NOTIFY rewindChanged FINAL)
    Q_PROPERTY(bool rewindFollowsBuffer READ rewindFollowsBuffer NOTIFY rewindChanged FINAL)
    Q_PROPERTY(QString statusName READ statusName NOTIFY playbackStatusChanged FINAL)
    Q_PROPERTY(bool playingOrBuffering READ isPlayingOrBuffering NOTIFY playbackStatusChanged FINAL)
    // Whether the play/pause button and its key take a toggle: not while a connection is made.
    Q_PROPERTY(bool playToggleAvailable READ isPlayToggleAvailable NOTIFY playbackStatusChanged FINAL)
    Q_PROPERTY(orvo::RadioEndpoint currentEndpoint READ currentEndpoint NOTIFY playbackStatusChanged FINAL)
    Q_PROPERTY(orvo::NowPlaying nowPlaying READ nowPlaying NOTIFY nowPlayingChanged FINAL)
    Q_PROPERTY(QUrl coverArtUrl READ coverArtUrlOrEmpty NOTIFY nowPlayingChanged FINAL)
    Q_PROPERTY(QString currentTrackKey READ currentTrackKeyText NOTIFY nowPlayingChanged FINAL)
    Q_PROPERTY(bool currentTrackLiked READ isCurrentTrackLiked NOTIFY nowPlayingChanged FINAL)
    // Why "Restart this song" cannot go back to the start of the song heard: empty when it can;
    // else "idle", "noSong", "startUnknown" or "startGone".
    Q_PROPERTY(QString restartSongBlock READ restartSongBlock NOTIFY nowPlayingChanged FINAL)
    Q_PROPERTY(double volume READ volume NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool muted READ muted NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool highQuality READ isHighQuality NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool autoPlayOnLaunch READ autoPlayOnLaunch NOTIFY settingsChanged FINAL)
    Q_PROPERTY(bool showVinyl READ showVinyl NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString languageMode READ languageMode NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString versionLabel READ versionLabelText NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString historySearchQuery READ historySearchQuery NOTIFY historyStateChanged FINAL)
    Q_PROPERTY(QString historyQueryMode READ historyQueryModeText NOTIFY historyStateChanged FINAL)
    Q_PROPERTY(int historyTargetIndex READ historyTargetIndexOrNone NOTIFY historyStateChanged FINAL)
    // The sleep timer: the minutes chosen (0: off), and the whole minutes still to go.
    Q_PROPERTY(int sleepTimerMinutes READ sleepTimerMinutes NOTIFY sleepTimerChanged FINAL)
    Q_PROPERTY(int sleepTimerRemainingMinutes READ sleepTimerRemainingMinutes NOTIFY sleepTimerChanged FINAL)
    // Counts the jumps: it grows when a newly typed query finds its target, and stays when the
    // same query is only loaded again (a new play, a like), so screens scroll once per jump.
    Q_PROPERTY(int historyTargetSerial READ historyTargetSerial NOTIFY historyStateChanged FINAL)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY historyStateChanged FINAL)
    // The last history export asked for: "idle" (none yet), "running", "saved" or "failed", and
    // the number of plays it saved.
    Q_PROPERTY(QString historyExportState READ historyExportState NOTIFY historyExportChanged FINAL)
    Q_PROPERTY(int historyExportCount READ historyExportCount NOTIFY historyExportChanged FINAL)
    // The rows of the history list; it announces its own inserts, removals and changes.
    Q_PROPERTY(orvo::HistoryListModel *history READ history CONSTANT FINAL)

public:
    // What the model is built with; the program uses the defaults, tests point it elsewhere.
    struct Config
    {
        AudioPlayer::Options audio;
        QString settingsFile; // empty: the user's settings store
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
    };

    explicit PlayerModel(QObject *parent = nullptr);
    explicit PlayerModel(Config config, QObject *parent = nullptr);
    ~PlayerModel() override;

    PlaybackStatus status() const { return _status; }
    QString statusName() const { return playbackStatusName(_status); }
    StreamQuality quality() const { return _quality; }
    bool isHighQuality() const { return _quality == StreamQuality::high; }
    RadioEndpoint currentEndpoint() const { return _currentEndpoint; }
    const FailoverPolicy &failover() const { return *_failover; }
    bool isPlayingOrBuffering() const
    {
        return _status == PlaybackStatus::playing || _status == PlaybackStatus::buffering;
    }
    bool isPlayToggleAvailable() const
    {
        return _status != PlaybackStatus::connecting && _status != PlaybackStatus::reconnecting;
    }
    std::shared_ptr<TimeShiftAudioSource> audioSource() const { return _audioSource; }
    double volume() const { return _volume; }
    bool muted() const { return _muted; }
    double rewindDelaySeconds() const { return _rewindDelaySeconds; }
    double rewindBufferSeconds() const { return _rewindBufferSeconds; }
    bool rewindFollowsBuffer() const { return _rewindFollowsBuffer; }
    bool autoPlayOnLaunch() const { return _autoPlayOnLaunch; }
    bool showVinyl() const { return _showVinyl; }
    QString languageMode() const { return _languageMode; }
    std::optional<QString> versionLabel() const { return _versionLabel; }
    QString versionLabelText() const { return _versionLabel.value_or(QString()); }
    AudioPlayer *player() const { return _player.get(); }

    // The track the listener hears: behind live, the one at the playhead; else the one on air.
    const NowPlaying &nowPlaying() const;
    const std::optional<QUrl> &coverArtUrl() const;
    QUrl coverArtUrlOrEmpty() const { return coverArtUrl().value_or(QUrl()); }
    const std::optional<QString> &currentTrackKey() const;
    QString currentTrackKeyText() const { return currentTrackKey().value_or(QString()); }
    // The track on air now, whatever the listener hears.
    const NowPlaying &liveNowPlaying() const { return _nowPlaying; }
    QString restartSongBlock() const;
    HistoryListModel *history() const { return _history; }
    const QList<NowPlayingHistoryEntry> &historyEntries() const { return _history->entries(); }
    const QSet<QString> &likedTrackKeys() const { return _likedTrackKeys; }
    const QString &historySearchQuery() const { return _historySearchQuery; }
    HistoryQueryMode historyQueryMode() const { return _historyQueryMode; }
    QString historyQueryModeText() const { return historyQueryModeName(_historyQueryMode); }
    std::optional<qsizetype> historyTargetIndex() const { return _historyTargetIndex; }
    int historyTargetIndexOrNone() const { return _historyTargetIndex ? int(*_historyTargetIndex) : -1; }
    int historyTargetSerial() const { return _historyTargetSerial; }
    bool historyLoading() const { return _historyLoading; }
    bool isCurrentTrackLiked() const;
    SongHistoryStore &historyStore() const { return *_historyStore; }

    // The history: likes, clearing, and the search field's text.
    QFuture<void> toggleCurrentTrackLike();
    QFuture<void> clearHistory();
    QFuture<void> setHistorySearchQuery(const QString &text);
    Q_INVOKABLE void requestToggleCurrentTrackLike();
    Q_INVOKABLE void requestClearHistory();
    Q_INVOKABLE void requestHistorySearchQuery(const QString &text);

    // Saves the plays to `filePath` as "csv" or "json": all of them, or, when `onlySearchResults`
    // and the list shows a text search, every play that search matches. Completes when the file
    // is written or the export failed; historyExportState and historyExportCount tell which,
    // and a log line says why it failed.
    QFuture<void> exportHistory(const QString &filePath, const QString &format, bool onlySearchResults);
    // The same for a file chosen in a dialog: a local file's address (or a plain path).
    Q_INVOKABLE void requestHistoryExport(const QUrl &file, const QString &format, bool onlySearchResults);
    // Where an export goes unless the listener chooses otherwise: "orvo-history-<today>.<format>"
    // in the documents folder, or the home folder when there is none.
    Q_INVOKABLE QUrl suggestedHistoryExportFile(const QString &format) const;
    const QString &historyExportState() const { return _historyExportState; }
    int historyExportCount() const { return _historyExportCount; }

    // Artist, U+0000, title: the key by which the whole program knows a track.
    static QString coverTrackKey(const NowPlaying &record);

    // Completes when start-up (settings, history, version label, volume) has finished.
    QFuture<void> initialized() const { return _initDone; }

    // Setters: each completes after the settings store accepted the value and the listeners
    // were notified. The QML-facing forms below start them and log any failure.
    QFuture<void> setVolume(double volume);
    QFuture<void> toggleMute();
    QFuture<void> setQuality(StreamQuality quality);
    QFuture<void> setAutoPlayOnLaunch(bool value);
    QFuture<void> setShowVinyl(bool value);
    QFuture<void> setLanguageMode(const QString &mode);

    // Playback: the one user command, and its two halves.
    QFuture<void> togglePlayback();
    QFuture<void> play();
    QFuture<void> pause();

    // Bytes behind live for a delay at a nominal bit rate, rounded half away from zero.
    static qint64 rewindOffsetBytes(int bitrateKbps, double seconds);

    // Rewind: one press of the step control; or a delay chosen directly.
    QFuture<void> cycleRewindDelay();
    QFuture<void> setRewindDelaySeconds(double seconds, bool followsBuffer);

    Q_INVOKABLE void requestTogglePlayback();
    Q_INVOKABLE void requestCycleRewindDelay();
    Q_INVOKABLE void requestReturnToLive();
    // Sets the delay to the start of the song heard, while that start is buffered.
    QFuture<void> restartCurrentSong();
    Q_INVOKABLE void requestRestartCurrentSong();

    // Sleep timer: after `minutes` the sound fades out, playback pauses, and the volume is back
    // for the next play. 0 turns it off; a pause by the listener cancels it.
    int sleepTimerMinutes() const { return _sleepMinutes; }
    int sleepTimerRemainingMinutes() const;
    Q_INVOKABLE void setSleepTimer(int minutes);
    Q_INVOKABLE void requestVolume(double volume);
    Q_INVOKABLE void requestToggleMute();
    Q_INVOKABLE void requestHighQuality(bool high);
    Q_INVOKABLE void requestAutoPlayOnLaunch(bool value);
    Q_INVOKABLE void requestShowVinyl(bool value);
    Q_INVOKABLE void requestLanguageMode(const QString &mode);

    // Stops timers and subscriptions, releases the player and the stores without waiting,
    // and drops every listener. The model is not used afterwards.
    void dispose();

signals:
    // After every change, for C++ listeners.
    void changed();
    void rewindChanged();
    void playbackStatusChanged();
    void nowPlayingChanged();
    void settingsChanged();
    void historyStateChanged();
    void sleepTimerChanged();
    void historyExportChanged();

private:
    friend struct PlayerModelTestAccess; // tests drive refreshes without waiting for the timer

    QFuture<void> _init();
    void _readSettings();
    void _rebuildFailover(const std::optional<QString> &preferredId);
    QFuture<void> _applyPlayerVolume();
    QFuture<void> _writeFlag(const QString &key, bool value);
    QFuture<void> _writeReal(const QString &key, double value);
    QFuture<void> _writeText(const QString &key, const QString &value);
    std::optional<QString> _readGitShortHash() const;
    void _notify();

    // Connection, status and failover.
    QFuture<void> _connectTo(const RadioEndpoint &endpoint, bool reconnect,
                             std::shared_ptr<TimeShiftAudioSource> openedAhead = nullptr);
    // Failing over before the silence: the next endpoint opens while buffered audio still
    // plays, and takes over when it runs out.
    void _openStandby(const QString &why);
    void _queueStandby(const std::shared_ptr<TimeShiftAudioSource> &standby);
    void _adoptQueuedSource();
    void _dropStandby();
    void _watchSource(const std::shared_ptr<TimeShiftAudioSource> &source);
    void _onPlaybackReady();
    void _checkStall();
    void _scheduleStallCheck(qint64 ms);
    std::shared_ptr<TimeShiftAudioSource> _createSource(const RadioEndpoint &endpoint) const;
    void _handlePlayerState(const AudioPlayerState &state);
    void _handlePlaybackError(const QString &error);
    QFuture<void> _failoverAfterError(const QString &error);
    QFuture<void> _disposeAudioSource();
    void _stopPlaybackTimers();
    void _sleepTimerExpired();
    void _sleepFadeStep();
    void _cancelSleepTimer();
    void _resetRewindToLive();
    QFuture<void> _delay(int ms);

    // Now-playing polling.
    void _startMetadataPolling();
    QFuture<void> _refreshMetadata(const QString &trigger);
    QFuture<void> _runRefresh(const QString &trigger);
    void _logMetadata(const NowPlaying &record) const;

    // History recording, list and likes.
    QFuture<void> _loadHistoryStore();
    QFuture<void> _updateHistory(const NowPlaying &record, const std::optional<QUrl> &cover,
                                 const QString &trackKey);
    static QString _normalizedTrackKey(const NowPlaying &record);
    static NowPlayingHistoryEntry _historyEntryFromRecord(const SongHistoryRecord &record);
    QFuture<void> _refreshHistoryList();

    // Rewind delay.
    qint64 _rewindOffsetBytesFor(const RadioEndpoint &endpoint) const;
    void _updateRewindBufferSeconds();

    // Where in the buffered audio each track begins, for the source of `_marksSource`.
    struct TrackMark
    {
        qint64 offset = 0;
        NowPlaying record;
        std::optional<QUrl> cover;
        std::optional<QString> key;
        bool startKnown = false; // false: the track was already on when the source opened
        bool exact = false;      // from the stream's own title change
    };
    void _beginTrackMarks();
    void _noteTrackOnAir();
    void _onStreamTitle(qint64 offset, const QString &title);
    void _trimTrackMarks();
    const TrackMark *_heardMark() const;
    const TrackMark *_restartMark() const;
    void _notifyIfHeardChanged();

    Config _config;
    std::unique_ptr<AudioPlayer> _player;
    std::shared_ptr<SettingsStore> _settings;
    QFuture<void> _initDone;
    bool _disposed = false;

    PlaybackStatus _status = PlaybackStatus::idle;
    StreamQuality _quality = StreamQuality::normal;
    std::shared_ptr<FailoverPolicy> _failover;
    RadioEndpoint _currentEndpoint;
    bool _muted = false;
    double _volume = 0.7;
    double _rewindDelaySeconds = 0;
    double _rewindBufferSeconds = 0;
    bool _rewindFollowsBuffer = true;
    bool _autoPlayOnLaunch = false;
    bool _showVinyl = true;
    QString _languageMode = QStringLiteral("system");
    std::optional<QString> _versionLabel;

    std::shared_ptr<TimeShiftAudioSource> _audioSource;
    const TimeShiftAudioSource *_marksSource = nullptr;
    std::shared_ptr<TimeShiftAudioSource> _standbySource;
    RadioEndpoint _standbyEndpoint;
    QElapsedTimer _standbyClock;
    qint64 _standbyLagMs = 0; // how long the upstream had been silent when the standby opened
    QTimer *_stallCheck = nullptr;
    std::vector<TrackMark> _trackMarks;
    bool _trackOnAirKnown = false; // a refresh has reported what is on air
    QTimer *_stableTimer = nullptr;
    int _sleepMinutes = 0;
    QDeadlineTimer _sleepDeadline;
    QTimer *_sleepTimer = nullptr;  // the end
    QTimer *_sleepTicker = nullptr; // each minute, for the minutes left
    QTimer *_sleepFade = nullptr;   // the steps of the fade-out
    QElapsedTimer _sleepFadeClock;
    bool _sleepPausing = false;
    QTimer *_bufferTicker = nullptr;
    std::optional<qint64> _playingSince;
    QMetaObject::Connection _stateSubscription;
    QMetaObject::Connection _eventSubscription;
    QMetaObject::Connection _advanceSubscription;
    int _connectGeneration = 0;

    std::unique_ptr<RadioMetadataClient> _metadataClient;
    QTimer *_metadataTimer = nullptr;
    QElapsedTimer _metadataClock;
    qint64 _lastTick = 0;
    bool _metadataPollingActive = false;
    AsyncLock _refreshLock; // refreshes run one at a time
    NowPlaying _nowPlaying;
    std::optional<QUrl> _coverArtUrl;
    std::optional<QString> _currentTrackKey;
    std::optional<QString> _coverResolvedTrackKey;
    int _coverLookupAttempts = 0;

    std::unique_ptr<SongHistoryStore> _historyStore;
    HistoryListModel *_history = new HistoryListModel(this);
    QSet<QString> _likedTrackKeys;
    QString _historySearchQuery;
    HistoryQueryMode _historyQueryMode = HistoryQueryMode::recent;
    std::optional<qsizetype> _historyTargetIndex;
    int _historyTargetSerial = 0;
    // The query, as typed, whose load found the current target.
    std::optional<QString> _historyTargetQuery;
    bool _historyLoading = false;
    int _historyRequestGeneration = 0;
    QString _historyExportState = QStringLiteral("idle");
    int _historyExportCount = 0;
    int _historyExportSerial = 0; // the newest export owns the state
    std::optional<qint64> _lastRecordedEntryId;
    std::optional<QString> _lastRecordedTrackKey;
    bool _failoverPending = false;
    bool _pausing = false; // the player's idle during a pause is no failure

    // The values each notify signal last announced. Declared after every field it reads, so
    // that it starts from the model's initial values.
    struct AnnouncedValues
    {
        std::tuple<double, double, bool> rewind;
        std::tuple<PlaybackStatus, RadioEndpoint> playbackStatus;
        std::tuple<NowPlaying, std::optional<QUrl>, std::optional<QString>, bool, QString> nowPlaying;
        std::tuple<StreamQuality, double, bool, bool, bool, QString, std::optional<QString>> settings;
        std::tuple<QString, HistoryQueryMode, std::optional<qsizetype>, int, bool> historyState;
    };
    AnnouncedValues _currentValues() const;
    AnnouncedValues _announced = _currentValues();
};

} // namespace orvo
