/*
 * Keeps a play history and liked tracks in an SQLite file, with an FTS5 index over the plays for
 * search. Each call that touches the database queues a job and returns a QFuture at once; one
 * worker thread runs the jobs in posting order, opens the connection on the first job, creates or
 * upgrades the schema, and keeps the connection until close() or destruction. Statement and
 * Transaction wrap prepared statements and BEGIN/COMMIT so that any SQLite failure becomes a
 * HistoryDatabaseException, which the job's future carries. Rows come back as column-name maps,
 * and SongHistoryRecord::fromRow checks each column's type, throwing HistoryTypeException on a
 * mismatch.
 */
#include "song_history_store.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvo {

namespace {

// Passed to sqlite3_busy_timeout: a statement blocked by another connection's lock retries for up
// to five seconds before failing with SQLITE_BUSY.
constexpr int waitForLockMs = 5000;
// Starts every database error message; _open strips it from a failure's text before wrapping that
// text in its own prefixed message, so the prefix appears once.
constexpr char errorPrefix[] = "history database: ";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Reads the connection's latest message and extended code, so it must run right after the failing
// call, before another call on the same connection replaces them.
[[noreturn]] void throwSqliteError(sqlite3 *db)
{
    throw HistoryDatabaseException(std::string(errorPrefix) + sqlite3_errmsg(db),
                                   sqlite3_extended_errcode(db));
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqliteError(db);
}

// One prepared statement; values are only ever bound, never spliced into the SQL text.
class Statement
{
public:
    // Construction throws if the SQL does not compile, so every live Statement holds a prepared
    // statement.
    Statement(sqlite3 *db, const char *sql) : _db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK)
            throwSqliteError(db);
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QString &text)
    {
        // Explicit length: a track key holds a NUL character between artist and title.
        const QByteArray bytes = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `bytes` is freed
        // when this method returns.
        _check(sqlite3_bind_text64(_statement, index, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    // An empty optional binds SQL NULL, as for a play without a cover art URL.
    void bind(int index, const std::optional<QString> &text)
    {
        if (text)
            bind(index, *text);
        else
            _check(sqlite3_bind_null(_statement, index));
    }
    void bind(int index, qint64 value) { _check(sqlite3_bind_int64(_statement, index, value)); }

    // True while there is a row to read.
    bool step()
    {
        // SQLITE_BUSY after the busy timeout, constraint violations and every other error throw
        // here instead of being returned.
        const int rc = sqlite3_step(_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throwSqliteError(_db);
    }
    // Steps to the end and discards any rows; meant for INSERT, UPDATE and DELETE.
    void run()
    {
        while (step()) {
        }
    }
    // Lets one prepared statement be reused in a loop; clearing the bindings turns any parameter
    // that is not bound again into NULL, which rebuildIndex relies on for the columns it skips.
    void reset()
    {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }

    int type(int column) const { return sqlite3_column_type(_statement, column); }
    // Valid only after step() returned true; SQLite converts a non-integer value, so callers check
    // type() first where the storage class matters.
    qint64 integer(int column) const { return sqlite3_column_int64(_statement, column); }

    // Maps the storage class to a QVariant: INTEGER to qlonglong, REAL to double, TEXT to QString,
    // BLOB to QByteArray, and NULL to an invalid QVariant, which the row helpers treat as absent.
    QVariant value(int column) const
    {
        switch (sqlite3_column_type(_statement, column)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(_statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(_statement, column));
        case SQLITE_TEXT: {
            const auto *text =
                reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
            // The explicit byte count keeps an embedded NUL, such as the one inside a track key,
            // in the string.
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(_statement, column)));
        }
        case SQLITE_BLOB: {
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(_statement, column));
            return QVariant(QByteArray(blob, sqlite3_column_bytes(_statement, column)));
        }
        default:
            return {};
        }
    }

    // Keys are the result column names, so `AS liked` in recordColumns becomes the key fromRow
    // reads; columns sharing a name would keep only the last one.
    QVariantMap row() const
    {
        QVariantMap result;
        const int columns = sqlite3_column_count(_statement);
        for (int column = 0; column < columns; ++column)
            result.insert(QString::fromUtf8(sqlite3_column_name(_statement, column)),
                          value(column));
        return result;
    }

private:
    void _check(int rc)
    {
        if (rc != SQLITE_OK)
            throwSqliteError(_db);
    }

    // Used only to read the error of a failed call; the destructor does not close it.
    sqlite3 *_db;
    sqlite3_stmt *_statement = nullptr;
};

// Rolls back unless committed, so a failed step never leaves half a change behind.
class Transaction
{
public:
    // The caller picks the begin statement: IMMEDIATE for the write paths, EXCLUSIVE for the
    // schema setup in _open.
    Transaction(sqlite3 *db, const char *begin) : _db(db) { exec(db, begin); }
    ~Transaction()
    {
        // SQLite can end a transaction on its own after some errors; checking autocommit first
        // skips a ROLLBACK that would then fail. A destructor must not throw, so the result is
        // ignored.
        if (!_committed && !sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        exec(_db, "COMMIT");
        // Set only after COMMIT succeeds: if COMMIT throws, the destructor still rolls back.
        _committed = true;
    }

private:
    sqlite3 *_db;
    bool _committed = false;
};

// AUTOINCREMENT keeps ids from being reused after deletions, so ids rise with insertion order,
// which searchPlays uses as a close proxy for play order.
const char createHistoryEntries[] = "CREATE TABLE history_entries ("
                                    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "track_key TEXT NOT NULL, "
                                    "artist TEXT NOT NULL, "
                                    "title TEXT NOT NULL, "
                                    "reported_at TEXT NOT NULL, "
                                    "cover_art_url TEXT, "
                                    "played_date TEXT NOT NULL, "
                                    "played_at INTEGER NOT NULL)";

// A contentless table stores only the index, not the text; each rowid is the history_entries id,
// so results join back on f.rowid = e.id, and contentless_delete=1 allows rows to be deleted and
// replaced.
const char createHistoryFts[] = "CREATE VIRTUAL TABLE history_fts USING fts5("
                                "track_key, artist, title, reported_at, played_date, "
                                "content='', contentless_delete=1, tokenize='unicode61')";

// The version 2 layout, built only while upgrading an old file, before the version 3 step replaces
// it.
const char createHistoryFtsWithoutDate[] =
    "CREATE VIRTUAL TABLE history_fts USING fts5("
    "track_key, artist, title, reported_at, "
    "content='', contentless_delete=1, tokenize='unicode61')";

// One row per liked track key; the primary key makes INSERT OR REPLACE in setLiked refresh an
// existing like instead of adding a second.
const char createLikedTracks[] = "CREATE TABLE liked_tracks ("
                                 "track_key TEXT PRIMARY KEY, "
                                 "liked_at INTEGER NOT NULL)";

// Serves the newest-first ordering of selectRecent and the played_at range read in searchPlays.
const char createPlayedAtIndex[] =
    "CREATE INDEX history_entries_played_at_idx ON history_entries(played_at DESC)";
const char createTrackKeyIndex[] =
    "CREATE INDEX history_entries_track_key_idx ON history_entries(track_key)";

const char insertIndexRow[] = "INSERT INTO history_fts "
                              "(rowid, track_key, artist, title, reported_at, played_date) "
                              "VALUES (?, ?, ?, ?, ?, ?)";

// Contentless-delete tables accept only a complete row, so the index row is always written whole.
const char replaceIndexRow[] = "INSERT OR REPLACE INTO history_fts "
                               "(rowid, track_key, artist, title, reported_at, played_date) "
                               "VALUES (?, ?, ?, ?, ?, ?)";

// Every record query selects these columns under these names, the ones fromRow looks up; liked is
// 1 when the track key has a row in liked_tracks, else 0.
const std::string recordColumns =
    "SELECT e.id, e.track_key, e.artist, e.title, e.reported_at, e.cover_art_url, "
    "e.played_date, e.played_at, "
    "CASE WHEN l.track_key IS NULL THEN 0 ELSE 1 END AS liked ";

// id breaks ties between plays with the same played_at, so the order is total and the later
// insertion comes first.
const std::string selectRecent = recordColumns +
                                 "FROM history_entries e "
                                 "LEFT JOIN liked_tracks l ON l.track_key = e.track_key "
                                 "ORDER BY e.played_at DESC, e.id DESC LIMIT ?";

// Reads and sorts every match before the limit applies; searchPlays falls back to it.
const std::string selectMatches = recordColumns +
                                  "FROM history_fts f "
                                  "JOIN history_entries e ON e.id = f.rowid "
                                  "LEFT JOIN liked_tracks l ON l.track_key = e.track_key "
                                  "WHERE history_fts MATCH ? "
                                  "ORDER BY e.played_at DESC, e.id DESC LIMIT ?";

// Reused by searchPlays to load each kept play with its liked flag.
const std::string selectById = recordColumns +
                               "FROM history_entries e "
                               "LEFT JOIN liked_tracks l ON l.track_key = e.track_key "
                               "WHERE e.id = ?";

// Plays read at most to bound a search; past it, reading every match is the cheaper way.
constexpr qint64 boundScanLimit = 50'000;

// Binds all six index columns; the id becomes the FTS rowid, which ties the index row to its play.
void writeIndexRow(Statement &statement, qint64 id, const SongHistoryStore::PlayValues &play)
{
    statement.bind(1, id);
    statement.bind(2, play.trackKey);
    statement.bind(3, play.artist);
    statement.bind(4, play.title);
    statement.bind(5, play.reportedAt);
    statement.bind(6, play.playedDate);
    statement.run();
}

QList<SongHistoryRecord> readRecords(Statement &statement)
{
    QList<SongHistoryRecord> records;
    while (statement.step())
        records.append(SongHistoryRecord::fromRow(statement.row()));
    return records;
}

// SQLite treats a negative LIMIT as no limit, so the clamp makes, say, -5 return no rows instead
// of every play.
QList<SongHistoryRecord> queryRecent(sqlite3 *db, int limit)
{
    Statement statement(db, selectRecent.c_str());
    statement.bind(1, qint64(std::max(limit, 0)));
    return readRecords(statement);
}

QList<SongHistoryRecord> searchAllMatches(sqlite3 *db, const QString &expression)
{
    Statement statement(db, selectMatches.c_str());
    statement.bind(1, expression);
    statement.bind(2, qint64(SongHistoryStore::searchLimit));
    return readRecords(statement);
}

// The same plays as searchAllMatches, without reading every match of a common word: ordering
// the 50,000 plays of a word by time takes a quarter of a second. Matches come out of the index
// by id, newest id first, and ids mostly follow play times. The oldest play time T among the
// first 100 matches bounds the result (each of them ranks above any play older than T), and the
// lowest id L among all plays at or after T bounds the matches worth reading: reading stops below
// L. Plays stored out of time order only lower L; the result stays exact.
QList<SongHistoryRecord> searchPlays(sqlite3 *db, const QString &expression)
{
    using Rank = std::pair<qint64, qint64>; // played_at, id
    constexpr auto limit = std::size_t(SongHistoryStore::searchLimit);
    // Using ranksHigher as the heap order makes a min-heap: the front is the oldest play kept, the
    // one dropped when a newer match arrives.
    std::vector<Rank> best; // a heap whose front is the lowest rank kept
    // Pairs compare played_at first and then id, the same order as ORDER BY played_at DESC, id
    // DESC.
    const auto ranksHigher = [](const Rank &a, const Rank &b) { return a > b; };

    Statement matches(db, "SELECT e.id, e.played_at FROM history_fts f "
                          "JOIN history_entries e ON e.id = f.rowid "
                          "WHERE history_fts MATCH ? ORDER BY f.rowid DESC");
    matches.bind(1, expression);
    // Unset until the heap first fills; from then on the id L below which no match can enter the
    // result.
    std::optional<qint64> lowestId;
    while (matches.step()) {
        if (matches.type(1) != SQLITE_INTEGER)
            return searchAllMatches(db, expression); // let the row conversion report it
        const Rank rank{matches.integer(1), matches.integer(0)};
        // Every play at or after T has an id of at least L, so a match with a lower id is older
        // than T, and the heap front never gets older than T; this match and all later, lower-id
        // ones are out.
        if (lowestId && rank.second < *lowestId)
            break;
        // With a limit of 3 and kept played_at values 10, 20 and 30 (front 10), a match at 15 is
        // pushed, making four, and the pop drops 10; a match at 5 is skipped.
        if (best.size() < limit || ranksHigher(rank, best.front())) {
            best.push_back(rank);
            std::push_heap(best.begin(), best.end(), ranksHigher);
            if (best.size() > limit) {
                std::pop_heap(best.begin(), best.end(), ranksHigher);
                best.pop_back();
            }
        }
        // Runs once, when the heap first reaches the limit; T is the front's played_at.
        if (!lowestId && best.size() == limit) {
            Statement playedSince(db, "SELECT id FROM history_entries WHERE played_at >= ? "
                                      "ORDER BY played_at DESC LIMIT ?");
            playedSince.bind(1, best.front().first);
            playedSince.bind(2, boundScanLimit);
            qint64 rows = 0;
            qint64 lowest = std::numeric_limits<qint64>::max();
            while (playedSince.step()) {
                ++rows;
                lowest = std::min(lowest, playedSince.integer(0));
            }
            // Fewer rows than the cap means every play at or after T was read, so their lowest id
            // is L; at the cap L is unknown, and 0 turns the cutoff off, as no AUTOINCREMENT id is
            // below 1.
            lowestId = rows < boundScanLimit ? lowest : 0;
        }
    }

    // Sorting with ranksHigher puts the newest play first, the same order selectMatches returns.
    std::sort(best.begin(), best.end(), ranksHigher);
    Statement byId(db, selectById.c_str());
    QList<SongHistoryRecord> records;
    records.reserve(qsizetype(best.size()));
    for (const Rank &rank : best) {
        byId.reset();
        byId.bind(1, rank.second);
        // A play whose row is gone is left out instead of failing the search.
        if (byId.step())
            records.append(SongHistoryRecord::fromRow(byId.row()));
    }
    return records;
}

int userVersion(sqlite3 *db)
{
    Statement statement(db, "PRAGMA user_version");
    return statement.step() ? int(statement.integer(0)) : 0;
}

// Ids of every play in play order, read before the index is rewritten.
std::vector<std::pair<qint64, QVariant>> playsInOrder(sqlite3 *db)
{
    Statement statement(db,
                        "SELECT id, played_at FROM history_entries ORDER BY played_at ASC, id ASC");
    std::vector<std::pair<qint64, QVariant>> plays;
    while (statement.step())
        plays.emplace_back(statement.integer(0), statement.value(1));
    return plays;
}

// Rebuilds the index row of every play; with played dates, also stores each play's date.
void rebuildIndex(sqlite3 *db, bool withPlayedDate)
{
    const auto plays = playsInOrder(db);
    Statement read(
        db, "SELECT track_key, artist, title, reported_at FROM history_entries WHERE id = ?");
    // Built only for the version 3 step, when played_date is a new column that is NULL in every
    // row.
    std::optional<Statement> setDate;
    if (withPlayedDate)
        setDate.emplace(db, "UPDATE history_entries SET played_date = ? WHERE id = ?");
    Statement insert(db, withPlayedDate ? insertIndexRow
                                        : "INSERT INTO history_fts "
                                          "(rowid, track_key, artist, title, reported_at) "
                                          "VALUES (?, ?, ?, ?, ?)");
    for (const auto &[id, playedAt] : plays) {
        read.reset();
        read.bind(1, id);
        // Each play is read again by id; one that is gone by then is skipped.
        if (!read.step())
            continue;
        const QVariant values[] = {read.value(0), read.value(1), read.value(2), read.value(3)};
        insert.reset();
        insert.bind(1, id);
        // Parameters 2 to 5 take the four text columns; a NULL column is left unbound and so stays
        // NULL after reset.
        for (int column = 0; column < 4; ++column) {
            if (values[column].isValid())
                insert.bind(column + 2, values[column].toString());
        }
        if (withPlayedDate) {
            // played_at must be stored as an integer; anything else throws and rolls back the
            // whole upgrade.
            if (playedAt.typeId() != QMetaType::LongLong) {
                throw HistoryDatabaseException("history database: play " + std::to_string(id) +
                                               " has no whole-number played_at");
            }
            // The same string goes into the new column and into the index, so the date can be
            // searched in both written forms.
            const QString playedDate = detail::playedDateSearchString(playedAt.toLongLong());
            setDate->reset();
            setDate->bind(1, playedDate);
            setDate->bind(2, id);
            setDate->run();
            insert.bind(6, playedDate);
        }
        insert.run();
    }
}

// Throws when the query did not select the column, so a renamed column fails instead of reading as
// NULL.
const QVariant &column(const QVariantMap &row, const char *name)
{
    const auto found = row.constFind(QLatin1String(name));
    if (found == row.constEnd())
        throw HistoryTypeException(std::string("history row: no column ") + name);
    return found.value();
}

// REAL or TEXT values are rejected, not converted.
qint64 integerColumn(const QVariantMap &row, const char *name)
{
    const QVariant &value = column(row, name);
    if (value.typeId() != QMetaType::LongLong)
        throw HistoryTypeException(std::string("history row: column ") + name +
                                   " is not an integer");
    return value.toLongLong();
}

QString textColumn(const QVariantMap &row, const char *name)
{
    const QVariant &value = column(row, name);
    if (value.typeId() != QMetaType::QString)
        throw HistoryTypeException(std::string("history row: column ") + name + " is not a text");
    return value.toString();
}

// NULL maps to nullopt; any other non-text value still throws through textColumn.
std::optional<QString> optionalTextColumn(const QVariantMap &row, const char *name)
{
    if (!column(row, name).isValid())
        return std::nullopt;
    return textColumn(row, name);
}

// The characters that start a token for SQLite's unicode61 tokenizer: letters, digits, private use.
bool hasTokenCharacter(const QString &text)
{
    // Works on code points, so characters outside the Basic Multilingual Plane are classified
    // whole rather than as surrogate halves.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        switch (QChar::category(char32_t(codePoint))) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Other_PrivateUse:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

// The row must hold every column of recordColumns with the stored types; any mismatch throws
// HistoryTypeException.
SongHistoryRecord SongHistoryRecord::fromRow(const QVariantMap &row)
{
    SongHistoryRecord record;
    record.id = integerColumn(row, "id");
    record.trackKey = textColumn(row, "track_key");
    record.artist = textColumn(row, "artist");
    record.title = textColumn(row, "title");
    record.reportedAt = textColumn(row, "reported_at");
    record.coverArtUrl = optionalTextColumn(row, "cover_art_url");
    // A NULL played_date reads as an empty string.
    record.playedDate = optionalTextColumn(row, "played_date").value_or(QString());
    record.playedAt = integerColumn(row, "played_at");
    const QVariant &liked = column(row, "liked");
    if (liked.isValid() && liked.typeId() != QMetaType::LongLong)
        throw HistoryTypeException("history row: column liked is not an integer");
    // Only the value 1 counts as liked; NULL and 0 read as not liked.
    record.liked = liked.isValid() && liked.toLongLong() == 1;
    return record;
}

// Without a clock, likes are stamped with wall-clock ms since the epoch. The worker starts at once
// but opens no file until the first job.
SongHistoryStore::SongHistoryStore(const QString &databasePath, std::function<qint64()> clock)
    : _pathOverride(databasePath),
      _clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
    _worker = std::thread([this] { _workerLoop(); });
}

SongHistoryStore::~SongHistoryStore()
{
    {
        std::lock_guard lock(_queueMutex);
        // Set under the mutex so the worker's wait predicate cannot miss it.
        _stopping = true;
    }
    _queueWake.notify_all();
    // Returns only after the worker has run every job already queued, so futures from earlier
    // calls still complete.
    _worker.join();
}

// Jobs run in posting order on the one worker, so calls from one thread take effect in the order
// they were made.
void SongHistoryStore::_post(std::function<void()> job)
{
    {
        std::lock_guard lock(_queueMutex);
        _queue.push_back(std::move(job));
    }
    _queueWake.notify_one();
}

void SongHistoryStore::_workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_queueMutex);
            _queueWake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            // Stops only once the queue is empty, so stopping runs the queued jobs first.
            if (_queue.empty())
                break;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        // Runs outside the lock, so callers can queue more work while a job runs.
        job();
    }
    // The connection is closed on the worker thread that used it.
    _closeConnection();
}

template <typename T> QFuture<T> SongHistoryStore::_enqueue(std::function<T(sqlite3 *)> work)
{
    // Shared because the job is held in a std::function, which must be copyable; started now so
    // the future reports running until the job finishes it.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    _post([this, promise, work = std::move(work)] {
        try {
            // Opening happens inside each job: if it fails, that job's future carries the error
            // and the next job tries again.
            sqlite3 *db = _open();
            if constexpr (std::is_void_v<T>)
                work(db);
            else
                promise->addResult(work(db));
        } catch (...) {
            // Any exception, including HistoryTypeException from row conversion, reaches the
            // caller through the future.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Computed once and cached; the mutex is needed because resolveDatabasePath calls this on the
// caller's thread while jobs call it on the worker.
QString SongHistoryStore::_path()
{
    std::lock_guard lock(_pathMutex);
    // A throw caches nothing, so a later call tries again.
    if (!_databasePath) {
        if (!_pathOverride.isEmpty()) {
            _databasePath = _pathOverride;
        } else {
            // An empty override selects history.db in an orvo_rozedoz folder under the application
            // data location.
            const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            if (base.isEmpty())
                throw HistoryDatabaseException(
                    "history database: no application-support directory");
            _databasePath = QDir::toNativeSeparators(
                QDir(base).filePath(QStringLiteral("orvo_rozedoz/history.db")));
        }
    }
    return *_databasePath;
}

// A failure comes back as a failed future instead of a throw, as with every other call.
QFuture<QString> SongHistoryStore::resolveDatabasePath()
{
    // Pure path arithmetic, no disk access: answered on the caller's thread.
    try {
        return QtFuture::makeReadyFuture(_path());
    } catch (...) {
        QPromise<QString> promise;
        promise.start();
        promise.setException(std::current_exception());
        promise.finish();
        return promise.future();
    }
}

sqlite3 *SongHistoryStore::_open()
{
    // close() clears the pointer, so the next job reopens the file.
    if (_database)
        return _database;
    // 3043000 is 3.43.0 in SQLite's version-number encoding; the index's contentless_delete option
    // needs it.
    if (sqlite3_libversion_number() < 3043000) {
        throw HistoryDatabaseException(std::string("history database: SQLite ") +
                                       sqlite3_libversion() +
                                       " is too old, 3.43 or later is needed");
    }
    const QString path = _path();
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw HistoryDatabaseException("history database: cannot create the folder " +
                                       utf8(folder));

    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still return a handle that holds the error; without one only the
        // code's generic text is available. The handle is closed either way.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw HistoryDatabaseException(
            "history database: cannot open " + utf8(path) + ": " + message, code);
    }
    sqlite3_extended_result_codes(db, 1);
    // Extended result codes give the exception's code more detail.
    sqlite3_busy_timeout(db, waitForLockMs);

    try {
        // The first read of the file: one that is not a database fails here. A write-ahead log
        // keeps commits cheap and a killed process leaves the last committed state behind.
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=NORMAL");
        const int version = userVersion(db);
        // Version 0 means a new file and gets the full schema; a lower version runs the upgrade
        // steps.
        if (version != schemaVersion) {
            // EXCLUSIVE keeps another connection from setting up the same file at once, and the
            // version is written in the same transaction, so a failed step leaves the old version
            // and runs again on the next open.
            Transaction transaction(db, "BEGIN EXCLUSIVE");
            if (version == 0)
                _onCreate(db, schemaVersion);
            else if (version < schemaVersion)
                _onUpgrade(db, version, schemaVersion);
            exec(db, "PRAGMA user_version = 3");
            transaction.commit();
        }
    } catch (const std::exception &error) {
        // With the prefix stripped, the rethrown text reads "cannot open <path>: <reason>" with
        // the prefix only once.
        std::string reason = error.what();
        if (reason.starts_with(errorPrefix))
            reason.erase(0, std::string_view(errorPrefix).size());
        qWarning().noquote() << QStringLiteral("error %1 during open, closing...")
                                    .arg(QString::fromStdString(reason));
        // A database error keeps its SQLite code; any other exception carries 0.
        const auto *databaseError = dynamic_cast<const HistoryDatabaseException *>(&error);
        sqlite3_close_v2(db);
        throw HistoryDatabaseException("history database: cannot open " + utf8(path) + ": " +
                                           reason,
                                       databaseError ? databaseError->sqliteCode() : 0);
    }
    // Stored only after the schema is ready, so a failed open never leaves a half-prepared
    // connection for later jobs.
    _database = db;
    return db;
}

void SongHistoryStore::_onCreate(sqlite3 *db, int /*version*/)
{
    exec(db, createHistoryEntries);
    exec(db, createHistoryFts);
    exec(db, createLikedTracks);
    exec(db, createPlayedAtIndex);
    exec(db, createTrackKeyIndex);
}

void SongHistoryStore::_onUpgrade(sqlite3 *db, int oldVersion, int /*newVersion*/)
{
    // The steps add up: a version 1 file runs both, a version 2 file only the second.
    if (oldVersion < 2) {
        // Version 2 added the full-text index.
        exec(db, "DROP TABLE IF EXISTS history_fts");
        exec(db, createHistoryFtsWithoutDate);
        rebuildIndex(db, false);
    }
    if (oldVersion < 3) {
        // Version 3 added the played date, searchable in both written forms.
        exec(db, "ALTER TABLE history_entries ADD COLUMN played_date TEXT");
        exec(db, "DROP TABLE IF EXISTS history_fts");
        exec(db, createHistoryFts);
        rebuildIndex(db, true);
    }
}

// Clears the pointer first, so a second call does nothing.
void SongHistoryStore::_closeConnection()
{
    sqlite3 *db = std::exchange(_database, nullptr);
    if (db)
        sqlite3_close_v2(db);
}

// Queued like any job, so it runs after earlier calls finish, and a later call reopens the file.
QFuture<void> SongHistoryStore::close()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    _post([this, promise] {
        _closeConnection();
        promise->finish();
    });
    return future;
}

namespace {
// The seven play columns, in table order, as parameters 1 to 7.
void bindPlayColumns(Statement &statement, const SongHistoryStore::PlayValues &play)
{
    statement.bind(1, play.trackKey);
    statement.bind(2, play.artist);
    statement.bind(3, play.title);
    statement.bind(4, play.reportedAt);
    statement.bind(5, play.coverArtUrl);
    statement.bind(6, play.playedDate);
    statement.bind(7, play.playedAt);
}

} // namespace

QFuture<qint64> SongHistoryStore::recordPlay(const PlayValues &play)
{
    return _enqueue<qint64>([play](sqlite3 *db) {
        // IMMEDIATE takes the write lock before the first statement, so the play and its index row
        // commit together or not at all.
        Transaction transaction(db, "BEGIN IMMEDIATE");
        Statement insert(db, "INSERT INTO history_entries "
                             "(track_key, artist, title, reported_at, cover_art_url, played_date, "
                             "played_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        bindPlayColumns(insert, play);
        insert.run();
        // Read right after the insert on the same connection, which only the worker uses, so it is
        // this play's id.
        const qint64 id = sqlite3_last_insert_rowid(db);
        Statement index(db, insertIndexRow);
        writeIndexRow(index, id, play);
        transaction.commit();
        return id;
    });
}

QFuture<void> SongHistoryStore::updatePlay(qint64 id, const PlayValues &play)
{
    return _enqueue<void>([id, play](sqlite3 *db) {
        Transaction transaction(db, "BEGIN IMMEDIATE");
        Statement update(db, "UPDATE history_entries SET track_key = ?, artist = ?, title = ?, "
                             "reported_at = ?, cover_art_url = ?, played_date = ?, played_at = ? "
                             "WHERE id = ?");
        // Parameters 1 to 7 are the play columns in SET order, and 8 is the id.
        bindPlayColumns(update, play);
        update.bind(8, id);
        update.run();
        // A play deleted meanwhile (history cleared) gets no index row: it would match nothing.
        if (sqlite3_changes64(db) > 0) {
            Statement index(db, replaceIndexRow);
            writeIndexRow(index, id, play);
        }
        transaction.commit();
    });
}

QFuture<QList<SongHistoryRecord>> SongHistoryStore::fetchRecent(int limit)
{
    return _enqueue<QList<SongHistoryRecord>>(
        [limit](sqlite3 *db) { return queryRecent(db, limit); });
}

QFuture<QList<SongHistoryRecord>> SongHistoryStore::search(const QString &query)
{
    return _enqueue<QList<SongHistoryRecord>>([query](sqlite3 *db) {
        // An empty expression, from a blank query or one of separators only, returns the newest
        // plays instead of searching.
        const QString expression = detail::buildFtsQuery(query);
        if (expression.isEmpty())
            return queryRecent(db, searchLimit);
        return searchPlays(db, expression);
    });
}

QFuture<void> SongHistoryStore::setLiked(const QString &trackKey, bool liked)
{
    // The timestamp is taken on the caller's thread when the call is made, not when the job runs;
    // an unlike needs none.
    const qint64 likedAt = liked ? _clock() : 0;
    return _enqueue<void>([trackKey, liked, likedAt](sqlite3 *db) {
        if (liked) {
            Statement like(db, "INSERT OR REPLACE INTO liked_tracks (track_key, liked_at) "
                               "VALUES (?, ?)");
            like.bind(1, trackKey);
            like.bind(2, likedAt);
            like.run();
        } else {
            Statement unlike(db, "DELETE FROM liked_tracks WHERE track_key = ?");
            unlike.bind(1, trackKey);
            unlike.run();
        }
    });
}

QFuture<QSet<QString>> SongHistoryStore::fetchLikedTrackKeys()
{
    return _enqueue<QSet<QString>>([](sqlite3 *db) {
        Statement statement(db, "SELECT track_key FROM liked_tracks");
        QSet<QString> keys;
        while (statement.step())
            keys.insert(statement.value(0).toString());
        return keys;
    });
}

// Removes every play, its index rows and every like in one transaction.
QFuture<void> SongHistoryStore::clearHistory()
{
    return _enqueue<void>([](sqlite3 *db) {
        Transaction transaction(db, "BEGIN IMMEDIATE");
        exec(db, "DELETE FROM history_entries");
        // The index's own command empties it at once instead of deleting row by row.
        exec(db, "INSERT INTO history_fts(history_fts) VALUES('delete-all')");
        exec(db, "DELETE FROM liked_tracks");
        transaction.commit();
    });
}

namespace detail {

// Formats the local calendar date of a play as year-month-day followed by day.month.year,
// zero-padded, so searching either form finds it; the result depends on the machine's time zone.
QString playedDateSearchString(qint64 playedAtMs)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(playedAtMs, Qt::LocalTime).date();
    return QString::asprintf("%04d-%02d-%02d %02d.%02d.%04d", date.year(), date.month(), date.day(),
                             date.day(), date.month(), date.year());
}

// For the query `blue  - sky` the pieces are blue, - and sky; the dash has no token character and
// is dropped, giving "blue"* AND "sky"*, where each word matches any token that starts with it. A
// blank query gives an empty string.
QString buildFtsQuery(const QString &query)
{
    // Static so the pattern compiles once; the Unicode option makes \s match every Unicode space,
    // not only ASCII ones.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = query.trimmed().split(blanks, Qt::SkipEmptyParts);
    QStringList phrases;
    for (QString piece : pieces) {
        // Removing quotes keeps a piece from closing its phrase early and adding FTS5 syntax of
        // its own.
        piece.remove(u'"');
        // A word of separators only ("-" between artist and title) would be an empty phrase,
        // which matches nothing and would empty the whole result.
        if (!hasTokenCharacter(piece))
            continue;
        // The full-text parser reads the expression only up to a NUL; inside a phrase any
        // separator splits tokens the same way.
        piece.replace(QChar(u'\0'), QChar(u' '));
        phrases.append(u'"' + piece + QStringLiteral("\"*"));
    }
    return phrases.join(QStringLiteral(" AND "));
}

} // namespace detail
} // namespace orvo
