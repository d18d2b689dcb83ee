#pragma once

// Internal to the history store's sources: local wall-clock time of many instants, fast.

#include <QDateTime>

namespace orvo::history_sql {

constexpr qint64 msPerDay = 86'400'000;
constexpr qint64 msPerHour = 3'600'000;

inline qint64 floorDiv(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if (value % divisor != 0 && (value < 0) != (divisor < 0))
        --quotient;
    return quotient;
}

// The local offset from UTC of instants in time order. Asking the time zone for each of a
// million rows would take seconds; rows come in runs within the same span (an hour unless
// chosen otherwise), and the offset is the same at both ends of a span for every span but those
// of a change, where each instant is asked on its own. Zones change their offset at most once a
// day, so a span of up to a day misses no change.
class LocalOffsets
{
public:
    explicit LocalOffsets(qint64 spanMs = msPerHour) : _spanMs(spanMs) {}

    int secondsAt(qint64 ms)
    {
        if (_known && ms >= _spanStart && ms < _spanStart + _spanMs)
            return _offset;
        const qint64 spanStart = floorDiv(ms, _spanMs) * _spanMs;
        const int first = offsetAt(spanStart);
        const int last = offsetAt(spanStart + _spanMs - 1);
        _known = first == last;
        if (!_known)
            return offsetAt(ms);
        _spanStart = spanStart;
        _offset = first;
        return first;
    }

    // The local wall-clock time of `ms`, in milliseconds since 1970-01-01T00:00 local.
    qint64 wallAt(qint64 ms) { return ms + qint64(secondsAt(ms)) * 1000; }

private:
    static int offsetAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

    qint64 _spanMs;
    bool _known = false;
    qint64 _spanStart = 0;
    int _offset = 0;
};

} // namespace orvo::history_sql
