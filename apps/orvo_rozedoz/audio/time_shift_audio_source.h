#pragma once

#include "audio/disk_buffer_store.h"
#include "audio/icy_metadata.h"
#include "audio/source_byte_stream.h"
#include "audio/upstream_rate.h"
#include "base/async_lock.h"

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
// Everything the server sends is bounded: each reader is handed at most a few seconds of audio
// ahead of what it has read, and while a reader at the live edge has no room the socket is not
// read, so that TCP slows the sender; a sender that keeps sending far faster than the stream's
// bit rate all the same is failed, as are metadata intervals no station uses.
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
        // A server sending far faster than its bit rate must not exhaust memory. The kept stream
        // titles count in it too.
        qint64 maxBufferBytes = 32LL * 1024 * 1024;
        // The endpoint's nominal bit rate. 0: unknown, and the server's "icy-br" (within 8 to
        // 512) stands in for it.
        int bitrateKbps = 0;
        // Wall-clock time in microseconds since the epoch; tests move it by hand.
        std::function<qint64()> nowMicros;
        // Monotonic milliseconds, for the upstream's rate and the log's limits; tests move it by
        // hand.
        std::function<qint64()> steadyMs;
        // Behind live beyond the memory window, on disk: how long (0: memory only), and the
        // store's folder, bound and test hooks. A bound of 0 comes from the length and the rate.
        qint64 diskKeepSeconds = 0;
        DiskBufferStore::Config disk;
    };

    // What one reader may have queued and not read, in seconds of audio at the bit rate.
    static constexpr int queueSeconds = 4;
    // The in-stream metadata intervals accepted (stations use 8192 or 16000).
    static constexpr qint64 minIcyMetaInterval = 512;
    static constexpr qint64 maxIcyMetaInterval = 1024 * 1024;
    // The title changes kept, by count and by memory.
    static constexpr size_t maxTitleChanges = 32;
    static constexpr qint64 maxTitleChangeBytes = 64 * 1024;
    // A sender that brings more than this many times the bit rate over this many seconds is
    // broken; the first second, where the burst on connecting lands, is not counted.
    static constexpr int floodFactor = 4;
    static constexpr int floodSeconds = 10;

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
    // Milliseconds since the upstream last sent a byte (or since it was opened, or since reading
    // resumed); 0 while reading is held for a reader.
    qint64 msSinceLastByte() const
    {
        return _lastByteClock.isValid() && !_readingHeld ? _lastByteClock.elapsed() : 0;
    }
    // A reader at the live edge has no room: the socket is not read.
    bool isReadingHeld() const { return _readingHeld; }
    // The bit rate the source goes by, in bytes per second; 0 when unknown.
    qint64 bytesPerSecond() const { return _kbps * 1000LL / 8; }
    // The most one reader has queued and not read.
    qint64 queueLimitBytes() const;
    // The audio bytes received over the last `seconds` whole seconds; none while the upstream is
    // younger than that, or when reading was held meanwhile (the silence was ours).
    std::optional<qint64> audioBytesOverLast(int seconds) const;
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
    qint64 bufferedBytes() const { return _liveEdge - oldestOffset(); }
    // The oldest byte a request can start at: on disk when a disk buffer holds older audio.
    qint64 oldestOffset() const;
    // The disk buffer, while one works.
    const DiskBufferStore *diskBuffer() const { return _disk.get(); }
    // Keeps `seconds` behind live on disk from now on (what memory holds goes in first); 0: the
    // memory window only, and the disk buffer goes.
    void setDiskKeepSeconds(qint64 seconds);
    // The buffered bytes [from, to) of the stream, from disk and memory; none unless all of them
    // are still buffered.
    std::optional<QByteArray> readStoredRange(qint64 from, qint64 to) const;
    // The title changes over everything buffered (disk, then memory), oldest first.
    std::vector<TitleChange> storedTitleChanges() const;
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
    // The memory the kept title changes take, as counted against the buffer's cap.
    qint64 titleChangeBytes() const { return _titleBytes; }
    // When the byte at `offset` arrived (wall clock, microseconds; from the disk buffer's index
    // for older audio); none when it is not buffered.
    std::optional<qint64> receivedAtMicros(qint64 offset) const;

    // A past segment: the connection was replaced (a failover or a reconnect) and its audio on
    // disk is kept to be played behind live. The upstream is closed without an error, so that
    // readers end at its last byte; false (nothing changed) without a working disk buffer or
    // audio in it.
    bool keepAsPastSegment();
    bool isPastSegment() const { return _pastSegment; }
    // A past segment's memory chunks that are on disk go; reads come from disk from then on.
    void releaseMemoryOnDisk();
    // The bytes the disk buffer holds, and a new bound for it (whole pieces, oldest first; the
    // newest piece stays).
    qint64 diskBytes() const;
    void boundDisk(qint64 maxBytes);
    // Where the first reader has read to (what it was handed, less what it holds unread); none
    // without a reader.
    std::optional<qint64> readPosition() const;

signals:
    void streamTitleChanged(qint64 offset, const QString &title);
    // The upstream ended or failed; what it sent is still served.
    void upstreamFinished();
    void upstreamQuiet();
    // The disk buffer could not be written: the source goes on with the memory window alone.
    void diskBufferFailed(const QString &why);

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
        // Was handed everything up to the live edge: its next bytes come from the socket.
        bool live = false;
        void close();
    };
    using RequestPtr = std::shared_ptr<ActiveRequest>;

    TimeShiftAudioSource(const QUrl &uri, Config config);

    QFuture<void> _ensureStarted();
    void _onHead(StreamConnection *reply);
    void _noteReceived(qint64 bytes);
    void _onBytes(QByteArray bytes);
    void _onBodyError(const QString &error);
    void _onBodyEnd();
    QByteArray _stripInStreamMetadata(const QByteArray &bytes);
    void _onMetadataBlock(qint64 audioOffset, const QByteArray &block);
    void _keepTitleChange(qint64 audioOffset, const QString &title);
    void _dropOldestTitleChange();
    void _logTitleChange(qint64 audioOffset, const QString &title);
    void _logDroppedTitleLines();
    void _appendChunk(QByteArray bytes);
    void _openDiskBuffer();
    qint64 _diskBoundBytes() const;
    qint64 _feedFromDisk(ActiveRequest &request, qint64 from, qint64 limit);
    void _evictOldChunks(qint64 nowMicros);
    void _feed(ActiveRequest &request);
    void _feedRequests();
    void _onReaderDrained();
    void _settleRequests();
    void _updateReading();
    void _closePendingRequests();
    void _removeRequest(const ActiveRequest *request);
    void _storeUpstreamError(std::exception_ptr error);
    void _stopUpstream();
    void _noteActivity();
    qint64 _now() const;
    qint64 _steadyNow() const;

    const QString _id;
    const QUrl _uri;
    Config _config;
    qint64 _rewindOffsetBytes = 0;
    AsyncLock _lock;
    std::vector<RequestPtr> _activeRequests;
    std::deque<BufferedChunk> _chunks;
    std::unique_ptr<DiskBufferStore> _disk;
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
    int _kbps = 0;
    bool _headIn = false;
    bool _readingHeld = false;
    std::optional<qint64> _lastHeldMs; // when reading was last held (steady clock)
    bool _feedPosted = false;
    UpstreamRate _wireRate;  // everything the body brought
    UpstreamRate _audioRate; // the audio in it
    bool _floodReported = false;
    bool _pastSegment = false;

    // In-stream (ICY) metadata: cut out of the body, its titles kept.
    IcyMetadataCutter _icyCutter;
    std::optional<QString> _initialStreamTitle;
    std::optional<QString> _streamTitle;
    std::deque<TitleChange> _titleChanges;
    qint64 _titleBytes = 0;
    std::optional<qint64> _titleLogWindowStart;
    int _titleLinesWritten = 0;
    int _titleLinesDropped = 0;
};

// The error of an upstream that failed or stalled; its text says why.
class UpstreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvo
