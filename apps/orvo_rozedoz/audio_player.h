#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct mpv_handle;
struct mpv_event;

namespace orvo {

// The audio player of the program: one libmpv instance, owned here. mpv's events are drained on
// the UI thread (mpv only wakes us) and commands go out with mpv's asynchronous calls, so no
// call here waits on mpv.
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
    // The volume mpv itself reports, from 0 to 1.
    QFuture<double> queryVolume();

    // Releases mpv off the UI thread; completes when mpv is gone. Later calls fail.
    QFuture<void> dispose();
    bool isDisposed() const { return _handle == nullptr; }

private:
    void _scheduleDrain();
    void _drainEvents();
    void _handleEvent(const mpv_event &event);
    using ReplyHandler = std::function<void(const mpv_event &)>;
    std::uint64_t _expectReply(ReplyHandler handler);

    mpv_handle *_handle = nullptr;
    double _volume = 1.0;
    std::uint64_t _nextRequestId = 1;
    // Replies to asynchronous requests, by the id mpv hands back; failed when mpv goes away.
    QHash<std::uint64_t, ReplyHandler> _pending;
    std::shared_ptr<std::atomic_bool> _drainQueued = std::make_shared<std::atomic_bool>(false);
};

} // namespace orvo
