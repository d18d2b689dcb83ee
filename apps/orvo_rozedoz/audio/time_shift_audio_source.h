#pragma once

#include "base/async_lock.h"
#include "audio/icy_metadata.h"
#include "audio/source_byte_stream.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvo {

class StreamConnection;

// One answer of the source to a byte-range request.
struct SourceResponse
{
    bool rangeRequestsSupported = true;
    std::optional<qint64> sourceLength; // never known for a live stream
    qint64 contentLength = 0;
    std::optional<qint64> offset;       // absolute start position, when a start was asked for
    QString contentType;
    std::shared_ptr<SourceByteStream> body;
};

// The audio source of one connection: opens the station's stream with one GET, keeps the last
// 60 s of it in memory, and answers byte-range requests from a position a settable number of
// bytes behind the live edge, then with live bytes as they arrive. Lives on the UI thread.
class TimeShiftAudioSource : public QObject, public std::enable_shared_from_this<TimeShiftAudioSource>
{
    Q_OBJECT
public:
    struct Config
    {
        qint64 windowMicros = 60LL * 1000 * 1000;
        // With no byte (head or body) for this long the upstream is ended with a time-out.
        int stallTimeoutMs = 15000;
        // With no byte for this long the source says the upstream went quiet (once per silence).
        int quietMs = 1000;
        // A server sending far faster than its bit rate must not exhaust memory.
        qint64 maxBufferBytes = 32LL * 1024 * 1024;
        // Wall-clock time in microseconds since the epoch; tests move it by hand.
        std::function<qint64()> nowMicros;
    };

    // Where in the audio the stream's title changed: `offset` is the first audio byte under the
    // new title.
    struct TitleChange
    {
        qint64 offset;
        QString title;
    };

    static std::shared_ptr<TimeShiftAudioSource> create(const QUrl &uri);
    static std::shared_ptr<TimeShiftAudioSource> create(const QUrl &uri, Config config);
    ~TimeShiftAudioSource() override;

    // The version-4 UUID that addresses this source, in its usual text form.
    const QString &id() const { return _id; }
    const QUrl &uri() const { return _uri; }
    QString userAgent() const;

    // `body` lets the reader bring the stream it already waits on; by default a new one.
    QFuture<SourceResponse> request(std::optional<qint64> start, std::optional<qint64> end,
                                    std::shared_ptr<SourceByteStream> body = nullptr);
    // Opens the upstream now, before any reader asks: a connection made ahead of need.
    QFuture<void> open();
    // Ends the upstream as failed (it stalled), so that readers fail over.
    void failUpstream(const QString &why);
    // Milliseconds since the upstream last sent a byte (or since it was opened).
    qint64 msSinceLastByte() const { return _lastByteClock.isValid() ? _lastByteClock.elapsed() : 0; }
    // Open or opening, with no end and no failure yet.
    bool isUpstreamHealthy() const { return !_disposed && !_upstreamDone && !_upstreamError; }
    QFuture<void> setRewindOffsetBytes(qint64 bytes);
    // Puts the next request's start at the absolute position `offset` (within the buffer), and
    // keeps that distance behind live.
    QFuture<void> setRewindStart(qint64 offset);
    QFuture<void> disposeSource();

    // The source registered under `id`, while it lives (UI thread only).
    static std::shared_ptr<TimeShiftAudioSource> lookup(const QString &id);

    qint64 liveEdge() const { return _liveEdge; }
    qint64 baseOffset() const { return _baseOffset; }
    qint64 bufferedBytes() const { return _liveEdge - _baseOffset; }
    std::optional<qint64> requestBase() const { return _requestBase; }
    qint64 rewindOffsetBytes() const { return _rewindOffsetBytes; }
    const QString &contentType() const { return _contentType; }
    bool isDisposed() const { return _disposed; }
    bool isUpstreamDone() const { return _upstreamDone; }
    std::optional<QString> upstreamErrorText() const;
    int activeRequestCount() const { return static_cast<int>(_activeRequests.size()); }
    // The title the stream named first (no change: the track was already on), and the changes
    // since, oldest first, while their audio is buffered.
    const std::optional<QString> &initialStreamTitle() const { return _initialStreamTitle; }
    const std::deque<TitleChange> &titleChanges() const { return _titleChanges; }

signals:
    void streamTitleChanged(qint64 offset, const QString &title);
    // The upstream ended or failed; what it sent is still served.
    void upstreamFinished();
    void upstreamQuiet();

private:
    struct BufferedChunk
    {
        qint64 offset;
        QByteArray bytes;
        qint64 receivedAtMicros;
    };
    struct ActiveRequest
    {
        std::shared_ptr<SourceByteStream> sink;
        std::optional<qint64> end;
        qint64 position = 0;
        bool closed = false;
        void close();
    };
    using RequestPtr = std::shared_ptr<ActiveRequest>;

    TimeShiftAudioSource(const QUrl &uri, Config config);

    QFuture<void> _ensureStarted();
    void _onHead(StreamConnection *reply);
    void _onBytes(QByteArray bytes);
    void _onBodyError(const QString &error);
    void _onBodyEnd();
    QByteArray _stripInStreamMetadata(const QByteArray &bytes);
    void _onMetadataBlock(qint64 audioOffset, const QByteArray &block);
    void _appendChunk(QByteArray bytes);
    void _evictOldChunks(qint64 nowMicros);
    void _deliverChunkToRequests(qint64 chunkOffset, const QByteArray &bytes);
    void _flushBufferedBytes(ActiveRequest &request);
    void _closePendingRequests();
    void _failPendingRequests(const QString &error);
    void _removeRequest(const ActiveRequest *request);
    void _storeUpstreamError(std::exception_ptr error);
    void _stopUpstream();
    void _noteActivity();
    qint64 _now() const;

    const QString _id;
    const QUrl _uri;
    Config _config;
    qint64 _rewindOffsetBytes = 0;
    AsyncLock _lock;
    std::vector<RequestPtr> _activeRequests;
    std::deque<BufferedChunk> _chunks;
    QPointer<StreamConnection> _reply;
    QTimer _stallTimer;
    bool _stalled = false;
    QString _stallText;
    QElapsedTimer _lastByteClock;
    QElapsedTimer _activityClock; // since the last byte of the head or the body
    bool _quietAnnounced = false;
    QString _contentType = QStringLiteral("audio/mpeg");
    bool _started = false;
    bool _disposed = false;
    bool _upstreamDone = false;
    std::exception_ptr _upstreamError;
    QString _upstreamStackTrace;
    qint64 _liveEdge = 0;
    qint64 _baseOffset = 0;
    std::optional<qint64> _requestBase;

    // In-stream (ICY) metadata: cut out of the body, its titles kept.
    IcyMetadataCutter _icyCutter;
    std::optional<QString> _initialStreamTitle;
    std::optional<QString> _streamTitle;
    std::deque<TitleChange> _titleChanges;
};

// The error of an upstream that failed or stalled; its text says why.
class UpstreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvo
