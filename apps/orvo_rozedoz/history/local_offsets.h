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
// million rows would take seconds; rows come in runs within the same hour, and the offset is
// the same at both ends of an hour for every hour but those of a change, where each instant is
// asked on its own.
class LocalOffsets
{
public:
    int secondsAt(qint64 ms)
    {
        if (_known && ms >= _hourStart && ms < _hourStart + msPerHour)
            return _offset;
        const qint64 hourStart = floorDiv(ms, msPerHour) * msPerHour;
        const int first = offsetAt(hourStart);
        const int last = offsetAt(hourStart + msPerHour - 1);
        _known = first == last;
        if (!_known)
            return offsetAt(ms);
        _hourStart = hourStart;
        _offset = first;
        return first;
    }

    // The local wall-clock time of `ms`, in milliseconds since 1970-01-01T00:00 local.
    qint64 wallAt(qint64 ms) { return ms + qint64(secondsAt(ms)) * 1000; }

private:
    static int offsetAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

    bool _known = false;
    qint64 _hourStart = 0;
    int _offset = 0;
};

} // namespace orvo::history_sql
