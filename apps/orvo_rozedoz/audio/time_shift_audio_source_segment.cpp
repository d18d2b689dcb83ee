// A replaced connection kept as a past segment: its audio on disk stays playable behind live
// after a failover or a reconnect, within the one disk bound shared with the newer segments.
#include "audio/time_shift_audio_source.h"

#include "log_categories.h"

#include <QDebug>

namespace orvo {

bool TimeShiftAudioSource::keepAsPastSegment()
{
    if (_disposed || _pastSegment || !_disk || _disk->hasFailed() || bufferedBytes() <= 0)
        return false;
    _pastSegment = true;
    _stopUpstream();
    _logDroppedTitleLines();
    // It ended: readers get everything it holds and then its end, not its failure.
    _upstreamError = nullptr;
    _upstreamDone = true;
    _disk->flush();
    _settleRequests();
    qCInfo(lcTimeShift).noquote() << QStringLiteral("past segment kept ") + _uri.toString() +
                                         QStringLiteral(" bytes=") +
                                         QString::number(bufferedBytes());
    return true;
}

void TimeShiftAudioSource::releaseMemoryOnDisk()
{
    if (!_pastSegment || !_disk || _disk->hasFailed())
        return;
    while (!_chunks.empty() &&
           _chunks.front().offset + qint64(_chunks.front().bytes.size()) <= _disk->storedEnd()) {
        _baseOffset = _chunks.front().offset + _chunks.front().bytes.size();
        _chunks.pop_front();
    }
}

qint64 TimeShiftAudioSource::diskBytes() const
{
    return _disk && !_disk->hasFailed() ? _disk->diskBytes() : 0;
}

void TimeShiftAudioSource::boundDisk(qint64 maxBytes)
{
    if (_disk && maxBytes != _disk->config().maxBytes)
        _disk->setMaxBytes(maxBytes);
}

std::optional<qint64> TimeShiftAudioSource::readPosition() const
{
    for (const RequestPtr &request : _activeRequests) {
        if (!request->closed)
            return std::max(oldestOffset(), request->position - request->sink->queuedBytes());
    }
    return std::nullopt;
}

} // namespace orvo
