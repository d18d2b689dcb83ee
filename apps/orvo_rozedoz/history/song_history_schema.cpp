#include "history/listening_summaries.h"
#include "history/song_history_sql.h"

#include "base/private_files.h"
#include "base/set_aside.h"
#include "log_categories.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Opening the database: its path, the schema of version 4 and the upgrades from 1, 2 and 3.
namespace orvo {

using namespace history_sql;

namespace {

constexpr int waitForLockMs = 5000;

const char createHistoryEntries[] = "CREATE TABLE history_entries ("
                                    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "track_key TEXT NOT NULL, "
                                    "artist TEXT NOT NULL, "
                                    "title TEXT NOT NULL, "
                                    "reported_at TEXT NOT NULL, "
                                    "cover_art_url TEXT, "
                                    "played_date TEXT NOT NULL, "
                                    "played_at INTEGER NOT NULL)";


const char createHistoryFtsWithoutDate[] =
    "CREATE VIRTUAL TABLE history_fts USING fts5("
    "track_key, artist, title, reported_at, "
    "content='', contentless_delete=1, tokenize='unicode61')";

const char createLikedTracks[] = "CREATE TABLE liked_tracks ("
                                 "track_key TEXT PRIMARY KEY, "
                                 "liked_at INTEGER NOT NULL)";

// Listening, as opposed to airing: a session runs from play to stop (no stop after a kill), and
// each song heard in it has a row with the audio of it that actually played. Version 4. IF NOT
// EXISTS throughout: a program of version 3 marks a version-4 file back to 3 and leaves these
// tables in it, and the next upgrade must find them in place.
const char createListeningSessions[] = "CREATE TABLE IF NOT EXISTS listening_sessions ("
                                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                       "started_at INTEGER NOT NULL, "
                                       "stopped_at INTEGER)";
const char createHeardTracks[] =
    "CREATE TABLE IF NOT EXISTS heard_tracks ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "session_id INTEGER NOT NULL REFERENCES listening_sessions(id) ON DELETE CASCADE, "
    "play_id INTEGER, "
    "track_key TEXT NOT NULL, "
    "artist TEXT NOT NULL, "
    "title TEXT NOT NULL, "
    "heard_from INTEGER NOT NULL, "
    "heard_ms INTEGER NOT NULL DEFAULT 0, "
    "aired_ms INTEGER, "
    "heard_to_end INTEGER NOT NULL DEFAULT 0)";
const char createHeardFromIndex[] =
    "CREATE INDEX IF NOT EXISTS heard_tracks_heard_from_idx ON heard_tracks(heard_from)";
const char createHeardSessionIndex[] =
    "CREATE INDEX IF NOT EXISTS heard_tracks_session_idx ON heard_tracks(session_id)";
// The listening statistics read the period's songs heard along the first without the table, and
// the texts of the ten ranked tracks and artists along the second.
const char createHeardTimeIndex[] =
    "CREATE INDEX IF NOT EXISTS heard_tracks_time_idx "
    "ON heard_tracks(heard_from, heard_ms, heard_to_end, aired_ms, track_key)";
const char createHeardTrackIndex[] = "CREATE INDEX IF NOT EXISTS heard_tracks_track_idx "
                                     "ON heard_tracks(track_key, heard_from)";
// What waits to go to a scrobbling service: a listen, "now playing" is never queued, a love or
// an unlove. Rows leave the queue only once the service has taken them.
const char createScrobbleQueue[] = "CREATE TABLE IF NOT EXISTS scrobble_queue ("
                                   "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "service TEXT NOT NULL, "
                                   "kind TEXT NOT NULL, "
                                   "heard_id INTEGER, "
                                   "artist TEXT NOT NULL, "
                                   "title TEXT NOT NULL, "
                                   "listened_at INTEGER NOT NULL, "
                                   "duration_ms INTEGER, "
                                   "recording_mbid TEXT, "
                                   "attempts INTEGER NOT NULL DEFAULT 0, "
                                   "UNIQUE (service, kind, heard_id))";

void createListeningTables(sqlite3 *db)
{
    exec(db, createListeningSessions);
    exec(db, createHeardTracks);
    exec(db, createHeardFromIndex);
    exec(db, createHeardSessionIndex);
    exec(db, createHeardTimeIndex);
    exec(db, createHeardTrackIndex);
    exec(db, createScrobbleQueue);
}

const char createPlayedAtIndex[] =
    "CREATE INDEX history_entries_played_at_idx ON history_entries(played_at DESC)";
const char createTrackKeyIndex[] =
    "CREATE INDEX history_entries_track_key_idx ON history_entries(track_key)";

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
        if (!read.step())
            continue;
        const QVariant values[] = {read.value(0), read.value(1), read.value(2), read.value(3)};
        insert.reset();
        insert.bind(1, id);
        for (int column = 0; column < 4; ++column) {
            if (values[column].isValid())
                insert.bind(column + 2, values[column].toString());
        }
        if (withPlayedDate) {
            if (playedAt.typeId() != QMetaType::LongLong) {
                throw HistoryDatabaseException("history database: play " + std::to_string(id) +
                                               " has no whole-number played_at");
            }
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

} // namespace

QString SongHistoryStore::_path()
{
    std::lock_guard lock(_pathMutex);
    if (!_databasePath) {
        if (!_pathOverride.isEmpty()) {
            _databasePath = _pathOverride;
        } else {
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

namespace {

// SQLite's primary result code of a failure.
int primaryCode(const HistoryDatabaseException &error)
{
    return error.sqliteCode() & 0xff;
}

// The file's bytes cannot be read as a database: the file is set aside, not repaired.
bool isUnreadable(int code)
{
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Failures of a file or folder the program may read but not change.
bool isWriteRefused(int code)
{
    return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM;
}

// Reads every page once; a file cut short or overwritten fails here rather than on some later
// read. Throws a corruption failure with SQLite's first finding.
void checkPages(sqlite3 *db)
{
    Statement check(db, "PRAGMA quick_check");
    if (!check.step())
        throw HistoryDatabaseException(std::string(errorPrefix) + "the check of the file gave nothing",
                                       SQLITE_CORRUPT);
    const std::string_view first = check.utf8Text(0);
    if (first != "ok")
        throw HistoryDatabaseException(std::string(errorPrefix) + "the file is damaged: " +
                                           std::string(first),
                                       SQLITE_CORRUPT);
}

// The reason of a failure without the prefix every store failure carries.
std::string reasonOf(const std::exception &error)
{
    std::string reason = error.what();
    if (reason.starts_with(errorPrefix))
        reason.erase(0, std::string_view(errorPrefix).size());
    return reason;
}

// Moves the file aside with its write-ahead log and shared-memory files; throws when one of
// them cannot be moved (a fresh file must not take up an old log).
QString setAside(const QString &path)
{
    QString error;
    const QString target = setFileAside(path, {QStringLiteral("-wal"), QStringLiteral("-shm")}, &error);
    if (target.isEmpty())
        throw HistoryDatabaseException(std::string(errorPrefix) + utf8(error));
    return target;
}

} // namespace

bool SongHistoryStore::isReadOnly() const
{
    return _readOnly.load();
}

sqlite3 *SongHistoryStore::_open()
{
    if (_database)
        return _database;
    if (sqlite3_libversion_number() < 3043000) {
        throw HistoryDatabaseException(std::string("history database: SQLite ") +
                                       sqlite3_libversion() +
                                       " is too old, 3.43 or later is needed");
    }
    const QString path = _path();
    const QString folder = QFileInfo(path).absolutePath();
    // The plays are the listener's alone: the folder 0700, the files 0600, older ones tightened.
    if (!makePrivateFolder(folder))
        throw HistoryDatabaseException("history database: cannot create the folder " +
                                       utf8(folder));
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        tightenPrivate(file);

    for (int attempt = 1; !_database; ++attempt) {
        try {
            _database = _openReadWrite(path);
        } catch (const HistoryDatabaseException &error) {
            const int code = primaryCode(error);
            if ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && attempt < 5) {
                // Two connections that make a new file at once can find each other's locks without
                // waiting (SQLite refuses to wait where waiting could deadlock): start again.
                std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
            } else if (isUnreadable(code)) {
                // The user's file is kept under another name, never deleted; the history starts again.
                const QString aside = setAside(path);
                qCWarning(lcHistory).noquote()
                    << QStringLiteral("%1 could not be read (%2); set aside as "
                                      "%3; starting a new, empty history")
                           .arg(path,
                                QString::fromStdString(reasonOf(error))
                                    .remove(QStringLiteral("cannot open ") + path +
                                            QStringLiteral(": ")),
                                aside);
                _database = _openReadWrite(path);
            } else if (isWriteRefused(code) && QFileInfo::exists(path)) {
                _database = _openReadOnly(path, error);
            } else {
                throw;
            }
        }
    }
    return _database;
}

sqlite3 *SongHistoryStore::_openReadWrite(const QString &path)
{
    // Made before SQLite opens it: SQLite gives the write-ahead log and shared-memory files the
    // database file's mode. When it cannot be made, SQLite's own attempt says why.
    makePrivateFile(path);
    // A file that does not begin as a database is never handed to SQLite: opening it would
    // take up, and on closing remove, a write-ahead log beside it.
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        static const QByteArray header("SQLite format 3", 16); // with its closing NUL
        const QByteArray start = file.read(header.size());
        if (!start.isEmpty() && start != header)
            throw HistoryDatabaseException(std::string(errorPrefix) + "file is not a database",
                                           SQLITE_NOTADB);
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw HistoryDatabaseException(
            "history database: cannot open " + utf8(path) + ": " + message, code);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, waitForLockMs);

    try {
        // The first read of the file: one that is not a database fails here. A write-ahead log
        // keeps commits cheap and a killed process leaves the last committed state behind.
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=NORMAL");
        const int version = userVersion(db);
        checkPages(db);
        if (version != schemaVersion) {
            Transaction transaction(db, "BEGIN EXCLUSIVE");
            // Read again under the lock: another connection may have made or upgraded the
            // schema since the first read.
            const int lockedVersion = userVersion(db);
            if (lockedVersion == 0)
                _onCreate(db, schemaVersion);
            else if (lockedVersion < schemaVersion)
                _onUpgrade(db, lockedVersion, schemaVersion);
            exec(db, ("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
            transaction.commit();
        }
        // Running totals are a shortcut, never a reason not to open: without them the statistics
        // read the rows. A newer program's file keeps its own schema.
        if (version <= schemaVersion && sqlite3_db_readonly(db, "main") != 1) {
            try {
                keepListeningSummaries(db);
            } catch (const HistoryDatabaseException &error) {
qCWarning(lcHistory).noquote() << QStringLiteral("listening totals not kept: %1")
                                                      .arg(QString::fromStdString(reasonOf(error)));
            }
        }
    } catch (const std::exception &error) {
        const std::string reason = reasonOf(error);
        qWarning().noquote() << QStringLiteral("error %1 during open, closing...")
                                    .arg(QString::fromStdString(reason));
        const auto *databaseError = dynamic_cast<const HistoryDatabaseException *>(&error);
        sqlite3_close_v2(db);
        throw HistoryDatabaseException("history database: cannot open " + utf8(path) + ": " +
                                           reason,
                                       databaseError ? databaseError->sqliteCode() : 0);
    }
    // A file the system lets us read but not write opens read-only without a failure.
    if (sqlite3_db_readonly(db, "main") == 1)
        _noteReadOnly(path, "the file cannot be written");
    else
        _readOnly = false;
    return db;
}

sqlite3 *SongHistoryStore::_openReadOnly(const QString &path, const HistoryDatabaseException &refusal)
{
    // Read-only first; with no write-ahead log files to be had beside it (a folder that cannot be
    // written), as a file nobody changes while it is open.
    for (const char *mode : {"mode=ro", "immutable=1"}) {
        QUrl uri = QUrl::fromLocalFile(path);
        uri.setQuery(QString::fromLatin1(mode));
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(uri.toEncoded().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                            nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            continue;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, waitForLockMs);
        int version = 0;
        try {
            version = userVersion(db);
            checkPages(db);
        } catch (const HistoryDatabaseException &error) {
            sqlite3_close_v2(db);
            if (isUnreadable(primaryCode(error)))
                throw; // a damaged file that cannot be moved aside either
            continue;
        }
        if (version < schemaVersion) {
            // An older file needs changes before it can be read, and it cannot be changed.
            sqlite3_close_v2(db);
            break;
        }
        _noteReadOnly(path, reasonOf(refusal));
        return db;
    }
    throw refusal;
}

void SongHistoryStore::_noteReadOnly(const QString &path, const std::string &reason)
{
    _readOnly = true;
    qCWarning(lcHistory).noquote() << QStringLiteral("%1 is read-only (%2); the history is shown, "
                                                     "new plays cannot be recorded")
                                          .arg(path, QString::fromStdString(reason));
}

void SongHistoryStore::_onCreate(sqlite3 *db, int /*version*/)
{
    exec(db, createHistoryEntries);
    exec(db, createHistoryFts);
    exec(db, createLikedTracks);
    exec(db, createPlayedAtIndex);
    exec(db, createTrackKeyIndex);
    createListeningTables(db);
}

void SongHistoryStore::_onUpgrade(sqlite3 *db, int oldVersion, int /*newVersion*/)
{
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
    if (oldVersion < 4) {
        // Version 4 added listening sessions, the songs heard in them and the scrobbling queue.
        createListeningTables(db);
    }
}

void SongHistoryStore::_closeConnection()
{
    sqlite3 *db = std::exchange(_database, nullptr);
    if (db)
        sqlite3_close_v2(db);
    _readOnly = false;
}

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

} // namespace orvo
