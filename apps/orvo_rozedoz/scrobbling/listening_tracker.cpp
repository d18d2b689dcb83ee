#include "scrobbling/listening_tracker.h"

#include <algorithm>

namespace orvo {
namespace {
constexpr std::size_t keptClosedRows = 8;
} // namespace

const ListeningTracker::Row *ListeningTracker::currentRow() const
{
    return !_rows.empty() && !_rows.back().closed ? &_rows.back() : nullptr;
}

ListeningTracker::Row *ListeningTracker::_find(int serial)
{
    const auto row = std::find_if(_rows.begin(), _rows.end(),
                                  [serial](const Row &r) { return r.serial == serial; });
    return row == _rows.end() ? nullptr : &*row;
}

void ListeningTracker::observe(qint64 nowMs, const ListeningSample &sample)
{
    // The audio since the last sample played as that sample said: a state holds until the next.
    const qint64 elapsed = std::max<qint64>(0, nowMs - _lastSampleMs);
    _lastSampleMs = nowMs;
    if (_inSession && _audible && currentRow()) {
        Row &row = _rows.back();
        row.heardMs += elapsed;
        if (row.heardMs - _lastWrittenMs >= progressStepMs) {
            _lastWrittenMs = row.heardMs;
            if (_hooks.rowChanged)
                _hooks.rowChanged(row);
        }
        _judge(row);
    }

    if (!sample.listening) {
        if (_inSession) {
            _closeRow(false);
            _inSession = false;
            if (_hooks.sessionStopped)
                _hooks.sessionStopped(nowMs);
        }
        _audible = false;
        return;
    }
    if (!_inSession) {
        _inSession = true;
        if (_hooks.sessionStarted)
            _hooks.sessionStarted(nowMs);
    }
    const Row *row = currentRow();
    if (!sample.song || !row || !(row->song == *sample.song)) {
        // The playhead crossed into the next song while it played: the last one was heard to its
        // end, unless the listener moved the playhead.
        _closeRow(_audible && sample.audible && !sample.jumped);
        if (sample.song)
            _openRow(nowMs, *sample.song);
    }
    _audible = sample.audible;
    if (currentRow() && _audible) {
        Row &open = _rows.back();
        if (open.song.isSong && !open.nowPlayingSent) {
            open.nowPlayingSent = true;
            if (_hooks.nowPlaying)
                _hooks.nowPlaying(open);
        }
    }
}

void ListeningTracker::_openRow(qint64 now, const HeardSong &song)
{
    Row row;
    row.serial = _nextSerial++;
    row.song = song;
    row.heardFrom = now;
    row.listenFrom = now;
    // Back to the same airing after a pause: the listen counts both hearings, from the first.
    if (!_rows.empty()) {
        const Row &last = _rows.back();
        if (last.song == song && !last.heardToEnd && !last.airedMs) {
            row.carriedMs = last.heardMs + last.carriedMs;
            row.listenFrom = last.listenFrom;
            row.nowPlayingSent = false;
            row.listenSent = last.listenSent;
        }
    }
    _lastWrittenMs = 0;
    _rows.push_back(row);
    while (_rows.size() > keptClosedRows + 1)
        _rows.pop_front();
    if (_hooks.rowStarted)
        _hooks.rowStarted(_rows.back());
}

void ListeningTracker::_closeRow(bool heardToEnd)
{
    if (!currentRow())
        return;
    Row &row = _rows.back();
    row.closed = true;
    row.heardToEnd = heardToEnd;
    if (_hooks.rowChanged)
        _hooks.rowChanged(row);
    _judge(row);
}

void ListeningTracker::setAiredLength(int serial, qint64 airedMs)
{
    Row *row = _find(serial);
    if (!row || row->airedMs)
        return;
    row->airedMs = airedMs;
    if (_hooks.rowChanged)
        _hooks.rowChanged(*row);
    _judge(*row);
    // A later hearing of the same airing after a pause takes the length too.
    for (Row &other : _rows) {
        if (other.serial > serial && other.song == row->song && !other.airedMs) {
            other.airedMs = airedMs;
            if (_hooks.rowChanged)
                _hooks.rowChanged(other);
            _judge(other);
        }
    }
}

void ListeningTracker::_judge(Row &row)
{
    if (row.listenSent || !row.song.isSong)
        return;
    const qint64 heard = row.heardMs + row.carriedMs;
    // At the cap there is no need to wait for the length; under it the length decides.
    const bool due = heard >= listenCapMs || (row.airedMs && *row.airedMs > minSongMs &&
                                              heard >= std::min(*row.airedMs / 2, listenCapMs));
    if (!due)
        return;
    row.listenSent = true;
    // Later hearings of the same airing share the one listen.
    for (Row &other : _rows) {
        if (other.serial > row.serial && other.song == row.song)
            other.listenSent = true;
    }
    if (_hooks.listen)
        _hooks.listen(row);
}

} // namespace orvo
