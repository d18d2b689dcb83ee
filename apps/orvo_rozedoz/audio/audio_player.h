#pragma once

#include "audio/mpv_log_limiter.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct mpv_handle;
struct mpv_event;
struct mpv_event_log_message;

namespace orvo {

class TimeShiftAudioSource;

enum class ProcessingState { idle, loading, buffering, ready, completed };
QString processingStateName(ProcessingState state);

// What the player reports: whether playback is requested, and what it is doing.
struct AudioPlayerState
{
    bool playing = false;
    ProcessingState processing = ProcessingState::idle;
    friend bool operator==(const AudioPlayerState &, const AudioPlayerState &) = default;
};

// The audio player of the program: one libmpv instance, owned here. It plays a
// TimeShiftAudioSource through mpv's custom stream protocol, addressed by the source's id.
// mpv's events are drained on the UI thread (mpv only wakes us) and commands go out with mpv's
// asynchronous calls, so nothing here waits on mpv.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Tests and headless tools decode into nothing instead of opening a sound device.
        bool nullAudioOutput = false;
    };

    // Binds the audio back-end before the first player exists: mpv refuses to start unless
    // numbers are formatted the C way.
    static void initializeBackend();

    explicit AudioPlayer(QObject *parent = nullptr);
    AudioPlayer(Options options, QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Volume from 0 to 1; completes when mpv has applied it.
    QFuture<void> setVolume(double volume);
    double volume() const { return _volume; }
    // The volume mpv itself reports, from 0 to 1 (the sound server's stream volume where that
    // carries it).
    QFuture<double> queryVolume();

    // Loads the source; completes once mpv has opened it, fails when it cannot be loaded or a
    // newer load or a stop replaced it. Giving the same source again reloads it, which makes it
    // answer from its current rewind position.
    QFuture<void> setSource(std::shared_ptr<TimeShiftAudioSource> source);
    // Requests playback; completes once mpv accepted it, or at once while mpv has no audio output
    // open yet (playback then starts when it opens).
    QFuture<void> play();
    // Stops output and lets go of the source; completes once mpv has done so.
    QFuture<void> stop();
    // Lets `source` follow the current one without a break: mpv opens it once the current
    // stream has been read to its end, and plays it on in the same audio output. The player
    // then says `advancedToQueued` instead of going idle.
    QFuture<void> queueNext(std::shared_ptr<TimeShiftAudioSource> source);
    // Forgets the queued source. Callers stop or replace the source next: should the current one
    // have ended already, nothing follows it.
    void dropQueued();
    std::shared_ptr<TimeShiftAudioSource> queuedSource() const { return _next; }

    AudioPlayerState state() const { return _state; }
    std::shared_ptr<TimeShiftAudioSource> source() const { return _source; }

    // Releases mpv off the UI thread; completes when mpv is gone. Later calls fail.
    QFuture<void> dispose();
    bool isDisposed() const { return _handle == nullptr; }

signals:
    // Every change of the state.
    void stateChanged(orvo::AudioPlayerState state);
    // Playback failures (network, decoding). A source that failed lands here; one that ended
    // normally makes the player idle.
    void playbackError(const QString &error);
    // mpv started producing audio after a load or a seek.
    void audioStarted();
    // The queued source took over from the one that ended; source() is now that one.
    void advancedToQueued();

private:
    void _scheduleDrain();
    void _drainEvents();
    void _handleEvent(const mpv_event &event);
    void _onEndFile(const mpv_event &event);
    void _onLogMessage(const mpv_event_log_message &message);
    void _writeMpvLog(const QStringList &lines);
    void _setProcessing(ProcessingState processing);
    void _setPlaying(bool playing);
    void _emitState();
    void _failPendingLoad(const QString &why);
    QFuture<void> _command(const char *what, std::initializer_list<const char *> arguments);
    QFuture<void> _setFlag(const char *name, bool value);
    bool _volumeBySoundServer() const;
    QFuture<void> _setVolumeProperty(const char *name, double percent);
    void _applyVolumeRoute();
    void _sendDeferredPlay();

    using ReplyHandler = std::function<void(const mpv_event &)>;
    std::uint64_t _expectReply(ReplyHandler handler);

    mpv_handle *_handle = nullptr;
    double _volume = 1.0;
    std::uint64_t _nextRequestId = 1;
    // Replies to asynchronous requests, by the id mpv hands back; failed when mpv goes away.
    QHash<std::uint64_t, ReplyHandler> _pending;
    std::shared_ptr<std::atomic_bool> _drainQueued = std::make_shared<std::atomic_bool>(false);

    AudioPlayerState _state;
    AudioPlayerState _reported;
    std::shared_ptr<TimeShiftAudioSource> _source;
    std::shared_ptr<QPromise<void>> _load;      // the setSource waiting for mpv
    bool _loadStarted = false;                  // mpv began the file of that load
    std::int64_t _entryId = -1;                 // mpv's playlist entry of the current file
    std::shared_ptr<TimeShiftAudioSource> _next; // queued behind the current file
    bool _restarted = false;                    // playback restarted after loading
    bool _pausedForCache = false;
    QString _audioOutput;       // mpv's current audio output driver; empty while none is open
    bool _playDeferred = false; // play() waits for the output to open
    QTimer _unpauseFallback;
    MpvLogLimiter _mpvLog;
    QTimer _mpvLogWindow; // ends a window that dropped messages, so their count is written
};

} // namespace orvo

Q_DECLARE_METATYPE(orvo::AudioPlayerState)
