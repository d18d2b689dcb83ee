// Reads of the buffered audio by absolute offset, for saving a part of it.
#include "audio/time_shift_audio_source.h"

#include <algorithm>

namespace orvo {

std::optional<QByteArray> TimeShiftAudioSource::readBuffered(qint64 from, qint64 to) const
{
    if (from < _baseOffset || to > _liveEdge || from > to)
        return std::nullopt;
    QByteArray out;
    out.reserve(to - from);
    // The chunks are in offset order: the first one that ends after `from` starts the copy.
    auto chunk = std::upper_bound(
        _chunks.begin(), _chunks.end(), from,
        [](qint64 offset, const BufferedChunk &c) { return offset < c.offset + c.bytes.size(); });
    for (; chunk != _chunks.end() && chunk->offset < to; ++chunk) {
        const qint64 begin = std::max(from, chunk->offset) - chunk->offset;
        const qint64 end =
            std::min<qint64>(to, chunk->offset + chunk->bytes.size()) - chunk->offset;
        out.append(chunk->bytes.constData() + begin, end - begin);
    }
    if (out.size() != to - from)
        return std::nullopt;
    return out;
}

std::optional<qint64> TimeShiftAudioSource::receivedAtMicros(qint64 offset) const
{
    auto chunk = std::upper_bound(
        _chunks.begin(), _chunks.end(), offset,
        [](qint64 at, const BufferedChunk &c) { return at < c.offset + c.bytes.size(); });
    if (chunk == _chunks.end() || chunk->offset > offset)
        return std::nullopt;
    return chunk->receivedAtMicros;
}

} // namespace orvo
