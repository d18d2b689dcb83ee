#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace orvo {

// The audio of one connection kept on disk, hours behind live: the stream's bytes cut into piece
// files in a folder of its own, an index of byte offset and wall time, and the stream's title
// changes. Bytes are gathered and written about once a second on a thread of the store's own, so
// that a slow disk never holds up the window; the oldest audio goes in whole pieces once the
// bound is reached. The folder goes with the store. Lives on the UI thread.
class DiskBufferStore : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        // Where the pieces go (made 0700; files 0600). Empty: no disk buffer.
        QString folder;
        // The most the pieces may hold, in bytes.
        qint64 maxBytes = 0;
        // The size at which a piece is closed and the next begun.
        qint64 pieceBytes = 1024 * 1024;
        int flushMs = 1000;
        // Tests: the writes fail once this many bytes were written (-1: never).
        qint64 writeFailsAfterBytes = -1;
    };

    struct TitleChange
    {
        qint64 offset;
        QString title;
    };

    // `startOffset`: the stream position of the first byte to be appended.
    DiskBufferStore(qint64 startOffset, Config config, QObject *parent = nullptr);
    // Removes the folder, after any write still under way.
    ~DiskBufferStore() override;

    const Config &config() const { return _config; }
    void setMaxBytes(qint64 bytes);

    // The next bytes of the stream, in order, and when they came.
    void append(qint64 offset, const QByteArray &bytes, qint64 receivedAtMicros);
    void noteTitleChange(qint64 offset, const QString &title);
    // Writes what is gathered now, without waiting for the next batch.
    void flush();

    // The oldest byte still kept, and the end of what is on disk and readable.
    qint64 baseOffset() const { return _pieces.empty() ? _pendingOffset : _pieces.front().offset; }
    qint64 storedEnd() const { return _storedEnd; }
    // The bytes the pieces hold on disk (what is written or being written).
    qint64 diskBytes() const;
    int pieceCount() const { return int(_pieces.size()); }
    // The bytes [from, to) from disk; empty when any of them is not stored.
    QByteArray read(qint64 from, qint64 to) const;
    // The same, read on the store's own thread: after the writes that came before, and before
    // the removal of any piece evicted meanwhile, so that what is stored now is read whole.
    QFuture<QByteArray> readLater(qint64 from, qint64 to) const;
    // When the byte at `offset` came, to within a batch; none outside the store.
    std::optional<qint64> receivedAtMicros(qint64 offset) const;
    // The first byte that came at or after `micros`; none outside the store.
    std::optional<qint64> offsetAt(qint64 micros) const;
    // The changes over the stored audio, oldest first, and the one before it that names the
    // oldest audio's title.
    const std::deque<TitleChange> &titleChanges() const { return _titles; }
    bool hasFailed() const { return _failed; }

    // The folder all connections' stores of this run go in, under the user's cache folder.
    static QString runFolder();
    // Removes what runs that are gone left under the cache folder's buffer root (or `root`):
    // only folders named by the process number of a program no longer running, or of this one.
    static void removeLeftovers(const QString &root = QString());
    static QString defaultRoot();

signals:
    // A write failed: nothing more is written, and what was is dropped. Said once.
    void failed(const QString &why);

private:
    struct Piece
    {
        int number;
        qint64 offset;
        qint64 size; // appended so far, written or under way
    };
    struct IndexEntry
    {
        qint64 offset;
        qint64 receivedAtMicros;
    };
    struct Shared;

    QString _piecePath(int number) const;
    void _evict();
    void _onWritten(qint64 end, const QString &error);

    Config _config;
    std::shared_ptr<Shared> _shared;
    QThreadPool *_pool;
    QTimer _flushTimer;
    std::deque<Piece> _pieces;
    std::deque<IndexEntry> _index;
    std::deque<TitleChange> _titles;
    QByteArray _pending;
    qint64 _pendingOffset;
    qint64 _storedEnd;
    int _nextPiece = 0;
    bool _failed = false;
};

} // namespace orvo
