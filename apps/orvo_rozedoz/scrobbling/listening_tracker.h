#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace orvo {

// The song at the playhead, as the listener hears it.
struct HeardSong
{
    QString key; // artist, U+0000, title
    QString artist;
    QString title;
    bool isSong = false; // false: a station break or the station's own announcement
    std::optional<qint64> playId;

    bool operator==(const HeardSong &other) const { return key == other.key; }
};

// What the listener hears at one moment.
struct ListeningSample
{
    bool listening = false; // playback is on: a session is open
    bool audible = false;   // audio actually comes out: playing, not muted, not buffering
    std::optional<HeardSong> song;
    // The listener moved the playhead (a rewind, back to live) since the last sample: a song
    // left this way was not heard to its end.
    bool jumped = false;
};

// Follows what the listener hears from samples taken at every change and on a steady tick:
// sessions, one row per song heard with the audio of it that actually played, and when a song
// is due to go out as "now playing" and as a listen. It owns no clock and writes nothing; its
// hooks do.
class ListeningTracker
{
public:
    // Listens need a song over this long, heard for half its length or this cap.
    static constexpr qint64 minSongMs = 30000;
    static constexpr qint64 listenCapMs = 240000;
    // Rows are written again after this much more audio, so a kill loses little.
    static constexpr qint64 progressStepMs = 10000;

    struct Row
    {
        int serial = 0;
        HeardSong song;
        qint64 heardFrom = 0;  // when the listener began hearing it
        qint64 heardMs = 0;    // audio of it that played in this row
        qint64 carriedMs = 0;  // heard of the same airing just before a pause, for the listen
        qint64 listenFrom = 0; // the listen's time: the first of those hearings
        std::optional<qint64> airedMs;
        bool heardToEnd = false;
        bool nowPlayingSent = false;
        bool listenSent = false;
        bool closed = false;
    };

    struct Hooks
    {
        std::function<void(qint64 now)> sessionStarted;
        std::function<void(qint64 now)> sessionStopped;
        std::function<void(const Row &)> rowStarted;
        std::function<void(const Row &)> rowChanged; // heard time, aired length, end
        std::function<void(const Row &)> nowPlaying;
        std::function<void(const Row &)> listen;
    };

    explicit ListeningTracker(Hooks hooks) : _hooks(std::move(hooks)) {}

    void observe(qint64 nowMs, const ListeningSample &sample);
    // The aired length of a row's song, once known; rows long closed are forgotten.
    void setAiredLength(int serial, qint64 airedMs);

    const Row *currentRow() const;
    bool inSession() const { return _inSession; }

private:
    void _closeRow(bool heardToEnd);
    void _openRow(qint64 now, const HeardSong &song);
    void _judge(Row &row);
    Row *_find(int serial);

    Hooks _hooks;
    bool _inSession = false;
    bool _audible = false;
    qint64 _lastSampleMs = 0;
    qint64 _lastWrittenMs = 0;
    int _nextSerial = 1;
    std::deque<Row> _rows; // the open row last, a few closed ones before it
};

} // namespace orvo
