/*
 * Counts bytes per whole second in a ring of keptSeconds slots, indexed by second modulo its size.
 * add advances the latest second and zeroes skipped slots; bytesOverLast sums whole seconds before
 * the current one.
 */
#include "audio/upstream_rate.h"

#include <algorithm>

namespace orvo {

void UpstreamRate::restart(qint64 startMs)
{
    _startMs = startMs;
    _second = 0;
    _bytes.fill(0);
}

qint64 UpstreamRate::_secondAt(qint64 nowMs) const
{
    // Never below the latest counted second, so a clock going back keeps counting into it.
    return std::max(_second, std::max<qint64>(0, nowMs - _startMs) / 1000);
}

qint64 UpstreamRate::_bytesIn(qint64 second) const
{
    if (second < 0 || second > _second || second <= _second - keptSeconds)
        return 0;
    return _bytes[size_t(second % keptSeconds)];
}

void UpstreamRate::add(qint64 nowMs, qint64 bytes)
{
    const qint64 second = _secondAt(nowMs);
    // The seconds in between brought nothing.
    for (qint64 s = std::max(_second + 1, second - keptSeconds + 1); s <= second; ++s)
        _bytes[size_t(s % keptSeconds)] = 0;
    _second = second;
    _bytes[size_t(second % keptSeconds)] += bytes;
}

std::optional<qint64> UpstreamRate::bytesOverLast(qint64 nowMs, int seconds) const
{
    const qint64 current = _secondAt(nowMs);
    // current < seconds means fewer whole seconds than asked have passed.
    if (seconds <= 0 || seconds >= keptSeconds || current < seconds)
        return std::nullopt;
    qint64 total = 0;
    for (qint64 s = current - seconds; s < current; ++s)
        total += _bytesIn(s);
    return total;
}

} // namespace orvo
