// Behind live beyond the memory window: the connection's audio also goes to a disk buffer, and
// readers behind the memory window are served from it.
#include "audio/time_shift_audio_source.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>

namespace orvo {
namespace {
// The disk bound is sized by this rate while the stream's own is unknown.
constexpr qint64 assumedDiskBytesPerSecond = 320 * 1000 / 8;
} // namespace

qint64 TimeShiftAudioSource::oldestOffset() const
{
    if (_disk && !_disk->hasFailed())
        return std::min(_baseOffset, std::max(_disk->baseOffset(), qint64(0)));
    return _baseOffset;
}

qint64 TimeShiftAudioSource::_diskBoundBytes() const
{
    if (_config.disk.maxBytes > 0)
        return _config.disk.maxBytes;
    const qint64 rate = _kbps > 0 ? bytesPerSecond() : assumedDiskBytesPerSecond;
    return _config.diskKeepSeconds * rate;
}

void TimeShiftAudioSource::_openDiskBuffer()
{
    if (_disk || _disposed || _config.disk.folder.isEmpty())
        return;
    DiskBufferStore::Config config = _config.disk;
    config.maxBytes = _diskBoundBytes();
    config.pieceBytes = std::clamp<qint64>(config.maxBytes / 8, 1, config.pieceBytes);
    _disk = std::make_unique<DiskBufferStore>(_baseOffset, config);
    qCInfo(lcTimeShift).noquote() << QStringLiteral("disk buffer keeps ") +
                                         QString::number(_config.diskKeepSeconds) +
                                         QStringLiteral("s bound=") +
                                         QString::number(config.maxBytes) + u'B';
    // What memory holds goes first, so that the disk buffer reaches back as far as memory does.
    for (const BufferedChunk &chunk : _chunks)
        _disk->append(chunk.offset, chunk.bytes, chunk.receivedAtMicros);
    for (const TitleChange &change : _titleChanges)
        _disk->noteTitleChange(change.offset, change.title);
    connect(_disk.get(), &DiskBufferStore::failed, this, [this](const QString &why) {
        qCWarning(lcTimeShift).noquote()
            << QStringLiteral("disk buffer unavailable, keeping the memory window only: ") + why;
        // Not from inside the store's own signal: the store goes.
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                _disk.reset();
                if (_requestBase)
                    _requestBase = std::max(*_requestBase, _baseOffset);
                emit diskBufferFailed(why);
            },
            Qt::QueuedConnection);
    });
}

void TimeShiftAudioSource::setDiskKeepSeconds(qint64 seconds)
{
    _config.diskKeepSeconds = std::max<qint64>(0, seconds);
    if (_config.diskKeepSeconds == 0) {
        _disk.reset();
        if (_requestBase)
            _requestBase = std::max(*_requestBase, _baseOffset);
        return;
    }
    if (_disk)
        _disk->setMaxBytes(_diskBoundBytes());
    else
        _openDiskBuffer();
}

// Hands the request what the disk holds of [from, limit) before the memory window; returns the
// position reached. What the disk cannot give (not yet written, or gone) is skipped up to memory.
qint64 TimeShiftAudioSource::_feedFromDisk(ActiveRequest &request, qint64 from, qint64 limit)
{
    if (!_disk || _disk->hasFailed())
        return std::min(_baseOffset, limit);
    const qint64 stop = std::min({limit, _baseOffset, _disk->storedEnd()});
    if (from < stop) {
        const QByteArray bytes = _disk->read(from, stop);
        if (bytes.size() == stop - from) {
            request.sink->add(bytes);
            return stop;
        }
    }
    return std::min(_baseOffset, limit);
}

std::optional<QByteArray> TimeShiftAudioSource::readStoredRange(qint64 from, qint64 to) const
{
    if (from > to || from < oldestOffset() || to > _liveEdge)
        return std::nullopt;
    QByteArray out;
    out.reserve(to - from);
    qint64 at = from;
    if (at < _baseOffset) {
        const qint64 stop = std::min(to, _baseOffset);
        if (!_disk || stop > _disk->storedEnd())
            return std::nullopt;
        out = _disk->read(at, stop);
        if (out.size() != stop - at)
            return std::nullopt;
        at = stop;
    }
    for (const BufferedChunk &chunk : _chunks) {
        if (at >= to)
            break;
        const qint64 chunkEnd = chunk.offset + qint64(chunk.bytes.size());
        if (chunkEnd <= at)
            continue;
        const qint64 stop = std::min(to, chunkEnd);
        out += chunk.bytes.mid(at - chunk.offset, stop - at);
        at = stop;
    }
    if (at != to)
        return std::nullopt;
    return out;
}

std::vector<TimeShiftAudioSource::TitleChange> TimeShiftAudioSource::storedTitleChanges() const
{
    std::vector<TitleChange> all;
    const qint64 firstInMemory =
        _titleChanges.empty() ? _liveEdge + 1 : _titleChanges.front().offset;
    if (_disk && !_disk->hasFailed()) {
        for (const DiskBufferStore::TitleChange &change : _disk->titleChanges())
            if (change.offset < firstInMemory)
                all.push_back({change.offset, change.title});
    }
    all.insert(all.end(), _titleChanges.begin(), _titleChanges.end());
    return all;
}

} // namespace orvo
