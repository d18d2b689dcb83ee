/*
 * A thread-safe byte queue between a producer that adds blocks and a reader that blocks in `read`
 * until bytes, the end, a failure or a cancel arrive. One mutex guards the block deque, the offset
 * into the front block, the queued count and the sticky flags, and the condition variable wakes
 * waiting readers after each change. A drain mark set by `armDrain` is checked after each `read`
 * or `takeAvailable`, and every callback runs only after the lock is released.
 */
#include "audio/source_byte_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace orvo {

SourceByteStream::SourceByteStream(std::function<void()> onCancel) : _onCancel(std::move(onCancel)) {}

void SourceByteStream::setOnCancel(std::function<void()> onCancel)
{
    {
        std::lock_guard lock(_mutex);
        // After a cancel, `cancel` has already moved the old callback out and will not run again,
        // so the new one is run here, on the caller's thread and outside the lock.
        if (!_cancelled) {
            _onCancel = std::move(onCancel);
            return;
        }
    }
    if (onCancel)
        onCancel();
}

void SourceByteStream::setOnDrained(std::function<void()> onDrained)
{
    std::lock_guard lock(_mutex);
    _onDrained = std::move(onDrained);
}

bool SourceByteStream::armDrain(qint64 lowWater)
{
    std::lock_guard lock(_mutex);
    // Already at or below the mark (say 4096 queued, lowWater 8192), no read would cross it, so
    // the arm is cleared and the producer may add at once.
    if (_queued <= lowWater || _cancelled) {
        _drainAt.reset();
        return false;
    }
    _drainAt = lowWater;
    return true;
}

qint64 SourceByteStream::queuedBytes() const
{
    std::lock_guard lock(_mutex);
    return _queued;
}

void SourceByteStream::add(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard lock(_mutex);
        if (_closed || _cancelled)
            return;
        _queued += bytes.size();
        _blocks.push_back(std::move(bytes));
    }
    _ready.notify_all();
}

void SourceByteStream::close()
{
    {
        std::lock_guard lock(_mutex);
        _closed = true;
    }
    _ready.notify_all();
}

void SourceByteStream::fail(const QString &error)
{
    {
        std::lock_guard lock(_mutex);
        // Only an error that comes before any close is kept; a fail after a normal close still
        // leaves the body ended cleanly.
        if (!_closed && !_error)
            _error = error;
        _closed = true;
    }
    _ready.notify_all();
}

qint64 SourceByteStream::read(char *buffer, qint64 size)
{
    std::unique_lock lock(_mutex);
    _ready.wait(lock, [this] { return _cancelled || !_blocks.empty() || _closed; });
    if (_cancelled)
        return -1;
    // Queued bytes are handed out before the end is reported: 0 for a clean end, -1 once `fail`
    // recorded an error.
    if (_blocks.empty())
        return _error ? -1 : 0;
    qint64 copied = 0;
    // With size 100 and blocks of 60 and 80, this takes 60 and pops the first block, then takes 40
    // from the second, leaving `_frontOffset` at 40.
    while (copied < size && !_blocks.empty()) {
        const QByteArray &front = _blocks.front();
        const qint64 take = std::min(size - copied, front.size() - _frontOffset);
        std::memcpy(buffer + copied, front.constData() + _frontOffset, static_cast<size_t>(take));
        copied += take;
        _frontOffset += take;
        if (_frontOffset == front.size()) {
            _blocks.pop_front();
            _frontOffset = 0;
        }
    }
    _queued -= copied;
    // Copied out under the lock, called after it: the callback posts to the producer.
    std::function<void()> drained;
    // The arm fires once: it is reset, so later reads stay silent until `armDrain` is called
    // again.
    if (_drainAt && _queued <= *_drainAt) {
        _drainAt.reset();
        drained = _onDrained;
    }
    lock.unlock();
    if (drained)
        drained();
    return copied;
}

bool SourceByteStream::waitForData(int timeoutMs)
{
    std::unique_lock lock(_mutex);
    // The predicate's value is returned, so this is also true when the wake came just as the time
    // ran out.
    return _ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return _cancelled || !_blocks.empty() || _closed; });
}

void SourceByteStream::cancel()
{
    std::function<void()> onCancel;
    {
        std::lock_guard lock(_mutex);
        // The early return keeps the cancel callback to a single call.
        if (_cancelled)
            return;
        _cancelled = true;
        _blocks.clear();
        _queued = 0;
        _drainAt.reset();
        onCancel = std::move(_onCancel);
    }
    _ready.notify_all();
    if (onCancel)
        onCancel();
}

QByteArray SourceByteStream::takeAvailable()
{
    std::unique_lock lock(_mutex);
    QByteArray all;
    for (const QByteArray &block : _blocks)
        all += block;
    // The first `_frontOffset` bytes of the front block were already read, so they are cut from
    // the joined copy.
    all.remove(0, _frontOffset);
    _blocks.clear();
    _frontOffset = 0;
    _queued = 0;
    // Drained like any read.
    const std::function<void()> drained = std::exchange(_drainAt, std::nullopt) ? _onDrained : nullptr;
    lock.unlock();
    if (drained)
        drained();
    return all;
}

bool SourceByteStream::isClosed() const
{
    std::lock_guard lock(_mutex);
    return _closed;
}

bool SourceByteStream::isCancelled() const
{
    std::lock_guard lock(_mutex);
    return _cancelled;
}

std::optional<QString> SourceByteStream::error() const
{
    std::lock_guard lock(_mutex);
    return _error;
}

} // namespace orvo
