/*
 * Wraps an mpv client handle as a Qt object whose asynchronous volume requests become QFutures.
 * Each request files a reply handler in _pending under a fresh id. mpv's wakeup callback, run on
 * mpv's threads, queues at most one drain onto this object's thread, which reads events until none
 * remain and routes replies by id. dispose detaches the callback, fails waiting handlers and
 * destroys the handle on a worker thread.
 */
#include "audio_player.h"

#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <stdexcept>
#include <string>

namespace orvo {
namespace {
std::runtime_error mpvError(const char *what, int code)
{
    return std::runtime_error(std::string("mpv: ") + what + ": " + mpv_error_string(code));
}

void setOption(mpv_handle *handle, const char *name, const char *value)
{
    const int rc = mpv_set_option_string(handle, name, value);
    if (rc < 0)
        throw mpvError(name, rc);
}
} // namespace

void AudioPlayer::initializeBackend()
{
    // libmpv needs the C numeric locale, so this runs before every mpv_create.
    std::setlocale(LC_NUMERIC, "C");
}

AudioPlayer::AudioPlayer(QObject *parent) : AudioPlayer(Options{}, parent) {}

AudioPlayer::AudioPlayer(Options options, QObject *parent) : QObject(parent)
{
    initializeBackend();
    _handle = mpv_create();
    if (!_handle)
        throw std::runtime_error("mpv: cannot create a player");
    // A throwing constructor runs no destructor, so any failure from here destroys the half-built
    // handle itself before rethrowing.
    try {
        // Never pick up the user's mpv configuration, scripts or hooks.
        setOption(_handle, "config", "no");
        setOption(_handle, "load-scripts", "no");
        setOption(_handle, "ytdl", "no");
        setOption(_handle, "terminal", "no");
        setOption(_handle, "video", "no");
        setOption(_handle, "idle", "yes");
        if (options.nullAudioOutput)
            setOption(_handle, "ao", "null");
        const int rc = mpv_initialize(_handle);
        if (rc < 0)
            throw mpvError("initialize", rc);
    } catch (...) {
        mpv_terminate_destroy(_handle);
        _handle = nullptr;
        throw;
    }
    // mpv calls this from its own threads: only post a drain to the UI thread.
    mpv_set_wakeup_callback(
        _handle,
        [](void *context) { static_cast<AudioPlayer *>(context)->_scheduleDrain(); }, this);
}

AudioPlayer::~AudioPlayer()
{
    if (_handle)
        dispose();
}

void AudioPlayer::_scheduleDrain()
{
    // exchange returns the old flag, so only the first wakeup since the last drain posts a call.
    if (_drainQueued->exchange(true))
        return;
    QMetaObject::invokeMethod(this, &AudioPlayer::_drainEvents, Qt::QueuedConnection);
}

void AudioPlayer::_drainEvents()
{
    // Cleared before reading, so a wakeup during the loop queues another drain instead of being
    // lost.
    _drainQueued->store(false);
    while (_handle) {
        // A zero timeout returns at once; MPV_EVENT_NONE means the queue is empty.
        mpv_event *event = mpv_wait_event(_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        _handleEvent(*event);
    }
}

void AudioPlayer::_handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        // take removes the handler, so each id is answered once; ids with no handler, such as
        // those removed after a failed submission, are ignored.
        if (ReplyHandler handler = _pending.take(event.reply_userdata))
            handler(event);
        break;
    default:
        break;
    }
}

std::uint64_t AudioPlayer::_expectReply(ReplyHandler handler)
{
    const std::uint64_t id = _nextRequestId++;
    _pending.insert(id, std::move(handler));
    return id;
}

namespace {
template<typename T>
QFuture<T> failedFuture(const std::exception &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    // The future is finished with an exception, so waiting on it rethrows.
    promise.finish();
    return promise.future();
}

const std::runtime_error disposedError("mpv: player disposed");
} // namespace

QFuture<void> AudioPlayer::setVolume(double volume)
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    // Stored clamped to 0..1 and sent as mpv's percent: 1.3 becomes 1.0, sent as 100.
    _volume = std::clamp(volume, 0.0, 1.0);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const std::uint64_t id = _expectReply([promise](const mpv_event &event) {
        if (event.error < 0)
            promise->setException(std::make_exception_ptr(mpvError("volume", event.error)));
        promise->finish();
    });
    double percent = _volume * 100.0;
    const int rc = mpv_set_property_async(_handle, id, "volume", MPV_FORMAT_DOUBLE, &percent);
    if (rc < 0) {
        // No reply will come for this id, so its handler is dropped.
        _pending.remove(id);
        return failedFuture<void>(mpvError("volume", rc));
    }
    return promise->future();
}

QFuture<double> AudioPlayer::queryVolume()
{
    if (!_handle)
        return failedFuture<double>(disposedError);
    auto promise = std::make_shared<QPromise<double>>();
    promise->start();
    const std::uint64_t id = _expectReply([promise](const mpv_event &event) {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        if (event.error < 0 || !property || property->format != MPV_FORMAT_DOUBLE)
            promise->setException(std::make_exception_ptr(mpvError("volume", event.error)));
        else
            promise->addResult(*static_cast<const double *>(property->data) / 100.0);
        promise->finish();
    });
    const int rc = mpv_get_property_async(_handle, id, "volume", MPV_FORMAT_DOUBLE);
    if (rc < 0) {
        _pending.remove(id);
        return failedFuture<double>(mpvError("volume", rc));
    }
    return promise->future();
}

QFuture<void> AudioPlayer::dispose()
{
    // A second dispose finds no handle and returns a ready future.
    if (!_handle)
        return QtFuture::makeReadyFuture();
    mpv_handle *handle = _handle;
    _handle = nullptr;
    // The callback goes first so no drain is posted for a handle being destroyed.
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    // Requests still waiting get a failure reply instead of hanging.
    const auto pending = std::exchange(_pending, {});
    mpv_event gone{};
    gone.error = MPV_ERROR_UNINITIALIZED;
    // _pending is already empty here; each handler sees MPV_ERROR_UNINITIALIZED, which setVolume
    // and queryVolume turn into an exception.
    for (const ReplyHandler &handler : pending)
        handler(gone);
    // Tearing mpv down waits for its threads; never on the UI thread.
    return QtConcurrent::run([handle] { mpv_terminate_destroy(handle); });
}

} // namespace orvo
