/*
 * Turns one live HTTP audio stream into a time-shifted, byte-addressed source. A single
 * StreamConnection brings the body; its ICY metadata is cut out, and the remaining audio is
 * appended as chunks at contiguous absolute offsets, in memory and optionally on disk, then
 * trimmed by age and by size. Each reader is an ActiveRequest that is fed from disk and memory up
 * to its queue room, and reading of the socket is held while a reader at the live edge is full.
 * Opening, incoming bytes, the body's end and request setup all run in turn through `_lock`. Every
 * entry point calls shared_from_this, so a source must come from create().
 */
#include "audio/time_shift_audio_source.h"

#include "audio/stream_connection.h"
#include "base/error_hooks.h"
#include "http_client_factory.h"
#include "log_categories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace orvo {
namespace {
// setRewindOffsetBytes clamps the rewind distance to the range 0 to this value.
constexpr qint64 maxRewindOffsetBytes = 2147483648LL; // 2^31
// Used for the Content-Length of an open-ended answer, counted from the start position.
constexpr qint64 int32Max = 2147483647LL;
// Queues are sized by this rate while the stream's own is unknown.
constexpr qint64 assumedBytesPerSecond = 320 * 1000 / 8;

// Sources keyed by their id text. Weak pointers keep the registry from holding a source alive, so
// lookup yields null once the last owner has let go; the destructor removes the entry.
QHash<QString, std::weak_ptr<TimeShiftAudioSource>> &registry()
{
    static QHash<QString, std::weak_ptr<TimeShiftAudioSource>> sources;
    return sources;
}
} // namespace

// Idempotent: the sink is closed at most once, however many paths end the request.
void TimeShiftAudioSource::ActiveRequest::close()
{
    if (closed)
        return;
    closed = true;
    sink->close();
}

std::shared_ptr<TimeShiftAudioSource> TimeShiftAudioSource::create(const QUrl &uri)
{
    return create(uri, Config{});
}

// The constructor is private, so every source is owned by a shared_ptr before any method can call
// shared_from_this. It is registered under its id at once.
std::shared_ptr<TimeShiftAudioSource> TimeShiftAudioSource::create(const QUrl &uri, Config config)
{
    std::shared_ptr<TimeShiftAudioSource> source(new TimeShiftAudioSource(uri, std::move(config)));
    registry().insert(source->_id, source);
    return source;
}

std::shared_ptr<TimeShiftAudioSource> TimeShiftAudioSource::lookup(const QString &id)
{
    // An unknown id gives an empty weak pointer, and lock() then returns null.
    return registry().value(id).lock();
}

TimeShiftAudioSource::TimeShiftAudioSource(const QUrl &uri, Config config)
    : _id(QUuid::createUuid().toString(QUuid::WithoutBraces)), _uri(uri), _config(std::move(config))
{
    // Default clocks, used when tests supply none. Wall-clock microseconds stamp chunks for the
    // window, and steady milliseconds time the rate and the held-reading checks.
    if (!_config.nowMicros) {
        _config.nowMicros = [] {
            using namespace std::chrono;
            return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        };
    }
    if (!_config.steadyMs) {
        _config.steadyMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
    }
    // A negative configured bit rate counts as 0, which means unknown.
    _kbps = std::max(0, _config.bitrateKbps);
    // The disk buffer is opened here only when the config asks to keep some seconds on disk.
    if (_config.diskKeepSeconds > 0)
        _openDiskBuffer();
    _stallTimer.setSingleShot(true);
    // The timer first fires min(quietMs, stallTimeoutMs) after the last activity. With the
    // defaults, it fires at 1000 ms, emits upstreamQuiet and rearms for the remaining 14000 ms. At
    // 15000 ms of silence the upstream is aborted as stalled.
    connect(&_stallTimer, &QTimer::timeout, this, [this] {
        // The QPointer is null once the upstream has been stopped.
        if (!_reply)
            return;
        const qint64 silent = _activityClock.elapsed();
        if (silent < _config.stallTimeoutMs) {
            // Quiet, not yet stalled: said once, so that a standby can open in time.
            if (!std::exchange(_quietAnnounced, true))
                emit upstreamQuiet();
            _stallTimer.start(int(_config.stallTimeoutMs - silent));
            return;
        }
        // `_stalled` makes the finished handler report `_stallText` rather than the abort's own
        // error text.
        _stalled = true;
        _stallText = QStringLiteral("upstream stalled: no data for %1 s").arg(_config.stallTimeoutMs / 1000.0);
        _reply->abort();
    });
}

// Readers get an end before the upstream goes, and lookup can no longer find a source that is
// being destroyed.
TimeShiftAudioSource::~TimeShiftAudioSource()
{
    registry().remove(_id);
    for (const RequestPtr &request : _activeRequests)
        request->close();
    _stopUpstream();
}

QString TimeShiftAudioSource::userAgent() const
{
    return HttpClientFactory::userAgent();
}

qint64 TimeShiftAudioSource::_now() const
{
    return _config.nowMicros();
}

qint64 TimeShiftAudioSource::_steadyNow() const
{
    return _config.steadyMs();
}

// For example, 128 kbps gives 16000 B/s × 4 s = 64000 bytes. An unknown rate gives 40000 × 4 =
// 160000 bytes.
qint64 TimeShiftAudioSource::queueLimitBytes() const
{
    return (_kbps > 0 ? bytesPerSecond() : assumedBytesPerSecond) * queueSeconds;
}

std::optional<qint64> TimeShiftAudioSource::audioBytesOverLast(int seconds) const
{
    const qint64 now = _steadyNow();
    // The result is none before the head, while reading is held, or when the held state last
    // changed less than seconds + 1 s ago. For example, with seconds = 10, a change at 5000 ms and
    // now at 14000 ms, 9000 < 11000, so the result is none.
    if (!_headIn || _readingHeld || (_lastHeldMs && now - *_lastHeldMs < (seconds + 1) * 1000LL))
        return std::nullopt;
    return _audioRate.bytesOverLast(now, seconds);
}

std::optional<QString> TimeShiftAudioSource::upstreamErrorText() const
{
    if (!_upstreamError)
        return std::nullopt;
    return describeException(_upstreamError);
}

// The stack trace is captured where the error is stored, next to it.
void TimeShiftAudioSource::_storeUpstreamError(std::exception_ptr error)
{
    _upstreamError = error;
    _upstreamStackTrace = captureStackTrace();
}

// This runs under `_lock` from open() or request(). The returned future settles only when the head
// is in or the connection ends, so requests queued on the lock wait for the opening. Only the
// first call opens; later calls and calls on a disposed source get a ready future.
QFuture<void> TimeShiftAudioSource::_ensureStarted()
{
    if (_started || _disposed)
        return QtFuture::makeReadyFuture();
    _started = true;
    qCInfo(lcTimeShift).noquote() << QStringLiteral("opening ") + _uri.toString() +
                                         QStringLiteral(" window=") +
                                         QString::number(_config.windowMicros / 1000000) +
                                         QStringLiteral("s");

    auto *reply = new StreamConnection(this);
    _reply = reply;
    // "Icy-MetaData: 1" asks the server to interleave metadata blocks, which
    // _stripInStreamMetadata removes from the body.
    reply->get(_uri, {{"User-Agent", HttpClientFactory::userAgent().toUtf8()},
                      {"accept", "*/*"},
                      {"Icy-MetaData", "1"}});
    // This starts the quiet/stall timer so that it also covers the connect and the head.
    _noteActivity();
    // msSinceLastByte counts from the opening until the first body byte arrives.
    _lastByteClock.start();

    // headReceived or finished, whichever comes first, settles the promise through settleHead. The
    // shared `headDone` flag makes any later attempt a no-op.
    auto head = std::make_shared<QPromise<void>>();
    head->start();
    auto headDone = std::make_shared<bool>(false);
    auto settleHead = [head, headDone](std::exception_ptr error) {
        if (*headDone)
            return;
        *headDone = true;
        if (error)
            head->setException(error);
        head->finish();
    };

    connect(reply, &StreamConnection::headReceived, this, [this, reply, settleHead] {
        _noteActivity();
        try {
            // _onHead may refuse the answer by throwing.
            _onHead(reply);
            settleHead(nullptr);
        } catch (...) {
            // The refusal is stored first. The finished signal caused by the abort then finds an
            // error already stored, so _onBodyError keeps the refusal as the upstream error.
            _storeUpstreamError(std::current_exception());
            settleHead(std::current_exception());
            reply->abort(); // the answer is refused: nothing more of it is read
        }
    });
    // Bytes are counted as they arrive, but they are handled under the lock. This keeps them in
    // order with any queued opening or request work. `self` keeps the source alive while the job
    // waits.
    connect(reply, &StreamConnection::readyRead, this, [this, reply] {
        _noteActivity();
        _lastByteClock.start();
        QByteArray bytes = reply->readAll();
        // Nothing was taken, so no job is queued.
        if (bytes.isEmpty())
            return;
        _noteReceived(bytes.size());
        auto self = shared_from_this();
        _lock.run<void>([self, bytes = std::move(bytes)]() mutable {
            self->_onBytes(std::move(bytes));
            return QtFuture::makeReadyFuture();
        });
    });
    connect(reply, &StreamConnection::finished, this, [this, reply, settleHead] {
        _stallTimer.stop();
        if (_disposed) {
            // Disposal aborted the reply. An opening still waiting for its head ends here, or it
            // would hold the lock, and the disposal queued behind it, for good.
            settleHead(std::make_exception_ptr(std::logic_error("TimeShiftAudioSource was disposed")));
            return;
        }
        // A stall, or a failure forced through failUpstream, is reported with its own text rather
        // than the abort's.
        QString error;
        if (_stalled) {
            error = _stallText;
        } else if (!reply->errorString().isEmpty()) {
            error = reply->errorString();
        }
        // Before the head: the opening failed.
        if (!error.isEmpty())
            settleHead(std::make_exception_ptr(UpstreamError(error.toStdString())));
        else
            settleHead(std::make_exception_ptr(UpstreamError("upstream ended before its response head")));
        // The end is handled under the lock, after every queued byte job. An empty error means a
        // normal end.
        auto self = shared_from_this();
        _lock.run<void>([self, error] {
            if (error.isEmpty())
                self->_onBodyEnd();
            else
                self->_onBodyError(error);
            return QtFuture::makeReadyFuture();
        });
    });
    // A failed opening rethrows the stored upstream error, so every waiting request sees the same
    // exception.
    return head->future().onFailed(this, [this] {
        if (_disposed && !_upstreamError)
            throw; // no upstream fault: later requests fail as on any disposed source
        if (!_upstreamError)
            _storeUpstreamError(std::current_exception());
        // The first stored error wins. A head refusal stored earlier takes precedence over the
        // generic "ended before its response head".
        std::rethrow_exception(_upstreamError);
    });
}

void TimeShiftAudioSource::_onBytes(QByteArray bytes)
{
    if (_disposed || _upstreamError || _pastSegment)
        return;
    QByteArray audio = _stripInStreamMetadata(bytes);
    // The rate is fed even when a read held only metadata and no audio.
    _audioRate.add(_steadyNow(), audio.size());
    if (!audio.isEmpty())
        _appendChunk(std::move(audio));
}

void TimeShiftAudioSource::_onBodyError(const QString &error)
{
    if (_disposed || _pastSegment)
        return;
    // Only the first failure is kept. _settleRequests ends only the readers already at the live
    // edge.
    if (!_upstreamError)
        _storeUpstreamError(std::make_exception_ptr(UpstreamError(error.toStdString())));
    // Readers behind the live edge first get what is buffered for them.
    _settleRequests();
    emit upstreamFinished();
}

void TimeShiftAudioSource::_onBodyEnd()
{
    if (_disposed || _upstreamError || _pastSegment)
        return;
    // This marks the normal end, so requests that have caught up are closed without error.
    _upstreamDone = true;
    _settleRequests();
    emit upstreamFinished();
}

void TimeShiftAudioSource::_appendChunk(QByteArray bytes)
{
    // Offsets are absolute and contiguous. With the live edge at 1000 and 400 new bytes, the chunk
    // covers [1000, 1400) and the edge moves to 1400.
    const qint64 offset = _liveEdge;
    const qint64 now = _now();
    _liveEdge += bytes.size();
    if (_disk) {
        // The disk bound is recomputed before each append, since the rate it depends on can
        // change.
        _disk->setMaxBytes(_diskBoundBytes());
        _disk->append(offset, bytes, now);
    }
    _chunks.push_back({offset, std::move(bytes), now});
    _evictOldChunks(now);
    _feedRequests();
}

void TimeShiftAudioSource::_evictOldChunks(qint64 nowMicros)
{
    // Chunks older than the window go first, then the oldest go until bytes plus title memory fit
    // `maxBufferBytes`. `_baseOffset` then becomes the offset of the next chunk kept.
    const qint64 cutoff = nowMicros - _config.windowMicros;
    auto dropFront = [this] {
        const BufferedChunk &oldest = _chunks.front();
        _baseOffset = oldest.offset + oldest.bytes.size();
        _chunks.pop_front();
    };
    while (!_chunks.empty() && _chunks.front().receivedAtMicros < cutoff)
        dropFront();
    // Bounded in bytes as well, oldest first; the newest chunk always stays.
    while (_chunks.size() > 1 && _liveEdge - _baseOffset + _titleBytes > _config.maxBufferBytes)
        dropFront();
    if (_chunks.empty())
        _baseOffset = _liveEdge;
    // Changes whose audio has left go, except the newest of them: it names the title of the
    // oldest audio still buffered.
    while (_titleChanges.size() > 1 && _titleChanges[1].offset <= _baseOffset)
        _dropOldestTitleChange();
}

// Hands the request what the buffer holds for it, as far as its queue has room. A request left
// behind (its reader has not read enough) is fed again once its reader drains the queue.
void TimeShiftAudioSource::_feed(ActiveRequest &request)
{
    // A request that has ended or that its reader gave up is skipped.
    if (request.closed || request.sink->isCancelled())
        return;
    // Audio evicted before the reader got to it is skipped.
    qint64 from = std::clamp(request.position, oldestOffset(), _liveEdge);
    request.position = from;
    const qint64 target =
        request.end ? std::clamp(*request.end, oldestOffset(), _liveEdge) : _liveEdge;
    // Example: with a limit of 64000 and 50000 queued, room is 14000. From 10000 with a target of
    // 100000, the limit is 24000.
    const qint64 room = std::max<qint64>(0, queueLimitBytes() - request.sink->queuedBytes());
    const qint64 limit = std::min(target, from + room);
    // Audio below `_baseOffset` exists only on disk. _feedFromDisk returns the position it
    // reached.
    if (from < _baseOffset && from < limit) {
        from = _feedFromDisk(request, from, limit);
        request.position = from;
    }
    if (from < limit) {
        // upper_bound finds the first chunk that starts after `from`. Stepping back one gives the
        // chunk that contains `from`, since chunks are contiguous.
        auto chunk =
            std::upper_bound(_chunks.begin(), _chunks.end(), from,
                             [](qint64 at, const BufferedChunk &c) { return at < c.offset; });
        if (chunk != _chunks.begin())
            --chunk;
        for (; chunk != _chunks.end() && chunk->offset < limit; ++chunk) {
            const qint64 chunkEnd = chunk->offset + chunk->bytes.size();
            // Only the slice of each chunk that lies in [from, limit) is handed over.
            const qint64 pieceStart = std::max(from, chunk->offset);
            const qint64 pieceEnd = std::min(limit, chunkEnd);
            if (pieceEnd > pieceStart) {
                request.sink->add(
                    chunk->bytes.mid(pieceStart - chunk->offset, pieceEnd - pieceStart));
                request.position = pieceEnd;
            }
        }
    }
    // Reaching `end` closes the request, and catching up with the live edge marks it live.
    // Otherwise the sink is armed to report a drain at half the limit. When it declines, one
    // queued _onReaderDrained is posted; `_feedPosted` allows only one at a time.
    if (request.end && request.position >= *request.end) {
        request.close();
    } else if (request.position >= _liveEdge) {
        request.live = true;
    } else if (!request.sink->armDrain(queueLimitBytes() / 2)) {
        // Read meanwhile: feed it again from the event loop.
        if (!std::exchange(_feedPosted, true))
            QMetaObject::invokeMethod(
                this, [this] { _onReaderDrained(); }, Qt::QueuedConnection);
    }
}

void TimeShiftAudioSource::_feedRequests()
{
    // The loop runs over a copy, since removal and sink callbacks can change `_activeRequests`
    // while it runs.
    const std::vector<RequestPtr> snapshot = _activeRequests;
    for (const RequestPtr &request : snapshot) {
        _feed(*request);
        if (request->closed)
            _removeRequest(request.get());
    }
    _settleRequests();
    _updateReading();
}

void TimeShiftAudioSource::_onReaderDrained()
{
    // The flag is cleared first so that a later drain can post again. The feeding itself waits its
    // turn on the lock behind queued bytes.
    _feedPosted = false;
    if (_disposed)
        return;
    auto self = shared_from_this();
    _lock.run<void>([self] {
        if (!self->_disposed)
            self->_feedRequests();
        return QtFuture::makeReadyFuture();
    });
}

// Once the upstream has ended or failed, a reader that has everything ends the same way.
void TimeShiftAudioSource::_settleRequests()
{
    // Nothing is settled while the upstream is still running.
    if (!_upstreamDone && !_upstreamError)
        return;
    const std::vector<RequestPtr> snapshot = _activeRequests;
    for (const RequestPtr &request : snapshot) {
        // A reader still behind the live edge keeps being fed from the buffer after the end.
        if (!request->closed && request->position < _liveEdge)
            continue;
        // After a failure, a reader that has caught up fails with the error text. After a normal
        // end it is closed, and an already closed request is only removed.
        if (!request->closed && _upstreamError) {
            request->closed = true;
            request->sink->fail(describeException(_upstreamError));
        } else {
            request->close();
        }
        _removeRequest(request.get());
    }
    _updateReading();
}

// While a reader at the live edge has no room for more, the socket is left unread: its bytes
// wait in the kernel, and TCP slows the sender down to what the reader takes.
void TimeShiftAudioSource::_updateReading()
{
    // The hold is on while any open live reader, not cancelled, has been handed less than the live
    // edge, that is, its queue ran out of room.
    const bool hold =
        std::any_of(_activeRequests.begin(), _activeRequests.end(), [this](const RequestPtr &r) {
            return !r->closed && r->live && r->position < _liveEdge && !r->sink->isCancelled();
        });
    if (hold == _readingHeld)
        return;
    _readingHeld = hold;
    // `_lastHeldMs` is updated on every change, when holding starts and when it ends.
    // audioBytesOverLast depends on that.
    _lastHeldMs = _steadyNow();
    const bool reading = _reply && !_reply->isFinished();
    if (_reply)
        _reply->setReadingHeld(hold);
    // The silence while held is ours, not the server's.
    if (hold) {
        _stallTimer.stop();
    } else if (reading) {
        // After a hold, the quiet/stall timer and the last-byte clock start afresh, so the time
        // spent held does not count as silence.
        _noteActivity();
        _lastByteClock.start();
    }
}

void TimeShiftAudioSource::_closePendingRequests()
{
    // The list is emptied before any close() runs, so callbacks fired by a close see no request
    // left.
    const std::vector<RequestPtr> snapshot = std::exchange(_activeRequests, {});
    for (const RequestPtr &request : snapshot)
        request->close();
}

void TimeShiftAudioSource::_removeRequest(const ActiveRequest *request)
{
    std::erase_if(_activeRequests, [request](const RequestPtr &r) { return r.get() == request; });
}

QFuture<SourceResponse> TimeShiftAudioSource::request(std::optional<qint64> start, std::optional<qint64> end,
                                                      std::shared_ptr<SourceByteStream> body)
{
    if (!body)
        body = std::make_shared<SourceByteStream>();
    auto self = shared_from_this();
    // The upstream opens first. The request itself is set up in a second turn on the lock, since a
    // failure or disposal can happen between the two turns, and both turns check for them.
    QFuture<void> opened = _lock.run<void>([self] { return self->_ensureStarted(); });
    return opened
        .then(this,
              [self, start, end, body] {
                  if (self->_upstreamError)
                      std::rethrow_exception(self->_upstreamError);
                  if (self->_disposed)
                      throw std::logic_error("TimeShiftAudioSource was disposed");
                  return self->_lock.run<SourceResponse>([self, start, end, body] {
                      if (self->_upstreamError)
                          std::rethrow_exception(self->_upstreamError);
                      if (self->_disposed)
                          throw std::logic_error("TimeShiftAudioSource was disposed");
                      TimeShiftAudioSource &s = *self;
                      const qint64 oldest = s.oldestOffset();
                      // The first request fixes the base. Example: with the live edge at 1000000,
                      // a rewind of 200000 and the oldest byte at 900000, the base is 900000. A
                      // start of 5000 then maps to 905000.
                      if (!s._requestBase)
                          s._requestBase = std::max(oldest, s._liveEdge - s._rewindOffsetBytes);
                      const qint64 startPosition =
                          std::clamp(*s._requestBase + start.value_or(0), oldest, s._liveEdge);
                      std::optional<qint64> endPosition;
                      if (end)
                          endPosition = std::clamp(*s._requestBase + *end, oldest, s._liveEdge);

                      auto request = std::make_shared<ActiveRequest>();
                      std::weak_ptr<TimeShiftAudioSource> weakSource = self;
                      std::weak_ptr<ActiveRequest> weakRequest = request;
                      // The reader may let go, or drain its queue, on its own thread: the work
                      // it causes is done on ours.
                      request->sink = body;
                      // These callbacks may run on the reader's thread, so their work is posted to
                      // the application object's thread. Weak pointers let a source or request
                      // that has since gone be skipped.
                      request->sink->setOnDrained([weakSource] {
                          QMetaObject::invokeMethod(
                              QCoreApplication::instance(),
                              [weakSource] {
                                  if (auto source = weakSource.lock())
                                      source->_onReaderDrained();
                              },
                              Qt::QueuedConnection);
                      });
                      request->sink->setOnCancel([weakSource, weakRequest] {
                          QMetaObject::invokeMethod(QCoreApplication::instance(), [weakSource, weakRequest] {
                              auto source = weakSource.lock();
                              auto gone = weakRequest.lock();
                              if (source && gone) {
                                  source->_removeRequest(gone.get());
                                  source->_updateReading(); // it may have held reading back
                              }
                          }, Qt::QueuedConnection);
                      });
                      request->end = endPosition;
                      request->position = startPosition;
                      // A request whose reader had already cancelled is never added to the list.
                      if (request->sink->isCancelled()) {
                          request->closed = true; // the reader left before its answer
                      } else {
                          s._activeRequests.push_back(request);
                          s._feedRequests();
                      }

                      qCInfo(lcTimeShift).noquote()
                          << QStringLiteral("request start=") +
                                 (start ? QString::number(*start) : QStringLiteral("<live>")) +
                                 QStringLiteral(" end=") +
                                 (end ? QString::number(*end) : QStringLiteral("<open>")) +
                                 QStringLiteral(" base=") +
                                 QString::number(s._requestBase.value_or(-1)) +
                                 QStringLiteral(" buffered=") + QString::number(s.bufferedBytes()) +
                                 QStringLiteral("B active=") +
                                 QString::number(s._activeRequests.size());

                      SourceResponse response;
                      if (endPosition) {
                          // For an open-ended request, the length counts up to int32Max. For
                          // example, a start of 1000 gives 2147482647.
                          response.contentLength = std::max<qint64>(0, *endPosition - startPosition);
                      } else {
                          // Past 2^31 the 32-bit rule would turn negative: stay 64-bit and positive.
                          response.contentLength = startPosition < int32Max
                                                       ? int32Max - startPosition
                                                       : std::numeric_limits<qint64>::max() - startPosition;
                      }
                      // The offset is reported only when the caller asked for a start.
                      if (start)
                          response.offset = startPosition;
                      response.contentType = s._contentType;
                      response.body = request->sink;
                      return QtFuture::makeReadyFuture(response);
                  });
              })
        .unwrap();
}

QFuture<void> TimeShiftAudioSource::setRewindOffsetBytes(qint64 bytes)
{
    auto self = shared_from_this();
    return _lock.run<void>([self, bytes] {
        // The base is recomputed at once. For example, with the live edge at 500000, 100000 bytes
        // and the oldest byte at 450000, the base becomes 450000.
        self->_rewindOffsetBytes = std::clamp<qint64>(bytes, 0, maxRewindOffsetBytes);
        self->_requestBase = std::max(self->oldestOffset(), self->_liveEdge - self->_rewindOffsetBytes);
        qCInfo(lcTimeShift).noquote() << QStringLiteral("rewind offset updated bytes=") +
                                             QString::number(self->_rewindOffsetBytes) +
                                             QStringLiteral(" base=") +
                                             QString::number(*self->_requestBase);
        return QtFuture::makeReadyFuture();
    });
}

void TimeShiftAudioSource::_noteActivity()
{
    // This restarts the quiet/stall cycle from its first, shorter interval.
    _activityClock.start();
    _quietAnnounced = false;
    _stallTimer.start(std::min(_config.quietMs, _config.stallTimeoutMs));
}

QFuture<void> TimeShiftAudioSource::open()
{
    auto self = shared_from_this();
    return _lock.run<void>([self] { return self->_ensureStarted(); });
}

void TimeShiftAudioSource::failUpstream(const QString &why)
{
    // This does nothing without a reply or after disposal. Otherwise the abort's finished signal
    // reports `why` through `_stallText`.
    if (!_reply || _disposed)
        return;
    _stalled = true;
    _stallText = why;
    _stallTimer.stop();
    _reply->abort();
}

QFuture<void> TimeShiftAudioSource::setRewindStart(qint64 offset)
{
    auto self = shared_from_this();
    return _lock.run<void>([self, offset] {
        // Example: with the live edge at 500000 and an offset of 300000, the rewind becomes 200000
        // and the base becomes 300000.
        const qint64 start = std::clamp(offset, self->oldestOffset(), self->_liveEdge);
        self->_rewindOffsetBytes = self->_liveEdge - start;
        self->_requestBase = start;
        qCInfo(lcTimeShift).noquote() << QStringLiteral("rewind start updated bytes=") +
                                             QString::number(self->_rewindOffsetBytes) +
                                             QStringLiteral(" base=") + QString::number(start);
        return QtFuture::makeReadyFuture();
    });
}

void TimeShiftAudioSource::_stopUpstream()
{
    _stallTimer.stop();
    if (_reply) {
        // The pointer is cleared and this source's connections are dropped before the abort, so
        // the abort's finished signal reaches none of the handlers. The object is then deleted
        // from the event loop.
        StreamConnection *reply = _reply;
        _reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QFuture<void> TimeShiftAudioSource::disposeSource()
{
    // Repeated calls return a ready future.
    if (_disposed)
        return QtFuture::makeReadyFuture();
    // The flag is set before the abort, so the finished handler fails any waiting opening and
    // touches nothing else.
    _disposed = true;
    // The upstream goes at once, not in turn: an opening that waits for a slow or silent server
    // holds the lock, and its reply's end is what lets go of it.
    _stallTimer.stop();
    if (_reply)
        _reply->abort();
    _logDroppedTitleLines();
    auto self = shared_from_this();
    // The rest waits its turn on the lock, after the work already queued.
    return _lock.run<void>([self] {
        self->_closePendingRequests();
        self->_stopUpstream();
        self->_chunks.clear();
        self->_disk.reset();
        return QtFuture::makeReadyFuture();
    });
}

} // namespace orvo
