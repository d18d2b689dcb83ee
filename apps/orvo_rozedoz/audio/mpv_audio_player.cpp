#include "audio/mpv_audio_player.h"

#include "base/error_hooks.h"
#include "audio/time_shift_audio_source.h"
#include "failed_future.h"

#include <QCoreApplication>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <mutex>
#include <vector>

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
constexpr char protocol[] = "orvo-timeshift";

enum ObservedProperty : std::uint64_t { pausedForCacheProperty = 1, currentAoProperty = 2 };

// The sound server applies a stream's volume as it mixes, at once; mpv's own volume applies as
// audio enters the output buffer, so it is heard only once that buffer has played out.
constexpr char serverVolumeOutput[] = "pulse";

// One stream that mpv opened on a source. mpv reads it on its demuxer thread; the requests it
// causes are made on the UI thread, and bytes come back through the body's queue.
struct StreamCookie
{
    QString sourceId;
    std::mutex mutex;
    std::shared_ptr<SourceByteStream> body;
    std::int64_t position = 0;
    std::atomic_bool cancelled{false};
};

void requestOnUiThread(const QString &sourceId, std::int64_t start,
                       std::shared_ptr<SourceByteStream> body)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [sourceId, start, body] {
            auto source = TimeShiftAudioSource::lookup(sourceId);
            if (!source) {
                body->fail(QStringLiteral("no audio source ") + sourceId);
                return;
            }
            source->request(start, std::nullopt, body)
                .then(QCoreApplication::instance(), [](const SourceResponse &) {})
                .onFailed(QCoreApplication::instance(),
                          [body] { body->fail(describeException(std::current_exception())); });
        },
        Qt::QueuedConnection);
}

// The address mpv opens a source by, through openStream.
QByteArray streamUrl(const TimeShiftAudioSource &source)
{
    return QByteArray(protocol) + "://" + source.id().toUtf8();
}

int openStream(void *, char *uri, mpv_stream_cb_info *info)
{
    const QString text = QString::fromUtf8(uri);
    const QString prefix = QLatin1String(protocol) + QStringLiteral("://");
    if (!text.startsWith(prefix))
        return MPV_ERROR_LOADING_FAILED;
    auto *opened = new StreamCookie;
    opened->sourceId = text.mid(prefix.size());
    opened->body = std::make_shared<SourceByteStream>();
    requestOnUiThread(opened->sourceId, 0, opened->body);

    info->cookie = opened;
    info->read_fn = [](void *c, char *buffer, std::uint64_t size) -> std::int64_t {
        auto *cookie = static_cast<StreamCookie *>(c);
        std::shared_ptr<SourceByteStream> body;
        {
            std::lock_guard lock(cookie->mutex);
            body = cookie->body;
        }
        if (cookie->cancelled)
            return -1;
        const qint64 got = body->read(buffer, static_cast<qint64>(size));
        if (got > 0) {
            std::lock_guard lock(cookie->mutex);
            if (cookie->body == body)
                cookie->position += got;
        }
        return got;
    };
    info->seek_fn = [](void *c, std::int64_t offset) -> std::int64_t {
        auto *cookie = static_cast<StreamCookie *>(c);
        std::shared_ptr<SourceByteStream> old;
        std::shared_ptr<SourceByteStream> fresh;
        {
            std::lock_guard lock(cookie->mutex);
            if (cookie->cancelled)
                return MPV_ERROR_GENERIC;
            // mpv seeks to 0 right after opening: that is where the first request starts.
            if (offset == cookie->position)
                return offset;
            old = cookie->body;
            fresh = std::make_shared<SourceByteStream>();
            cookie->body = fresh;
            cookie->position = offset;
        }
        old->cancel();
        requestOnUiThread(cookie->sourceId, offset, fresh);
        return offset;
    };
    info->size_fn = [](void *) -> std::int64_t { return MPV_ERROR_UNSUPPORTED; };
    info->cancel_fn = [](void *c) {
        // Without this a stop or quit waits for as long as a read blocks.
        auto *cookie = static_cast<StreamCookie *>(c);
        cookie->cancelled = true;
        std::shared_ptr<SourceByteStream> body;
        {
            std::lock_guard lock(cookie->mutex);
            body = cookie->body;
        }
        body->cancel();
    };
    info->close_fn = [](void *c) {
        auto *cookie = static_cast<StreamCookie *>(c);
        {
            std::lock_guard lock(cookie->mutex);
            cookie->body->cancel();
        }
        delete cookie;
    };
    return 0;
}
} // namespace

void AudioPlayer::initializeBackend()
{
    std::setlocale(LC_NUMERIC, "C");
}

std::unique_ptr<AudioPlayer> AudioPlayer::create(Options options, QObject *parent)
{
    return std::make_unique<MpvAudioPlayer>(options, parent);
}

MpvAudioPlayer::MpvAudioPlayer(Options options, QObject *parent) : AudioPlayer(parent)
{
    initializeBackend();
    _handle = mpv_create();
    if (!_handle)
        throw std::runtime_error("mpv: cannot create a player");
    _unpauseFallback.setSingleShot(true);
    _unpauseFallback.setInterval(1500);
    connect(&_unpauseFallback, &QTimer::timeout, this, [this] { _sendDeferredPlay(); });
    _mpvLogWindow.setSingleShot(true);
    _mpvLogWindow.setTimerType(Qt::PreciseTimer);
    connect(&_mpvLogWindow, &QTimer::timeout, this, [this] { _writeMpvLog(_mpvLog.closeWindow()); });
    try {
        // Never pick up the user's mpv configuration, scripts or hooks.
        setOption(_handle, "config", "no");
        setOption(_handle, "load-scripts", "no");
        setOption(_handle, "ytdl", "no");
        // The built-in Lua scripts (stats overlay, console, auto profiles) each run a thread
        // with its own interpreter that wakes on every event; nothing here uses them.
        setOption(_handle, "load-stats-overlay", "no");
        setOption(_handle, "load-osd-console", "no");
        setOption(_handle, "load-auto-profiles", "no");
        setOption(_handle, "terminal", "no");
        setOption(_handle, "video", "no");
        setOption(_handle, "idle", "yes");
        setOption(_handle, "pause", "yes");
        if (options.nullAudioOutput)
            setOption(_handle, "ao", "null");
        // A source reopened behind live starts in the middle of a frame; at the default score the
        // format probe then waits for ~130 KB, which is seconds of live audio (measured: 420 ms
        // for a press to 5 s behind live at 192 kbit/s, 12 ms with this).
        setOption(_handle, "demuxer-lavf-probescore", "10");
        // A 500 ms PulseAudio buffer instead of the 100 ms default wakes mpv and the sound server
        // less often (measured over the last 50 s of a minute: the program 0.7 s CPU instead of
        // 1.15 s, the server 0.13 s instead of 0.38 s; 300 ms and 1 s did no better). mpv's own
        // volume would lag by the buffer, so volume and mute go through the server (see
        // _applyVolumeRoute) and pause corks the stream: all three answer within about 20 ms.
        setOption(_handle, "pulse-buffer", "500");
        // A queued source (a failover endpoint opened ahead) is opened while the current
        // stream's last buffered audio still plays, and follows it in the same audio output:
        // without these the output closes, and the listener hears the open and a new output.
        setOption(_handle, "prefetch-playlist", "yes");
        setOption(_handle, "gapless-audio", "yes");
        // With no terminal, mpv's warnings and errors (corrupt frames, decoder and audio-output
        // failures) reach the log only as events; asked for before start-up to catch its own.
        int rc = mpv_request_log_messages(_handle, "warn");
        if (rc < 0)
            throw mpvError("log messages", rc);
        rc = mpv_initialize(_handle);
        if (rc < 0)
            throw mpvError("initialize", rc);
        rc = mpv_stream_cb_add_ro(_handle, protocol, nullptr, &openStream);
        if (rc < 0)
            throw mpvError("stream protocol", rc);
        mpv_observe_property(_handle, pausedForCacheProperty, "paused-for-cache", MPV_FORMAT_FLAG);
        mpv_observe_property(_handle, currentAoProperty, "current-ao", MPV_FORMAT_STRING);
    } catch (...) {
        mpv_terminate_destroy(_handle);
        _handle = nullptr;
        throw;
    }
    // mpv calls this from its own threads: only post a drain to the UI thread.
    mpv_set_wakeup_callback(
        _handle,
        [](void *context) { static_cast<MpvAudioPlayer *>(context)->_scheduleDrain(); }, this);
}

MpvAudioPlayer::~MpvAudioPlayer()
{
    if (_handle)
        dispose();
}

void MpvAudioPlayer::_scheduleDrain()
{
    if (_drainQueued->exchange(true))
        return;
    QMetaObject::invokeMethod(this, &MpvAudioPlayer::_drainEvents, Qt::QueuedConnection);
}

void MpvAudioPlayer::_drainEvents()
{
    _drainQueued->store(false);
    while (_handle) {
        mpv_event *event = mpv_wait_event(_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        _handleEvent(*event);
    }
}

void MpvAudioPlayer::_handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        if (ReplyHandler handler = _pending.take(event.reply_userdata))
            handler(event);
        break;
    case MPV_EVENT_START_FILE: {
        const std::int64_t entry = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        if (_load) {
            _loadStarted = true;
            _entryId = entry;
        } else if (_next && entry != _entryId) {
            _entryId = entry;
            _source = std::exchange(_next, nullptr);
            _restarted = false;
            emit advancedToQueued();
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (_load && _loadStarted) {
            auto load = std::exchange(_load, nullptr);
            _restarted = false;
            _setProcessing(ProcessingState::buffering);
            load->finish();
        }
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (!_load && _state.processing != ProcessingState::idle) {
            _restarted = true;
            _setProcessing(_pausedForCache ? ProcessingState::buffering : ProcessingState::ready);
            emit audioStarted();
        }
        break;
    case MPV_EVENT_END_FILE:
        _onEndFile(event);
        break;
    case MPV_EVENT_LOG_MESSAGE:
        _onLogMessage(*static_cast<const mpv_event_log_message *>(event.data));
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        if (event.reply_userdata == currentAoProperty) {
            const auto *property = static_cast<const mpv_event_property *>(event.data);
            _audioOutput = property->format == MPV_FORMAT_STRING
                               ? QString::fromUtf8(*static_cast<char **>(property->data))
                               : QString();
            _applyVolumeRoute();
        } else if (event.reply_userdata == pausedForCacheProperty) {
            const auto *property = static_cast<const mpv_event_property *>(event.data);
            _pausedForCache = property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
            if (!_load && _restarted && _state.processing != ProcessingState::idle)
                _setProcessing(_pausedForCache ? ProcessingState::buffering : ProcessingState::ready);
        }
        break;
    default:
        break;
    }
}

void MpvAudioPlayer::_onEndFile(const mpv_event &event)
{
    const auto *end = static_cast<const mpv_event_end_file *>(event.data);
    // Only the file we play now counts; a replaced or stopped one ended on purpose.
    if (end->playlist_entry_id != _entryId)
        return;
    if (end->reason == MPV_END_FILE_REASON_STOP || end->reason == MPV_END_FILE_REASON_REDIRECT)
        return;
    if (_load && _loadStarted) {
        _failPendingLoad(QStringLiteral("mpv could not load the stream: ") +
                         QString::fromUtf8(mpv_error_string(end->error)));
        _setProcessing(ProcessingState::idle);
        return;
    }
    if (_load)
        return;
    if (_next)
        return; // the queued source plays on from here; mpv starts it next
    // mpv reports a read error and a normal end alike; the source knows which it was.
    QString error;
    if (end->reason == MPV_END_FILE_REASON_ERROR)
        error = QStringLiteral("mpv: ") + QString::fromUtf8(mpv_error_string(end->error));
    else if (_source && _source->upstreamErrorText())
        error = *_source->upstreamErrorText();
    _restarted = false;
    _setProcessing(ProcessingState::idle);
    if (!error.isEmpty())
        emit playbackError(error);
}

void MpvAudioPlayer::_onLogMessage(const mpv_event_log_message &message)
{
    _writeMpvLog(_mpvLog.admit(QString::fromUtf8(message.prefix), QString::fromUtf8(message.text)));
    if (_mpvLog.dropped() > 0 && !_mpvLogWindow.isActive())
        _mpvLogWindow.start(static_cast<int>(_mpvLog.msUntilWindowEnds()));
}

void MpvAudioPlayer::_writeMpvLog(const QStringList &lines)
{
    for (const QString &line : lines)
        qWarning().noquote() << line;
}

void MpvAudioPlayer::_failPendingLoad(const QString &why)
{
    if (auto load = std::exchange(_load, nullptr)) {
        load->setException(std::make_exception_ptr(std::runtime_error(why.toStdString())));
        load->finish();
    }
    _loadStarted = false;
}

std::uint64_t MpvAudioPlayer::_expectReply(ReplyHandler handler)
{
    const std::uint64_t id = _nextRequestId++;
    _pending.insert(id, std::move(handler));
    return id;
}

namespace {
const std::runtime_error disposedError("mpv: player disposed");
} // namespace

QFuture<void> MpvAudioPlayer::setVolume(double volume)
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    _volume = std::clamp(volume, 0.0, 1.0);
    return _setVolumeProperty(_volumeBySoundServer() ? "ao-volume" : "volume", _volume * 100.0);
}

bool MpvAudioPlayer::_volumeBySoundServer() const
{
    return _audioOutput == QLatin1String(serverVolumeOutput);
}

QFuture<void> MpvAudioPlayer::_setVolumeProperty(const char *name, double percent)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const std::string property(name);
    const std::uint64_t id = _expectReply([promise, property](const mpv_event &event) {
        // The output went away meanwhile: its change of route applies the volume again.
        if (event.error < 0 && event.error != MPV_ERROR_PROPERTY_UNAVAILABLE)
            promise->setException(std::make_exception_ptr(mpvError(property.c_str(), event.error)));
        promise->finish();
    });
    const int rc = mpv_set_property_async(_handle, id, name, MPV_FORMAT_DOUBLE, &percent);
    if (rc < 0) {
        _pending.remove(id);
        return failedFuture<void>(mpvError(name, rc));
    }
    return promise->future();
}

void MpvAudioPlayer::_applyVolumeRoute()
{
    if (!_handle)
        return;
    // mpv's volume stays at full while the server applies ours. Without an output, or with one
    // that would change the whole system's volume, mpv applies it: a new server stream may start
    // at full volume (or at what the server remembered) before we reach it, so it must not carry
    // unattenuated audio. The switch happens while mpv is still paused (see play()), before any
    // audio went through mpv's volume, so the first second is neither too loud nor too quiet.
    if (_volumeBySoundServer()) {
        catchUncaught(_setVolumeProperty("ao-volume", _volume * 100.0), this);
        catchUncaught(_setVolumeProperty("volume", 100.0), this);
    } else {
        catchUncaught(_setVolumeProperty("volume", _volume * 100.0), this);
    }
    if (!_audioOutput.isEmpty())
        _sendDeferredPlay();
}

void MpvAudioPlayer::_sendDeferredPlay()
{
    _unpauseFallback.stop();
    if (!std::exchange(_playDeferred, false) || !_handle)
        return;
    catchUncaught(_setFlag("pause", false), this);
}

QFuture<void> MpvAudioPlayer::_command(const char *what, std::initializer_list<const char *> arguments)
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const std::string name(what);
    const std::uint64_t id = _expectReply([promise, name](const mpv_event &event) {
        if (event.error < 0)
            promise->setException(std::make_exception_ptr(mpvError(name.c_str(), event.error)));
        promise->finish();
    });
    std::vector<const char *> argv(arguments);
    argv.push_back(nullptr);
    const int rc = mpv_command_async(_handle, id, argv.data());
    if (rc < 0) {
        _pending.remove(id);
        return failedFuture<void>(mpvError(what, rc));
    }
    return promise->future();
}

QFuture<void> MpvAudioPlayer::_setFlag(const char *name, bool value)
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const std::string property(name);
    const std::uint64_t id = _expectReply([promise, property](const mpv_event &event) {
        if (event.error < 0)
            promise->setException(std::make_exception_ptr(mpvError(property.c_str(), event.error)));
        promise->finish();
    });
    int flag = value ? 1 : 0;
    const int rc = mpv_set_property_async(_handle, id, name, MPV_FORMAT_FLAG, &flag);
    if (rc < 0) {
        _pending.remove(id);
        return failedFuture<void>(mpvError(name, rc));
    }
    return promise->future();
}

QFuture<void> MpvAudioPlayer::setSource(std::shared_ptr<TimeShiftAudioSource> source)
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    _failPendingLoad(QStringLiteral("replaced by a newer source"));
    const bool hadQueued = std::exchange(_next, nullptr) != nullptr;
    _source = std::move(source);
    _restarted = false;
    _load = std::make_shared<QPromise<void>>();
    _load->start();
    QFuture<void> loaded = _load->future();
    _setProcessing(ProcessingState::loading);
    auto load = _load;
    _command("loadfile", {"loadfile", streamUrl(*_source).constData(), "replace"})
        .onFailed(this, [this, load] {
            if (_load == load)
                _failPendingLoad(describeException(std::current_exception()));
        });
    // "replace" keeps the rest of the playlist: a source queued earlier must not follow this one.
    if (hadQueued)
        catchUncaught(_command("playlist-clear", {"playlist-clear"}), this);
    return loaded;
}

QFuture<void> MpvAudioPlayer::queueNext(std::shared_ptr<TimeShiftAudioSource> source)
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    if (_next)
        catchUncaught(_command("playlist-clear", {"playlist-clear"}), this);
    _next = std::move(source);
    return _command("loadfile", {"loadfile", streamUrl(*_next).constData(), "append"});
}

void MpvAudioPlayer::dropQueued()
{
    if (!_next || !_handle)
        return;
    _next.reset();
    catchUncaught(_command("playlist-clear", {"playlist-clear"}), this);
}

QFuture<void> MpvAudioPlayer::play()
{
    _setPlaying(true);
    if (!_audioOutput.isEmpty())
        return _setFlag("pause", false);
    if (!_handle)
        return failedFuture<void>(disposedError);
    // mpv opens its audio output while still paused once the first audio is decoded; the volume
    // is routed to it before playback starts. Should the output not open while paused, playback
    // starts anyway after a while, with mpv applying the volume.
    _playDeferred = true;
    _unpauseFallback.start();
    return QtFuture::makeReadyFuture();
}

QFuture<void> MpvAudioPlayer::stop()
{
    if (!_handle)
        return failedFuture<void>(disposedError);
    _failPendingLoad(QStringLiteral("stopped"));
    _playDeferred = false;
    _unpauseFallback.stop();
    _state.playing = false;
    _restarted = false;
    _entryId = -1;
    _next.reset(); // mpv's stop clears the playlist
    _setProcessing(ProcessingState::idle);
    _source.reset();
    return _setFlag("pause", true).then(this, [this] { return _command("stop", {"stop"}); }).unwrap();
}

QFuture<double> MpvAudioPlayer::queryVolume()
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
    const int rc = mpv_get_property_async(_handle, id, _volumeBySoundServer() ? "ao-volume" : "volume",
                                          MPV_FORMAT_DOUBLE);
    if (rc < 0) {
        _pending.remove(id);
        return failedFuture<double>(mpvError("volume", rc));
    }
    return promise->future();
}

QFuture<void> MpvAudioPlayer::dispose()
{
    if (!_handle)
        return QtFuture::makeReadyFuture();
    mpv_handle *handle = _handle;
    _handle = nullptr;
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    _mpvLogWindow.stop();
    _unpauseFallback.stop();
    _playDeferred = false;
    _writeMpvLog(_mpvLog.closeWindow());
    _failPendingLoad(QStringLiteral("player disposed"));
    // Requests still waiting get a failure reply instead of hanging.
    const auto pending = std::exchange(_pending, {});
    mpv_event gone{};
    gone.error = MPV_ERROR_UNINITIALIZED;
    for (const ReplyHandler &handler : pending)
        handler(gone);
    // Tearing mpv down waits for its threads; never on the UI thread.
    return QtConcurrent::run([handle] { mpv_terminate_destroy(handle); });
}

} // namespace orvo
