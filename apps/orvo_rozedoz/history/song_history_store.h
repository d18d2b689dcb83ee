#pragma once

#include <QDate>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

struct sqlite3;

namespace orvo {

// A failed database step: opening, a statement, a constraint. `sqliteCode` is SQLite's extended
// result code, 0 when the failure did not come from SQLite (a folder that cannot be created).
class HistoryDatabaseException : public std::runtime_error
{
public:
    explicit HistoryDatabaseException(const std::string &message, int sqliteCode = 0)
        : std::runtime_error(message), _sqliteCode(sqliteCode)
    {
    }
    int sqliteCode() const { return _sqliteCode; }

private:
    int _sqliteCode;
};

// A result row whose column holds a value of the wrong type.
class HistoryTypeException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failed export: the file could not be written. Nothing is left under the chosen name, and a
// file that was there before stays as it was.
class HistoryExportException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How an export writes the plays: CSV (RFC 4180, UTF-8, CRLF line ends, a header row) or JSON
// (an array of objects), both with time, artist, title, reportedAt and liked for each play; or
// the array of listens that ListenBrainz imports.
enum class HistoryExportFormat
{
    csv,
    json,
    listenBrainz // ListenBrainz's import: listened_at in seconds and track_metadata per play
};

// One stored play as read.
struct SongHistoryRecord
{
    qint64 id = 0;
    QString trackKey;
    QString artist;
    QString title;
    QString reportedAt;
    std::optional<QString> coverArtUrl;
    QString playedDate;  // empty when the column is NULL (plays from an upgraded file)
    qint64 playedAt = 0; // milliseconds since 1970-01-01T00:00:00Z
    bool liked = false;

    // From a row mapping column names to values: integers as qlonglong, texts as QString, NULL as
    // a null QVariant. Throws HistoryTypeException when a column is missing or of another type.
    static SongHistoryRecord fromRow(const QVariantMap &row);

    friend bool operator==(const SongHistoryRecord &, const SongHistoryRecord &) = default;
};

// The span of listening that the statistics cover: the last 7, 30 or 365 local days (today
// included), or everything.
enum class ListeningPeriod
{
    week,
    month,
    year,
    all
};

// What the listener heard, as the "Your listening" view shows it. Counts and times come from the
// songs heard (not from what merely aired); the station's own announcements are left out of the
// rankings and the share heard to the end.
struct ListeningStatistics
{
    struct Day
    {
        QDate date;        // a local day
        qint64 heardMs = 0;
    };
    struct Ranked
    {
        QString artist;
        QString title;     // empty in the artists' ranking
        qint64 plays = 0;  // songs heard
        qint64 heardMs = 0;
    };
    static constexpr int days = 30;
    static constexpr int rankedCount = 10;

    QList<Day> lastDays;        // the last 30 local days, oldest first, today last; none left out
    QList<Ranked> topArtists;   // the period's most heard, most plays first, at most 10
    QList<Ranked> topSongs;
    // Audio heard in the period by local day of week (0 Monday .. 6 Sunday) and hour, counted at
    // the hour a song began to be heard: index day * 24 + hour.
    std::array<qint64, 7 * 24> heatMapMs{};
    qint64 likedSongs = 0;      // every liked song, whatever the period
    qint64 endedSongs = 0;      // songs of the period whose end is known (their aired length)
    qint64 heardToEnd = 0;      // of those, the ones heard to their end
};

// The song history database "history.db": plays, their full-text index and the liked tracks.
// One worker thread owns the one connection and runs operations one at a time, in call order;
// every operation returns at once with a future that completes (or fails with a
// HistoryDatabaseException or HistoryTypeException) on the worker thread. The connection opens
// with the first operation; after a failed open the next operation tries again.
class SongHistoryStore
{
public:
    // The values written for one play.
    struct PlayValues
    {
        QString trackKey; // artist, U+0000, title
        QString artist;
        QString title;
        QString reportedAt;
        std::optional<QString> coverArtUrl;
        QString playedDate;  // detail::playedDateSearchString(playedAt)
        qint64 playedAt = 0; // milliseconds since 1970-01-01T00:00:00Z
    };

    // `databasePath` replaces the default file, "history.db" in "orvo_rozedoz" under the
    // application-support directory. `clock` gives the time of a like in milliseconds since the
    // epoch (the system clock when empty). Opens nothing.
    explicit SongHistoryStore(const QString &databasePath = {}, std::function<qint64()> clock = {});
    // Runs the operations already queued, closes the connection and ends the worker.
    ~SongHistoryStore();
    SongHistoryStore(const SongHistoryStore &) = delete;
    SongHistoryStore &operator=(const SongHistoryStore &) = delete;

    // True while the open file can be read but not written (a read-only file or folder): the
    // reads work, every change fails. Set when the connection opens.
    bool isReadOnly() const;

    // The file's full path; creates nothing.
    QFuture<QString> resolveDatabasePath();

    // Closes the connection if there is one; the next operation opens the file again.
    QFuture<void> close();

    // Writes a new play and its index row in one transaction; completes with the play's id.
    QFuture<qint64> recordPlay(const PlayValues &play);
    // Rewrites play `id` and its index row in one transaction; no play with that id: no change.
    QFuture<void> updatePlay(qint64 id, const PlayValues &play);
    // The newest plays, newest first (a higher id first at equal times), at most `limit`.
    QFuture<QList<SongHistoryRecord>> fetchRecent(int limit);
    // Plays matching every typed word as a token prefix, newest first, at most 100. A text with
    // no word to match gives fetchRecent(100).
    QFuture<QList<SongHistoryRecord>> search(const QString &query);
    QFuture<void> setLiked(const QString &trackKey, bool liked);
    QFuture<QSet<QString>> fetchLikedTrackKeys();
    // Deletes every play, index row and like, and the listening sessions with the songs heard in
    // them (the scrobbling queue stays); ids continue after the highest ever given.
    QFuture<void> clearHistory();
    // Writes plays, newest first, to the file `filePath`: every play, or with `searchText` every
    // play that search() would match (all of them, not only the first 100; a text with no word
    // to match gives every play). Rows go to the file as they are read, so memory stays flat.
    // The file appears under its name only when complete: a failure leaves nothing there, or
    // the file that was there before. Completes with the number of plays written; fails with a
    // HistoryExportException when the file cannot be written.
    QFuture<qint64> exportPlays(const QString &filePath, HistoryExportFormat format,
                                const std::optional<QString> &searchText = std::nullopt);

    // The statistics of the "Your listening" view in one call: the 30 days and the period both
    // end with the local day of `nowMs` (milliseconds since the epoch).
    QFuture<ListeningStatistics> fetchListeningStatistics(ListeningPeriod period, qint64 nowMs);
    // Listening: the sessions and the songs heard in them, written as the listener hears them,
    // and the queue of what goes to the scrobbling services (song_history_listening.cpp).
    struct HeardValues
    {
        std::optional<qint64> playId;
        QString trackKey;
        QString artist;
        QString title;
        qint64 heardFrom = 0;
    };
    struct ScrobbleItem
    {
        qint64 id = 0; // 0 until queued
        QString service;
        QString kind; // "listen", "love", "unlove"
        std::optional<qint64> heardId;
        QString artist;
        QString title;
        qint64 listenedAt = 0; // ms since the epoch
        std::optional<qint64> durationMs;
        std::optional<QString> recordingMbid;
        int attempts = 0;
    };
    QFuture<qint64> beginListeningSession(qint64 startedAt);
    QFuture<void> endListeningSession(qint64 sessionId, qint64 stoppedAt);
    // Completes with the row's id, or 0 when the session is gone (the history was cleared).
    QFuture<qint64> beginHeardTrack(qint64 sessionId, const HeardValues &values);
    // A row that is gone (the history was cleared) stays gone.
    QFuture<void> updateHeardTrack(qint64 heardId, qint64 heardMs, std::optional<qint64> airedMs,
                                   bool heardToEnd);
    // Queues an item once: the same service, kind and heard row again changes nothing. A love or
    // an unlove takes back the opposite one still waiting for the same song.
    QFuture<void> enqueueScrobble(const ScrobbleItem &item);
    // The oldest waiting items of a service, at most `limit`.
    QFuture<QList<ScrobbleItem>> fetchScrobbles(const QString &service, int limit);
    // Counts one more try of each item, before they go out.
    QFuture<void> markScrobblesAttempted(const QList<qint64> &ids);
    // Removes items the service has taken.
    QFuture<void> removeScrobbles(const QList<qint64> &ids);
    QFuture<int> countScrobbles(const QString &service);

    static constexpr int schemaVersion = 4;
    static constexpr int searchLimit = 100;

private:
    template <typename T> QFuture<T> _enqueue(std::function<T(sqlite3 *)> work);
    void _post(std::function<void()> job);
    void _workerLoop();
    QString _path();

    // Worker thread only.
    // Opens the file, or a new one in its place when it cannot be read as a database (the old
    // one is moved aside), or read-only when it may not be written.
    sqlite3 *_open();
    sqlite3 *_openReadWrite(const QString &path);
    sqlite3 *_openReadOnly(const QString &path, const HistoryDatabaseException &refusal);
    void _noteReadOnly(const QString &path, const std::string &reason);
    void _onCreate(sqlite3 *db, int version);
    void _onUpgrade(sqlite3 *db, int oldVersion, int newVersion);
    void _closeConnection();

    sqlite3 *_database = nullptr; // worker thread only
    std::atomic<bool> _readOnly = false;
    std::mutex _pathMutex;
    std::optional<QString> _databasePath;
    const QString _pathOverride;
    const std::function<qint64()> _clock;

    std::mutex _queueMutex;
    std::condition_variable _queueWake;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    std::thread _worker;
};

namespace detail {

// The local date of an instant as "YYYY-MM-DD DD.MM.YYYY", so a text search finds a day typed
// either way.
QString playedDateSearchString(qint64 playedAtMs);

// Free text as an FTS5 expression: each blank-separated word, double quotes removed, becomes a
// quoted phrase matched as a prefix; the phrases are joined with AND. Words without a letter or
// digit are left out. Empty when nothing is left to match.
QString buildFtsQuery(const QString &query);

} // namespace detail
} // namespace orvo
