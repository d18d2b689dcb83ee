#pragma once

#include "audio/audio_player.h"
#include "audio/time_shift_audio_source.h"
#include "endpoints.h"
#include "failover.h"
#include "model/past_segment.h"
#include "model/playback_status.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>
#include <optional>
#include <tuple>

namespace orvo {

class PlayerModel;

// Playback and failover: the connection to one endpoint at a time, the status it is in, and the
// move to the next endpoint when a stream fails, opened ahead while buffered audio still plays.
class Playback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    Q_PROPERTY(orvo::Playback::Status status READ uiStatus NOTIFY changed FINAL)
    Q_PROPERTY(bool playingOrBuffering READ isPlayingOrBuffering NOTIFY changed FINAL)
    // Whether the play/pause button and its key take a toggle: not while a connection is made.
    Q_PROPERTY(bool playToggleAvailable READ isPlayToggleAvailable NOTIFY changed FINAL)
    Q_PROPERTY(orvo::RadioEndpoint currentEndpoint READ currentEndpoint NOTIFY changed FINAL)
    // No audio output could be opened: the player waits for one instead of failing over.
    Q_PROPERTY(bool noAudioOutput READ hasNoAudioOutput NOTIFY changed FINAL)

public:
    // PlaybackStatus as QML compares it: the same values, named with the capital QML needs.
    enum class Status
    {
        Idle,
        Connecting,
        Playing,
        Buffering,
        Reconnecting
    };
    Q_ENUM(Status)

    explicit Playback(PlayerModel &model);
    // Stops the timers and lets go of the sources without waiting for them.
    ~Playback() override;

    PlaybackStatus status() const { return _status; }
    Status uiStatus() const { return static_cast<Status>(_status); }
    RadioEndpoint currentEndpoint() const { return _currentEndpoint; }
    const FailoverPolicy &failover() const { return *_failover; }
    const std::shared_ptr<TimeShiftAudioSource> &audioSource() const { return _audioSource; }
    const std::shared_ptr<TimeShiftAudioSource> &standbySource() const { return _standbySource; }
    bool isPlayingOrBuffering() const
    {
        return _status == PlaybackStatus::playing || _status == PlaybackStatus::buffering;
    }
    bool isPlayToggleAvailable() const
    {
        return _status != PlaybackStatus::connecting && _status != PlaybackStatus::reconnecting;
    }

    bool hasNoAudioOutput() const { return _noAudioOutput; }
    // With a disk buffer, the connections that failovers and reconnects replaced, oldest first.
    const std::deque<PastSegment> &pastSegments() const { return _pastSegments; }
    // The past segment holding `source`; none for the current connection or a dropped one.
    const PastSegment *pastSegmentOf(const TimeShiftAudioSource *source) const;

    // What the machine reports, through the application root: going to sleep (true) and waking
    // (false), which completes once the sound has stopped for the sleep; whether the network
    // reaches the internet; a new primary connection.
    QFuture<void> onSleepChanged(bool sleeping);
    void onConnectivityChanged(bool online);
    void onPrimaryConnectionChanged();

signals:
    void changed();

private:
    friend class PlayerModel;
    friend class SleepTimer; // its last step is a pause
    friend class TimeShift;  // a delay chosen while paused replaces the paused moment
    friend struct PlayerModelTestAccess;

    // The one user command, and its two halves.
    QFuture<void> _togglePlayback();
    QFuture<void> _play();
    QFuture<void> _pause();
    // The sound stops; with `keep`, the connection goes on recording and the playhead is held.
    QFuture<void> _stopSound(bool keep);
    // A new try order for `quality`, with `preferredId` first when it names an endpoint; the
    // current endpoint becomes its first.
    void _rebuildFailover(const std::optional<QString> &preferredId, StreamQuality quality);
    // From now on the player's states and failures drive the status.
    void _followPlayer();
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
    QFuture<void> _delay(int ms);
    // No audio output: no failover; the output is probed on a slow timer until one opens.
    void _enterNoAudioOutput(const QString &error);
    void _probeAudioOutput();
    void _leaveNoAudioOutput();
    // A stream quiet for a while is given up for a new connection now, also during a failover
    // wait, instead of waiting for the stall rule.
    void _reconnectIfQuiet(const QString &why);
    QFuture<void> _stopForSleep();
    // The listener's choice, with a disk buffer: sleep holds the playhead as a pause does, and
    // the wake goes on from it through a new connection.
    bool _goesOnAfterSleep() const;
    QFuture<void> _goOnAfterWake();
    // With a disk buffer, a pause stops the sound and keeps the connection recording; play goes
    // on from the paused moment.
    bool _keepsRecordingOnPause() const;
    QFuture<void> _resumeRecording();
    // Past segments: a replaced connection kept (or disposed without a disk buffer), all of them
    // dropped, and all of them held within the one disk bound, oldest audio first.
    QFuture<void> _retireSource(std::shared_ptr<TimeShiftAudioSource> old,
                                const RadioEndpoint &endpoint);
    void _dropPastSegments();
    void _boundPastSegments();
    // Behind live in a past segment: the current connection only records meanwhile.
    bool _playsPastSegment() const;
    // The upstream ended while it only recorded: the next endpoint records on, the old
    // connection kept as a past segment, and the sound, if any, goes on undisturbed.
    void _failoverWhileRecording(const std::shared_ptr<TimeShiftAudioSource> &failed);
    // `endpoint` records on in a new connection, the current one kept as a past segment.
    void _recordOnFrom(const RadioEndpoint &endpoint);
    // Plays a past segment from `offset`, each later segment queued to follow it.
    QFuture<void> _playSegmentFrom(std::shared_ptr<TimeShiftAudioSource> segment, qint64 offset);
    void _queueFollowing(const std::shared_ptr<TimeShiftAudioSource> &segment);
    void _onSegmentAdvanced();

    using Announced = std::tuple<PlaybackStatus, RadioEndpoint, bool>;
    Announced _currentValues() const { return {_status, _currentEndpoint, _noAudioOutput}; }
    void _announce();

    PlayerModel &_model;
    AudioPlayer &_player;
    PlaybackStatus _status = PlaybackStatus::idle;
    std::shared_ptr<FailoverPolicy> _failover;
    RadioEndpoint _currentEndpoint;
    std::shared_ptr<TimeShiftAudioSource> _audioSource;
    std::shared_ptr<TimeShiftAudioSource> _standbySource;
    RadioEndpoint _standbyEndpoint;
    QElapsedTimer _standbyClock;
    qint64 _standbyLagMs = 0; // how long the upstream had been silent when the standby opened
    QTimer *_stallCheck = nullptr;
    QTimer *_stableTimer = nullptr;
    QMetaObject::Connection _stateSubscription;
    QMetaObject::Connection _eventSubscription;
    QMetaObject::Connection _advanceSubscription;
    int _connectGeneration = 0;
    bool _failoverPending = false;
    bool _pausing = false; // the player's idle during a pause is no failure
    int _failoverWait = 0; // the failover wait in force; a reconnection at once ends it
    bool _noAudioOutput = false;
    QTimer *_outputProbe = nullptr;
    QMetaObject::Connection _outputSubscription;
    bool _offline = false;         // the network manager reports no connectivity
    bool _resumeAfterWake = false; // playing when the machine went to sleep
    bool _recordingPaused = false;   // paused, the source kept recording
    std::optional<qint64> _pausedAt; // where play goes on; none: at live
    std::shared_ptr<TimeShiftAudioSource> _pausedSource; // the segment _pausedAt is in
    std::deque<PastSegment> _pastSegments;
    qint64 _currentJoinOffset = 0; // where the current connection's audio follows the last segment
    Announced _announced;
};

} // namespace orvo
