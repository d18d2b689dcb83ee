#pragma once

#include "audio/time_shift_audio_source.h"
#include "endpoints.h"
#include "model/time_shift.h"

#include <memory>
#include <vector>

namespace orvo {

// The audio of a connection that a failover or a reconnect replaced, kept on disk to be played
// behind live: its source (upstream closed), the endpoint it came from, the track marks found in
// it, and where its audio goes on from the segment before it.
struct PastSegment
{
    std::shared_ptr<TimeShiftAudioSource> source;
    RadioEndpoint endpoint;
    std::vector<TimeShift::TrackMark> marks;
    qint64 joinOffset = 0;
};

} // namespace orvo
