// When buffered audio arrived, by absolute offset.
#include "audio/time_shift_audio_source.h"

#include "audio/disk_buffer_store.h"

#include <algorithm>

namespace orvo {

// Below the memory window only the disk can answer, and only when it reaches back that far.
std::optional<qint64> TimeShiftAudioSource::receivedAtMicros(qint64 offset) const
{
    if (offset < _baseOffset)
        return _disk && offset >= oldestOffset() ? _disk->receivedAtMicros(offset) : std::nullopt;
    // First chunk ending past offset: chunks [0,100) and [100,250) with offset 100 give the
    // second.
    auto chunk = std::upper_bound(
        _chunks.begin(), _chunks.end(), offset,
        [](qint64 at, const BufferedChunk &c) { return at < c.offset + c.bytes.size(); });
    if (chunk == _chunks.end() || chunk->offset > offset)
        return std::nullopt;
    return chunk->receivedAtMicros;
}

} // namespace orvo
