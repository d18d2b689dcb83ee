#pragma once

#include "audio/audio_player.h"
#include "audio/engine_log_limiter.h"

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

// The libmpv engine: one mpv instance, owned here. It plays a TimeShiftAudioSource through mpv's
// custom stream protocol, addressed by the source's id. mpv's events are drained on the UI thread
// (mpv only wakes us) and commands go out with mpv's asynchronous calls, so nothing here waits on
// mpv.
class MpvAudioPlayer final : public AudioPlayer
{
    Q_OBJECT
public:
    explicit MpvAudioPlayer(Options options, QObject *parent = nullptr);
    ~MpvAudioPlayer() override;

    QFuture<void> setVolume(double volume) override;
    QFuture<double> queryVolume() override;
    QFuture<void> setSource(std::shared_ptr<TimeShiftAudioSource> source) override;
    // Completes once mpv accepted it, or at once while mpv has no audio output open yet
    // (playback then starts when it opens).
    QFuture<void> play() override;
    QFuture<void> stop() override;
    // mpv opens the queued source once the current stream has been read to its end, and plays it
    // on in the same audio output.
    QFuture<void> queueNext(std::shared_ptr<TimeShiftAudioSource> source) override;
    void dropQueued() override;
    QFuture<void> dispose() override;
    bool isDisposed() const override { return _handle == nullptr; }

private:
    void _scheduleDrain();
    void _drainEvents();
    void _handleEvent(const mpv_event &event);
    void _onEndFile(const mpv_event &event);
    void _onLogMessage(const mpv_event_log_message &message);
    void _writeMpvLog(const QStringList &lines);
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
    std::uint64_t _nextRequestId = 1;
    // Replies to asynchronous requests, by the id mpv hands back; failed when mpv goes away.
    QHash<std::uint64_t, ReplyHandler> _pending;
    std::shared_ptr<std::atomic_bool> _drainQueued = std::make_shared<std::atomic_bool>(false);

    std::shared_ptr<QPromise<void>> _load;      // the setSource waiting for mpv
    bool _loadStarted = false;                  // mpv began the file of that load
    std::int64_t _entryId = -1;                 // mpv's playlist entry of the current file
    bool _restarted = false;                    // playback restarted after loading
    bool _pausedForCache = false;
    QString _audioOutput;       // mpv's current audio output driver; empty while none is open
    bool _playDeferred = false; // play() waits for the output to open
    QTimer _unpauseFallback;
    EngineLogLimiter _mpvLog;
    QTimer _mpvLogWindow; // ends a window that dropped messages, so their count is written
};

} // namespace orvo
