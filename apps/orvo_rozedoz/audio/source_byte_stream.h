#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orvo {

// The body of one answer of the time-shift source: filled on the UI thread, read on the audio
// decoder's thread. End, failure and cancellation are sticky; a reader blocked in `read` wakes
// for each of them. The producer bounds what it queues by `queuedBytes`, and asks to be told
// when the reader has drained the queue (`armDrain`).
class SourceByteStream
{
public:
    explicit SourceByteStream(std::function<void()> onCancel = {});

    // What to do when the reader lets go; runs at once if it already has.
    void setOnCancel(std::function<void()> onCancel);
    // What to do once an armed queue has drained. Runs on the reader's thread, from `read`,
    // outside the stream's lock: it may only post work elsewhere.
    void setOnDrained(std::function<void()> onDrained);

    // Producer side (UI thread). Blocks added after close or cancel are dropped.
    void add(QByteArray bytes);
    void close();
    void fail(const QString &error);
    // Asks for one call of the drained callback once the queue holds `lowWater` bytes or fewer.
    // False when it already does: then no call comes, and the producer may add at once.
    bool armDrain(qint64 lowWater);
    qint64 queuedBytes() const;

    // Consumer side (any thread). `read` waits for bytes; returns their count, 0 at the end of
    // the body, -1 after a failure or a cancel.
    qint64 read(char *buffer, qint64 size);
    // Waits at most `timeoutMs` for something `read` answers at once (bytes, the end, a failure
    // or a cancel); false when the time ran out first.
    bool waitForData(int timeoutMs);
    // The reader lets go: no more bytes wanted. Runs the cancel callback once.
    void cancel();

    // Non-blocking looks, for tests and diagnostics; taking counts as reading.
    QByteArray takeAvailable();
    bool isClosed() const;
    bool isCancelled() const;
    std::optional<QString> error() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<QByteArray> _blocks;
    qint64 _frontOffset = 0; // bytes of the front block already read
    qint64 _queued = 0;      // bytes added and not yet read
    std::optional<qint64> _drainAt; // armed: call `_onDrained` at this many queued bytes
    bool _closed = false;
    bool _cancelled = false;
    std::optional<QString> _error;
    std::function<void()> _onCancel;
    std::function<void()> _onDrained;
};

} // namespace orvo
