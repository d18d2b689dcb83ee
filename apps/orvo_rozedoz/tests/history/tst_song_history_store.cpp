/*
 * Exercises the song history store against real SQLite files in a temporary folder. It covers
 * schema creation, upgrades from older user_version values, files that are blocked, unreadable or
 * write-protected, ordering and full-text search of plays, likes, strict row conversion, and the
 * helpers that build played dates and FTS5 expressions. A RawDatabase connection opened beside the
 * store builds old files and inspects what the store wrote, often after awaiting the store's
 * close(). Every store operation returns a QFuture, which await() and failureOf() wait on with a
 * time limit. main() doubles as a child process that records plays until an SQLite update hook
 * ends it, so one test can open the file left behind by an abrupt exit.
 */
#include "history/song_history_store.h"
#include "history/history_seed.h"
#include "test_support.h"
#include "write_protection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {

// Plain SQLite access beside the store, to build old files and to look at what the store wrote.
class RawDatabase
{
public:
    // Opens read-write and creates the file if it is absent, but never its folder, so tests create
    // the folder first when the store has not done so.
    explicit RawDatabase(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(_db));
        // Waits up to 30 s on locks held by the store's own connection instead of failing at once
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(_db, 30000);
    }
    ~RawDatabase() { sqlite3_close_v2(_db); }

    // Runs every semicolon-separated statement in the text, frees SQLite's error message and
    // throws it with the failing SQL appended.
    void exec(const QString &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql.toStdString());
        }
    }

    // Prepares only the first statement of the text. Each column is converted by the type actually
    // stored: integers become qlonglong and NULL becomes an invalid QVariant. Every other type,
    // REAL and BLOB included, is read back as UTF-8 text, so a stored 1.5 comes back as a string.
    QList<QVariantList> rows(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(_db)) + " in " + sql.toStdString());
        QList<QVariantList> result;
        int rc;
        // Steps until the first result that is not a row; SQLITE_DONE is the normal end, and
        // anything else is thrown after the statement is finalized.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QVariantList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    row.append(qlonglong(sqlite3_column_int64(statement, column)));
                    break;
                case SQLITE_NULL:
                    row.append(QVariant());
                    break;
                default:
                    row.append(QString::fromUtf8(
                        reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                        sqlite3_column_bytes(statement, column)));
                }
            }
            result.append(row);
        }
        // Finalized before the status check, so a throw does not leave a prepared statement open
        // on the connection.
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(_db));
        return result;
    }

    // First column of the first row, or an invalid QVariant when the query returns no rows;
    // aggregates such as count(*) always return one row.
    QVariant scalar(const QString &sql)
    {
        const QList<QVariantList> result = rows(sql);
        return result.isEmpty() ? QVariant() : result.first().value(0);
    }

    // First column of each row as a 64-bit integer; a NULL or non-numeric text converts to 0.
    QList<qint64> integers(const QString &sql)
    {
        QList<qint64> values;
        for (const QVariantList &row : rows(sql))
            values.append(row.value(0).toLongLong());
        return values;
    }

private:
    sqlite3 *_db = nullptr;
};

// Passes a 60000 ms limit to testing::awaitFuture and throws runtime_error when it reports false.
// A failure stored in the future is rethrown by waitForFinished() for void futures, called on a
// non-const copy, and by result() for the others.
template <typename T> T await(const QFuture<T> &future)
{
    if (!testing::awaitFuture(future, 60000))
        throw std::runtime_error("the history operation did not finish");
    if constexpr (std::is_void_v<T>)
        QFuture<T>(future).waitForFinished(); // rethrows a failure
    else
        return future.result();
}

// The failure message of an operation that must fail, empty when it succeeded.
template <typename T> QString failureOf(const QFuture<T> &future)
{
    // Only HistoryDatabaseException counts as an expected failure. Any other exception, such as
    // HistoryTypeException or the time-limit runtime_error, propagates and fails the test
    // function.
    try {
        await(future);
    } catch (const HistoryDatabaseException &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

using MinutesById = QHash<int, qint64>;

// Milliseconds since the epoch of a wall-clock time in the process's local zone, which main sets
// before anything runs, so results do not depend on the machine.
qint64 localMs(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

using testing::play;

// Keeps the store's order, so comparing these lists checks ordering as well as membership.
QList<qint64> idsOf(const QList<SongHistoryRecord> &records)
{
    QList<qint64> ids;
    for (const SongHistoryRecord &record : records)
        ids.append(record.id);
    return ids;
}

// Every play has its index row and no index row lacks a play.
void verifyIndexMatchesPlays(RawDatabase &db)
{
    // The FTS5 'integrity-check' command reports a problem as an error, which exec turns into a
    // thrown exception; the rowid comparison then demands a one-to-one match between plays and
    // index rows.
    QCOMPARE(db.scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    db.exec(u"INSERT INTO history_fts(history_fts) VALUES('integrity-check')"_s);
    QCOMPARE(db.integers(u"SELECT rowid FROM history_fts ORDER BY rowid"_s),
             db.integers(u"SELECT id FROM history_entries ORDER BY id"_s));
}

// Version 1: plays and likes, no full-text index, no played date. Version 2 adds the index.
void buildOldFile(const QString &path, int version)
{
    // Writes the old schema directly: no played_date column, and a track_key made of artist, a NUL
    // character and title, the same key form that liked_tracks uses.
    RawDatabase db(path);
    db.exec(u"CREATE TABLE history_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "track_key TEXT NOT NULL, artist TEXT NOT NULL, title TEXT NOT NULL, "
            "reported_at TEXT NOT NULL, cover_art_url TEXT, played_at INTEGER NOT NULL);"
            "CREATE TABLE liked_tracks (track_key TEXT PRIMARY KEY, liked_at INTEGER NOT NULL);"
            "CREATE INDEX history_entries_played_at_idx ON history_entries(played_at DESC);"
            "CREATE INDEX history_entries_track_key_idx ON history_entries(track_key);"_s);
    // Ids out of play order; one play 30 s after local midnight.
    db.exec(
        u"INSERT INTO history_entries VALUES "
        "(1, 'Kult' || char(0) || 'Arahja', 'Kult', 'Arahja', '', NULL, %1),"
        "(2, 'ABBA' || char(0) || 'Dancing Queen', 'ABBA', 'Dancing Queen', 'x', 'http://c/1', %2),"
        "(3, 'Perfect' || char(0) || 'Autobiografia', 'Perfect', 'Autobiografia', 'y', NULL, %3);"
        "INSERT INTO liked_tracks VALUES ('Kult' || char(0) || 'Arahja', 5);"_s
            .arg(localMs(2025, 1, 31, 0, 0, 30))
            .arg(localMs(2025, 1, 30, 23, 59, 59))
            .arg(localMs(2024, 12, 24, 18, 0)));
    // Version 2's contentless index has only four columns and holds a row, rowid 99, with no play
    // behind it; after the upgrade a search for its text must find nothing.
    if (version >= 2) {
        db.exec(
            u"CREATE VIRTUAL TABLE history_fts USING fts5(track_key, artist, title, reported_at, "
            "content='', contentless_delete=1, tokenize='unicode61');"
            "INSERT INTO history_fts(rowid, track_key, artist, title, reported_at) "
            "VALUES (99, 'stale', 'stale', 'stale', '');"_s);
    }
    // The version mark is written last, after every object it describes exists.
    db.exec(u"PRAGMA user_version = %1"_s.arg(version));
}

// Column metadata as integers: notnull is 0 or 1, and pk is the column's position in the primary
// key, 0 when it is not part of it.
QList<QVariantList> tableInfo(RawDatabase &db, const QString &table)
{
    // name, declared type, NOT NULL, primary key
    return db.rows(u"SELECT name, type, \"notnull\", pk FROM pragma_table_info('%1')"_s.arg(table));
}

} // namespace

// Each test function gets a fresh temporary folder from init(). The store's file sits in a
// subfolder that exists only once the store or the test has created it.
class TestSongHistoryStore : public QObject
{
    Q_OBJECT

private:
    // Replaced before every test function and every data row; the previous QTemporaryDir removes
    // its folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _path() const { return _dir->filePath(u"orvo_rozedoz/history.db"_s); }

private slots:
    // Runs before each test function and before each of its data rows, so no row sees another
    // row's files.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    // Pointing XDG_DATA_HOME at the temporary folder makes the store's default path land there.
    // The expected path joins the organization and application names set in main with the store's
    // own folder and file name.
    void createsSchemaInTheApplicationSupportFolder()
    {
        // The variable stays set for the rest of the process; only this test relies on the default
        // path.
        qputenv("XDG_DATA_HOME", _dir->path().toUtf8());
        const QString expected = _dir->filePath(u"orvo/rozedoz/orvo_rozedoz/history.db"_s);
        SongHistoryStore store;
        QCOMPARE(await(store.resolveDatabasePath()), expected);
        // Resolving the path alone must not create the folder; it appears only once the first real
        // operation opens the database.
        QVERIFY(!QFileInfo::exists(QFileInfo(expected).absolutePath()));

        QVERIFY(await(store.fetchRecent(100)).isEmpty());
        await(store.close());
        RawDatabase db(expected);
        QCOMPARE(db.scalar(u"PRAGMA user_version"_s).toLongLong(), 4);
        // Leaves out SQLite's internal objects, the FTS5 shadow tables and the listening and
        // scrobbling objects, so exactly the five history objects remain, ordered by name.
        const QList<QVariantList> objects = db.rows(
            u"SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
            "AND name NOT LIKE 'history_fts_%' AND name NOT IN ('heard_tracks', "
            "'heard_tracks_heard_from_idx', 'heard_tracks_session_idx', 'heard_tracks_time_idx', "
            "'heard_tracks_track_idx', 'listening_sessions', "
            "'scrobble_queue', 'heard_track_totals', 'heard_hours', 'heard_tracks_totals_insert', "
            "'heard_tracks_totals_update', 'heard_tracks_totals_delete') ORDER BY name"_s);
        QCOMPARE(objects.size(), 5);
        const QStringList names{u"history_entries"_s, u"history_entries_played_at_idx"_s,
                                u"history_entries_track_key_idx"_s, u"history_fts"_s,
                                u"liked_tracks"_s};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(objects[i][1].toString(), names[i]);
        // Index definitions are compared verbatim, including the descending play-time order.
        QCOMPARE(
            objects[1][3].toString(),
            u"CREATE INDEX history_entries_played_at_idx ON history_entries(played_at DESC)"_s);
        QCOMPARE(objects[2][3].toString(),
                 u"CREATE INDEX history_entries_track_key_idx ON history_entries(track_key)"_s);
        const QString fts = objects[3][3].toString();
        QVERIFY2(fts.startsWith(u"CREATE VIRTUAL TABLE history_fts USING fts5("_s),
                 qPrintable(fts));
        for (const QString &option :
             {u"content=''"_s, u"contentless_delete=1"_s, u"tokenize='unicode61'"_s})
            QVERIFY2(fts.contains(option), qPrintable(fts));
        // AUTOINCREMENT keeps ids of deleted plays from being handed out again, which
        // closeReopensAndIdsAreNeverReused relies on.
        QVERIFY(objects[0][3].toString().contains(u"AUTOINCREMENT"_s));

        using Row = QVariantList;
        // A new file declares played_date NOT NULL; an upgraded file has it nullable instead, as
        // upgradesOldFiles checks.
        QCOMPARE(tableInfo(db, u"history_entries"_s),
                 (QList<Row>{{u"id"_s, u"INTEGER"_s, 0, 1},
                             {u"track_key"_s, u"TEXT"_s, 1, 0},
                             {u"artist"_s, u"TEXT"_s, 1, 0},
                             {u"title"_s, u"TEXT"_s, 1, 0},
                             {u"reported_at"_s, u"TEXT"_s, 1, 0},
                             {u"cover_art_url"_s, u"TEXT"_s, 0, 0},
                             {u"played_date"_s, u"TEXT"_s, 1, 0},
                             {u"played_at"_s, u"INTEGER"_s, 1, 0}}));
        QCOMPARE(
            tableInfo(db, u"liked_tracks"_s),
            (QList<Row>{{u"track_key"_s, u"TEXT"_s, 0, 1}, {u"liked_at"_s, u"INTEGER"_s, 1, 0}}));
        // The index gains played_date as a fifth column, so plays can be searched by date text.
        QCOMPARE(db.rows(u"SELECT name FROM pragma_table_info('history_fts')"_s),
                 (QList<Row>{{u"track_key"_s},
                             {u"artist"_s},
                             {u"title"_s},
                             {u"reported_at"_s},
                             {u"played_date"_s}}));
    }

    void upgradesOldFiles_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }

    // Both old versions must upgrade to version 4, fill in the played dates, drop the stale index
    // row and rebuild the index from the plays.
    void upgradesOldFiles()
    {
        QFETCH(int, version);
        // buildOldFile opens the file directly and cannot create the folder, so the folder is made
        // here.
        QVERIFY(QDir().mkpath(QFileInfo(_path()).absolutePath()));
        buildOldFile(_path(), version);

        SongHistoryStore store(_path());
        const QList<SongHistoryRecord> records = await(store.fetchRecent(300));
        QCOMPARE(idsOf(records), (QList<qint64>{1, 2, 3}));
        // A played date is the local day in ISO form, a space, then the same day as
        // day.month.year, so either way of typing a date finds it.
        QCOMPARE(records[0].playedDate, u"2025-01-31 31.01.2025"_s); // 30 s after midnight
        QCOMPARE(records[1].playedDate, u"2025-01-30 30.01.2025"_s);
        QCOMPARE(records[2].playedDate, u"2024-12-24 24.12.2024"_s);
        QVERIFY(records[0].liked);
        QCOMPARE(records[1].coverArtUrl, std::optional<QString>(u"http://c/1"_s));

        // Searching by a whole day in the dotted form and by an ISO month prefix each finds
        // exactly the play on that day or in that month.
        QCOMPARE(idsOf(await(store.search(u"31.01.2025"_s))), QList<qint64>{1});
        QCOMPARE(idsOf(await(store.search(u"2024-12"_s))), QList<qint64>{3});
        QCOMPARE(idsOf(await(store.search(u"dancing"_s))), QList<qint64>{2});
        // The stale rowid 99 from version 2 must not survive into the rebuilt index.
        QVERIFY(await(store.search(u"stale"_s)).isEmpty());
        await(store.close());

        RawDatabase db(_path());
        QCOMPARE(db.scalar(u"PRAGMA user_version"_s).toLongLong(), 4);
        // In an upgraded file played_date is nullable, unlike the NOT NULL column of a newly
        // created file.
        QCOMPARE(db.scalar(u"SELECT \"notnull\" FROM pragma_table_info('history_entries') "
                           "WHERE name = 'played_date'"_s)
                     .toLongLong(),
                 0);
        // The index now has five columns, so version 2's four-column table was replaced rather
        // than kept.
        QCOMPARE(db.rows(u"SELECT name FROM pragma_table_info('history_fts')"_s).size(), 5);
        verifyIndexMatchesPlays(db);
    }

    // A text value in played_at makes the upgrade fail. The file must be left exactly at version
    // 2, and once the value is repaired the same store object must open it on the next operation.
    void failedUpgradeLeavesTheFileAndRetries()
    {
        QVERIFY(QDir().mkpath(QFileInfo(_path()).absolutePath()));
        buildOldFile(_path(), 2);
        {
            RawDatabase db(_path());
            // 'yesterday' cannot be converted by INTEGER affinity, so it is stored as TEXT.
            db.exec(u"UPDATE history_entries SET played_at = 'yesterday' WHERE id = 2"_s);
        }
        SongHistoryStore store(_path());
        // The store's warning must appear exactly in this form, or the test fails.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^error .* during open, closing\\.\\.\\.$"_s));
        // The failure message must name the offending column.
        QVERIFY(failureOf(store.fetchRecent(10)).contains(u"played_at"_s));
        {
            RawDatabase db(_path());
            QCOMPARE(db.scalar(u"PRAGMA user_version"_s).toLongLong(), 2);
            // Still four index columns, no played_date and still version 2: the failed upgrade
            // changed nothing in the file.
            QCOMPARE(db.rows(u"SELECT name FROM pragma_table_info('history_fts')"_s).size(), 4);
            QCOMPARE(db.scalar(u"SELECT count(*) FROM pragma_table_info('history_entries') "
                               "WHERE name = 'played_date'"_s)
                         .toLongLong(),
                     0);
            // Gives the play a valid integer time so that the retry can succeed.
            db.exec(u"UPDATE history_entries SET played_at = 1000 WHERE id = 2"_s);
        }
        // All three plays are listed after the retry, so the earlier failure left no lasting state
        // in the store.
        QCOMPARE(await(store.fetchRecent(10)).size(), 3);
    }

    // A file of version 3: one made before listening was kept, and one of ours that a program of
    // version 3 marked back to 3 with the listening tables left in it. Both open at version 4
    // with every play and like, and the tables that were there keep their rows.
    void upgradesVersion3_data()
    {
        // Selects whether the listening tables stay in the file, holding rows, or are dropped
        // before the file is marked as version 3.
        QTest::addColumn<bool>("tablesLeftIn");
        QTest::newRow("made before listening was kept") << false;
        QTest::newRow("marked back by an older program") << true;
    }

    // The store first writes a version 4 file with one liked play, then the file is turned into
    // one of the two version 3 variants. After reopening, all three listening tables exist again,
    // and the heard time is either kept, 61000 ms, or starts at 0.
    void upgradesVersion3()
    {
        QFETCH(bool, tablesLeftIn);
        {
            SongHistoryStore store(_path());
            const SongHistoryStore::PlayValues kult = play(u"Kult"_s, u"Arahja"_s, 1000);
            await(store.recordPlay(kult));
            await(store.setLiked(kult.trackKey, true));
        }
        {
            RawDatabase db(_path());
            if (tablesLeftIn) {
                // The session receives rowid 1, which the heard_tracks row then references.
                db.exec(u"INSERT INTO listening_sessions (started_at) VALUES (500)"_s);
                db.exec(u"INSERT INTO heard_tracks (session_id, track_key, artist, title, "
                        "heard_from, heard_ms) VALUES (1, 'k', 'Kult', 'Arahja', 1000, 61000)"_s);
            } else {
                db.exec(u"DROP TABLE heard_tracks; DROP TABLE listening_sessions; "
                        "DROP TABLE scrobble_queue"_s);
            }
            // Lowers the version mark so that the next open runs the step from version 3 to 4.
            db.exec(u"PRAGMA user_version = 3"_s);
        }
        SongHistoryStore store(_path());
        const QList<SongHistoryRecord> records = await(store.fetchRecent(10));
        QCOMPARE(idsOf(records), QList<qint64>{1});
        QVERIFY(records[0].liked);
        await(store.close());
        RawDatabase db(_path());
        QCOMPARE(db.scalar(u"PRAGMA user_version"_s).toLongLong(), 4);
        // Either variant ends with all three tables present: dropped tables are recreated and
        // existing ones are kept.
        QCOMPARE(db.scalar(u"SELECT count(*) FROM sqlite_master WHERE name IN ('heard_tracks', "
                           "'listening_sessions', 'scrobble_queue')"_s)
                     .toLongLong(),
                 3);
        QCOMPARE(db.scalar(u"SELECT coalesce(sum(heard_ms), 0) FROM heard_tracks"_s).toLongLong(),
                 tablesLeftIn ? 61000 : 0);
    }

    // A file marked with a later version and holding a table this store does not know is still
    // read. Afterwards user_version reads 4, while the full schema text, including the unknown
    // table, is unchanged.
    void newerVersionOpensUnchanged()
    {
        // Concatenates name and definition of every schema object in name order; objects without
        // SQL, such as automatic indexes, contribute an empty definition.
        const QString schemaQuery = u"SELECT group_concat(name || ':' || ifnull(sql, ''), ';') "
                                    "FROM (SELECT name, sql FROM sqlite_master ORDER BY name)"_s;
        QString schemaBefore;
        {
            SongHistoryStore store(_path());
            await(store.recordPlay(play(u"Kult"_s, u"Arahja"_s, 1000)));
        }
        {
            RawDatabase db(_path());
            // Both the extra table and the later version mark are written through the raw
            // connection after the store has closed.
            db.exec(u"CREATE TABLE added_later (x); PRAGMA user_version = 5"_s);
            schemaBefore = db.scalar(schemaQuery).toString();
        }
        SongHistoryStore store(_path());
        QCOMPARE(idsOf(await(store.fetchRecent(10))), QList<qint64>{1});
        await(store.close());
        RawDatabase db(_path());
        QCOMPARE(db.scalar(u"PRAGMA user_version"_s).toLongLong(), 4);
        QVERIFY(schemaBefore.contains(u"added_later"_s));
        QCOMPARE(db.scalar(schemaQuery).toString(), schemaBefore);
    }

    // A path that cannot be opened at all (a file that is no database is moved aside instead).
    void brokenFileFailsAndNextOperationRetries_data()
    {
        // Only the second row's expected text contains "folder", which is how the test function
        // chooses what to block.
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder where the file should be") << u"unable to open database file"_s;
        QTest::newRow("folder is a file") << u"cannot create the folder"_s;
    }

    void brokenFileFailsAndNextOperationRetries()
    {
        QFETCH(QString, expected);
        const QString folder = QFileInfo(_path()).absolutePath();
        const bool folderIsFile = expected.contains(u"folder"_s);
        // Either the database path is occupied by a folder, or the folder path is occupied by an
        // ordinary file, so the store's folder cannot be created.
        const QString blocker = folderIsFile ? folder : _path();
        if (folderIsFile) {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("this is no folder, just text\n").repeated(200));
        } else {
            QVERIFY(QDir().mkpath(blocker));
        }
        SongHistoryStore store(_path());
        const QString failure = failureOf(store.recordPlay(play(u"A"_s, u"B"_s, 1)));
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        // A second, different operation fails as well while the path stays blocked.
        QVERIFY(!failureOf(store.fetchLikedTrackKeys()).isEmpty());
        // The store must not move or delete whatever is blocking the path.
        QVERIFY(QFileInfo(blocker).exists()); // nothing was moved or deleted

        // Once the blocker is removed, the same store must open and record on its next call,
        // getting id 1 in the new file.
        QVERIFY(folderIsFile ? QFile::remove(blocker) : QDir().rmdir(blocker));
        QCOMPARE(await(store.recordPlay(play(u"A"_s, u"B"_s, 1))), 1);
    }

    // Damaged and protected files. One that cannot be read as a database is moved aside under a
    // new name, byte for byte, and a new history starts; an empty file is simply a new database;
    // one that may not be written is read as it is, recording nothing, and never moved.
    void damagedOrProtectedFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("outcome"); // "aside", "new" or "read-only"
        QTest::newRow("truncated") << u"truncated"_s << u"aside"_s;
        QTest::newRow("garbage bytes") << u"garbage"_s << u"aside"_s;
        QTest::newRow("pages overwritten") << u"overwritten"_s << u"aside"_s;
        QTest::newRow("zero-length file") << u"empty"_s << u"new"_s;
        QTest::newRow("read-only file") << u"protect file"_s << u"read-only"_s;
        QTest::newRow("read-only folder") << u"protect folder"_s << u"read-only"_s;
    }

    // Forty plays are recorded and the store is closed. The file is then damaged in one of several
    // ways, or protected, and opened again while the log is captured; the expected outcome decides
    // which checks apply.
    void damagedOrProtectedFiles()
    {
        QFETCH(QString, damage);
        QFETCH(QString, outcome);
        constexpr int oldPlays = 40;
        {
            SongHistoryStore store(_path());
            for (int i = 1; i <= oldPlays; ++i)
                await(store.recordPlay(play(u"Artist %1"_s.arg(i), u"Title %1"_s.arg(i), i * 1000)));
        }
        // With no write-ahead log left, every play lives in the main file, so damaging that file
        // affects the whole history.
        QVERIFY(!QFile::exists(_path() + u"-wal"_s)); // closed cleanly
        const QString folder = QFileInfo(_path()).absolutePath();
        QFile file(_path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A fixed seed makes the garbage bytes identical on every run.
        QRandomGenerator random(13);
        if (damage == u"truncated"_s) {
            // Cuts the file to half its length, so pages it claims to contain are missing.
            QVERIFY(file.resize(file.size() / 2));
        } else if (damage == u"garbage"_s) {
            // 64 KiB of random bytes, filled as 16384 32-bit words, replace the whole file.
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QVERIFY(file.resize(0));
            file.write(bytes);
        } else if (damage == u"overwritten"_s) {
            // One page past the first, the schema's, within the file.
            QVERIFY(file.size() >= 4 * 4096);
            // Rounds to a page boundary in the middle of the file, assuming 4096-byte pages. For a
            // 40960-byte file: 10 pages, half is 5, so the write starts at 20480. With at least 4
            // pages the offset is never below 8192, so the first page is left untouched.
            file.seek(file.size() / 4096 / 2 * 4096);
            file.write(QByteArray(4096, char(0xa5)));
        } else if (damage == u"empty"_s) {
            QVERIFY(file.resize(0));
        }
        file.close();
        QFile damaged(_path());
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        // The damaged bytes are kept to check that a file moved aside, or a protected file, keeps
        // exactly this content.
        const QByteArray bytesBefore = damaged.readAll();
        damaged.close();

        // Protection is applied only after the bytes are read. The row is skipped when
        // testing::WriteProtection reports that it does not hold.
        std::optional<testing::WriteProtection> protection;
        if (damage.startsWith(u"protect"_s)) {
            protection.emplace(damage == u"protect file"_s ? _path() : folder);
            if (!protection->holds())
                QSKIP(testing::WriteProtection::notHeld);
        }

        // Capture starts before the store exists, so messages from its first open are included.
        testing::LogCapture log;
        SongHistoryStore store(_path());
        const QList<SongHistoryRecord> shown = await(store.fetchRecent(100));
        const QStringList asideLines = log.linesStartingWith(u"[history] "_s + _path() + u" could not be read ("_s);
        const QStringList readOnlyLines = log.linesStartingWith(u"[history] "_s + _path() + u" is read-only ("_s);
        // Files set aside are found by the name pattern, which should match at most one file.
        const QStringList asideFiles =
            QDir(folder).entryList({u"history.db.corrupt-*"_s}, QDir::Files, QDir::Name);

        // Set aside: an empty history, one log line, and one file with a date-time suffix holding
        // the damaged bytes unchanged.
        if (outcome == u"aside"_s) {
            QVERIFY(shown.isEmpty());
            QCOMPARE(asideLines.size(), 1);
            QCOMPARE(asideFiles.size(), 1);
            const QString aside = QDir(folder).filePath(asideFiles.first());
            QVERIFY2(QRegularExpression(u"\\.corrupt-\\d{8}-\\d{6}$"_s).match(aside).hasMatch(), qPrintable(aside));
            QVERIFY2(asideLines.first().endsWith(u"; set aside as "_s + aside + u"; starting a new, empty history"_s),
                     qPrintable(asideLines.first()));
            QFile kept(aside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), bytesBefore);
        } else {
            QCOMPARE(asideLines, QStringList());
            QCOMPARE(asideFiles, QStringList());
        }

        // Read-only: all 40 plays are listed, newest first. "title 7" matches one play, because
        // the prefix 7 matches no other title number up to 40. Recording fails, and the file is
        // byte for byte what it was.
        if (outcome == u"read-only"_s) {
            QCOMPARE(shown.size(), oldPlays);
            QCOMPARE(shown.first().title, u"Title %1"_s.arg(oldPlays));
            QCOMPARE(await(store.search(u"title 7"_s)).size(), 1);
            QVERIFY(store.isReadOnly());
            QCOMPARE(readOnlyLines.size(), 1);
            QVERIFY2(readOnlyLines.first().endsWith(u"the history is shown, new plays cannot be recorded"_s),
                     qPrintable(readOnlyLines.first()));
            QVERIFY(!failureOf(store.recordPlay(play(u"New"_s, u"Play"_s, 99'000))).isEmpty());
            await(store.close());
            // Protection is lifted before the file is read back and before the temporary folder is
            // removed.
            protection.reset();
            QFile same(_path());
            QVERIFY(same.open(QIODevice::ReadOnly));
            QCOMPARE(same.readAll(), bytesBefore);
            return;
        }

        // A new, working history in the file's place.
        QVERIFY(readOnlyLines.isEmpty());
        // Both the set-aside and the empty-file cases must end up with a writable store whose
        // index agrees with its plays.
        QVERIFY(!store.isReadOnly());
        // Id 1 shows the new history starts from scratch instead of continuing the 40 old ids.
        QCOMPARE(await(store.recordPlay(play(u"New"_s, u"Play"_s, 99'000))), 1);
        QCOMPARE(idsOf(await(store.search(u"new play"_s))), QList<qint64>{1});
        await(store.close());
        RawDatabase db(_path());
        verifyIndexMatchesPlays(db);
    }

    // Moving aside never overwrites: a taken name gets "-2", and the write-ahead log and
    // shared-memory files go along under the same new name.
    void setAsideNeverOverwrites()
    {
        const QString folder = QFileInfo(_path()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const auto writeFile = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(writeFile(_path(), QByteArray("no database here\n").repeated(500)));
        QVERIFY(writeFile(_path() + u"-wal"_s, QByteArray("no log either\n").repeated(50)));
        QVERIFY(writeFile(_path() + u"-shm"_s, QByteArray(32768, '\0')));
        // Earlier files moved aside, for every second the move may fall in.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        // 32 names, covering a move that happens up to 30 s after now.
        for (int second = -1; second <= 30; ++second) {
            const QString name = _path() + u".corrupt-"_s +
                                 now.addSecs(second).toString(u"yyyyMMdd-HHmmss"_s);
            QVERIFY(writeFile(name, "earlier " + name.toUtf8()));
            earlier.append(name);
        }

        testing::LogCapture log;
        SongHistoryStore store(_path());
        QCOMPARE(await(store.recordPlay(play(u"A"_s, u"B"_s, 1))), 1);
        const QStringList lines = log.linesStartingWith(u"[history] "_s + _path() + u" could not be read"_s);
        QCOMPARE(lines.size(), 1);
        // Takes the new name from the log line: the text after "; set aside as " up to the next ";
        // ".
        const QString aside = lines.first().section(u"; set aside as "_s, 1).section(u"; "_s, 0, 0);
        // Removing the two-character "-2" must give one of the names already taken.
        QVERIFY2(earlier.contains(aside.chopped(2)) && aside.endsWith(u"-2"_s), qPrintable(aside));
        // Every earlier file still holds its own distinct content, so none was overwritten.
        for (const QString &name : earlier) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), "earlier " + name.toUtf8());
        }
        QFile wal(aside + u"-wal"_s);
        QVERIFY(wal.open(QIODevice::ReadOnly));
        QCOMPARE(wal.readAll(), QByteArray("no log either\n").repeated(50));
        // Only the size of the shared-memory file is compared.
        QCOMPARE(QFileInfo(aside + u"-shm"_s).size(), 32768);
        QFile main(aside);
        QVERIFY(main.open(QIODevice::ReadOnly));
        QCOMPARE(main.readAll(), QByteArray("no database here\n").repeated(500));
    }

    // Two connections that find a new file at once: one makes the schema, the other waits for
    // it and uses it (a second player, or a reader beside the player).
    void twoStoresOpenANewFileAtOnce()
    {
        // Thirty fresh files make a race between the two first opens more likely to show up; both
        // stores must succeed every time.
        for (int round = 0; round < 30; ++round) {
            const QString path = _dir->filePath(u"race-%1.db"_s.arg(round));
            SongHistoryStore first(path);
            SongHistoryStore second(path);
            const QFuture<QList<SongHistoryRecord>> a = first.fetchRecent(1);
            const QFuture<QList<SongHistoryRecord>> b = second.fetchRecent(1);
            QCOMPARE(failureOf(a), QString());
            QCOMPARE(failureOf(b), QString());
        }
    }

    // Operations issued before the first open run in order on one connection. After a close,
    // clearHistory reopens the file, and AUTOINCREMENT continues past the highest id ever used.
    void closeReopensAndIdsAreNeverReused()
    {
        SongHistoryStore store(_path());
        // Operations queued before the first open share the one connection.
        const QFuture<qint64> first = store.recordPlay(play(u"ABBA"_s, u"Waterloo"_s, 1000));
        const QFuture<qint64> second = store.recordPlay(play(u"Kult"_s, u"Arahja"_s, 2000));
        const QFuture<QList<SongHistoryRecord>> listed = store.fetchRecent(10);
        QCOMPARE(await(first), 1);
        QCOMPARE(await(second), 2);
        QCOMPARE(idsOf(await(listed)), (QList<qint64>{2, 1}));

        // The track key is built here as artist, a NUL character and title.
        await(store.setLiked(u"ABBA"_s + QChar(u'\0') + u"Waterloo"_s, true));
        await(store.close());
        {
            RawDatabase db(_path());
            // A session, a heard track referencing it, and a queued scrobble referencing the heard
            // track, all written while the store is closed.
            db.exec(u"INSERT INTO listening_sessions (started_at) VALUES (500)"_s);
            db.exec(u"INSERT INTO heard_tracks (session_id, track_key, artist, title, heard_from) "
                    "VALUES (1, 'k', 'ABBA', 'Waterloo', 1000)"_s);
            db.exec(u"INSERT INTO scrobble_queue (service, kind, heard_id, artist, title, "
                    "listened_at) VALUES ('listenbrainz', 'listen', 1, 'ABBA', 'Waterloo', 1)"_s);
        }
        // Works on a closed store: the call opens the file again.
        await(store.clearHistory()); // reopens
        QVERIFY(await(store.fetchRecent(10)).isEmpty());
        QVERIFY(await(store.fetchLikedTrackKeys()).isEmpty());
        // Id 3 rather than 1: clearing the plays does not reset the id sequence.
        QCOMPARE(await(store.recordPlay(play(u"ABBA"_s, u"Waterloo"_s, 3000))), 3);
        QCOMPARE(idsOf(await(store.search(u"waterloo"_s))), QList<qint64>{3});
        await(store.close());
        RawDatabase db(_path());
        verifyIndexMatchesPlays(db);
        // What was heard goes with the history; what waits for a scrobbling service stays.
        QCOMPARE(db.scalar(u"SELECT (SELECT count(*) FROM listening_sessions) + "
                           "(SELECT count(*) FROM heard_tracks)"_s)
                     .toLongLong(),
                 0);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM scrobble_queue"_s).toLongLong(), 1);
    }

    // 150 plays whose times repeat, recorded out of time order; listing and search must sort by
    // play time, breaking ties by the higher id.
    void listsNewestFirstWithLimits()
    {
        SongHistoryStore store(_path());
        // Pairs of plays at the same instant, recorded out of time order.
        QList<std::pair<qint64, qint64>> expected; // played_at, id
        for (int i = 0; i < 150; ++i) {
            // 37 and 75 share no factor, so i and i + 75 fall on the same minute and each of the
            // 75 minutes gets exactly two plays. For example, i = 0 and i = 75 are both at minute
            // 0.
            const qint64 playedAt = 1'700'000'000'000 + ((i * 37) % 75) * 60'000;
            // Not awaited: the store runs the plays in the order they were queued, ahead of the
            // reads below.
            store.recordPlay(play(u"Artist %1"_s.arg(i), u"Title"_s, playedAt));
            expected.append({playedAt, i + 1});
        }
        // Descending by the pair (played_at, id), so of two plays at the same instant the higher
        // id comes first.
        std::sort(expected.begin(), expected.end(), std::greater<>());
        QList<qint64> expectedIds;
        for (const auto &entry : expected)
            expectedIds.append(entry.second);

        QCOMPARE(idsOf(await(store.fetchRecent(100))), expectedIds.mid(0, 100));
        QCOMPARE(idsOf(await(store.fetchRecent(300))), expectedIds);
        // Search results are capped at 100, even though all 150 plays match.
        QCOMPARE(idsOf(await(store.search(u"title"_s))), expectedIds.mid(0, 100));
        // Text made only of quotes and spaces yields no search terms and returns the newest 100,
        // the same as an unfiltered listing.
        QCOMPARE(idsOf(await(store.search(u" \" \"\" "_s))), expectedIds.mid(0, 100));
    }

    void searchMatches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("ids"); // newest first; plays 1 to 4 are in time order

        // Words match only as prefixes of indexed words, which is why a piece from the middle of a
        // word finds nothing.
        QTest::newRow("prefix of a title word") << u"danc"_s << QList<qint64>{1};
        QTest::newRow("middle of a word") << u"ancing"_s << QList<qint64>{};
        QTest::newRow("letter case") << u"DANCING queen"_s << QList<qint64>{1};
        QTest::newRow("every word must match") << u"queen arahja"_s << QList<qint64>{};
        // Play 2 matches on its artist and play 1 on its title; every column is searched.
        QTest::newRow("word in any column") << u"queen"_s << QList<qint64>{2, 1};
        // The unicode61 tokenizer folds case and diacritics in both the query and the index.
        QTest::newRow("diacritics") << u"gesla jazn"_s << QList<qint64>{3};
        QTest::newRow("diacritics typed") << u"GĘŚLĄ"_s << QList<qint64>{3};
        QTest::newRow("quote inside a word") << u"boh\"emian"_s << QList<qint64>{2};
        // The query word is kept as one quoted phrase, which the tokenizer splits into "ac"
        // followed by a prefix "d".
        QTest::newRow("split word is a phrase") << u"ac/d"_s << QList<qint64>{4};
        QTest::newRow("date, ISO month") << u"2025-01"_s << QList<qint64>{2, 1};
        QTest::newRow("date, Polish month") << u"01.2025"_s << QList<qint64>{2, 1};
        QTest::newRow("date, whole day") << u"28.02.2025"_s << QList<qint64>{3};
        // reported_at is indexed too; only play 4 has this text.
        QTest::newRow("reported-at text") << u"nocna"_s << QList<qint64>{4};
        // A lone dash is a separator and is dropped instead of becoming a term.
        QTest::newRow("artist and title with a dash") << u"queen - bohemian"_s << QList<qint64>{2};
    }

    // The four plays are recorded without awaiting; the search is queued after them.
    void searchMatches()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, ids);
        SongHistoryStore store(_path());
        store.recordPlay(play(u"ABBA"_s, u"Dancing Queen"_s, localMs(2025, 1, 5, 10, 0)));
        store.recordPlay(play(u"Queen"_s, u"Bohemian Rhapsody"_s, localMs(2025, 1, 31, 23, 59)));
        store.recordPlay(play(u"Zażółć"_s, u"gęślą jaźń"_s, localMs(2025, 2, 28, 12, 0)));
        auto night = play(u"AC/DC"_s, u"Thunderstruck"_s, localMs(2025, 3, 1, 0, 0));
        night.reportedAt = u"Audycja nocna"_s;
        store.recordPlay(night);
        QCOMPARE(idsOf(await(store.search(query))), ids);
    }

    // Ids mostly follow play times, but a clock that jumped or an import can break that: the
    // search still returns the newest 100 matches by play time.
    void searchOrdersByPlayTimeNotId_data()
    {
        // Play n is at minute n, except where listed; plays with an id divisible by 3 do not match.
        QTest::addColumn<MinutesById>("playedAtById");
        QTest::newRow("in order, with ties") << MinutesById{{301, 299}, {298, 296}};
        QTest::newRow("newest play has a low id") << MinutesById{{181, 100'000}};
        QTest::newRow("oldest play has a high id") << MinutesById{{395, -5}, {397, -6}};
    }

    // 400 plays, each at its own minute unless the data row moves it. Two of every three plays
    // match "love". The expected result is the newest 100 of the 267 matches, ordered by play time
    // with ties going to the higher id.
    void searchOrdersByPlayTimeNotId()
    {
        QFETCH(MinutesById, playedAtById);
        SongHistoryStore store(_path());
        QList<std::pair<qint64, qint64>> matching; // played_at, id
        for (int id = 1; id <= 400; ++id) {
            // Minutes are looked up by id, defaulting to the id itself. In the second row, id 181
            // moves to minute 100000 and becomes the first result.
            const qint64 playedAt = 1'700'000'000'000 + playedAtById.value(id, id) * 60'000;
            const bool matches = id % 3 != 0;
            store.recordPlay(
                play(u"Artist"_s, matches ? u"Love %1"_s.arg(id) : u"Other"_s, playedAt));
            if (matches)
                matching.append({playedAt, id});
        }
        std::sort(matching.begin(), matching.end(), std::greater<>());
        QList<qint64> expected;
        // The top 100 of the sorted matches. In the third row, ids 395 and 397 are moved to
        // negative minutes and drop out, so the list starts at id 400.
        for (qsizetype i = 0; i < 100; ++i)
            expected.append(matching[i].second);
        QCOMPARE(idsOf(await(store.search(u"love"_s))), expected);
    }

    void hostileSearchTextIsJustASearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("ids");
        // Queries that reduce to no terms at all list the newest plays.
        const QList<qint64> recent{3, 2, 1};
        QTest::newRow("asterisks") << u"***"_s << recent;
        QTest::newRow("quotes") << u"\"\"\" \""_s << recent;
        // FTS5 operators, column filters, quotes and symbols are not interpreted; they are
        // stripped or kept as plain words, so each row shows which words are left to match.
        QTest::newRow("prefix star") << u"abba*"_s << QList<qint64>{1};
        QTest::newRow("NEAR") << u"NEAR(abba queen, 2)"_s << QList<qint64>{};
        QTest::newRow("AND OR NOT") << u"queen OR NOT abba AND"_s << QList<qint64>{};
        QTest::newRow("caret") << u"^abba"_s << QList<qint64>{1};
        QTest::newRow("column filter") << u"title:queen"_s << QList<qint64>{};
        QTest::newRow("column set") << u"{artist title}: queen"_s << QList<qint64>{};
        QTest::newRow("minus") << u"-abba"_s << QList<qint64>{1};
        QTest::newRow("parentheses") << u"(queen"_s << QList<qint64>{2, 1};
        QTest::newRow("plus") << u"queen + bohemian"_s << QList<qint64>{2};
        // A control character splits the word, and the two halves only match as adjacent words,
        // which no play has.
        QTest::newRow("control characters inside") << u"qu\x01een"_s << QList<qint64>{};
        QTest::newRow("control characters around") << u"\x7f\x1bqueen\x01"_s << QList<qint64>{2, 1};
        QTest::newRow("NUL") << QString(u"que\0en"_s) << QList<qint64>{};
        // Finds nothing, and the follow-up listing still sees all three plays.
        QTest::newRow("SQL") << u"'); DROP TABLE history_entries; --"_s << QList<qint64>{};
        QTest::newRow("backslashes") << u"\\\\ \\\""_s << recent;
        QTest::newRow("emoji and stray surrogate")
            << (u"queen \U0001F3B5 "_s + QChar(0xD800)) << QList<qint64>{2, 1};
        // 10,000 letters make one long word that matches nothing, but the query must still finish.
        QTest::newRow("10,000 letters") << QString(10000, u'q') << QList<qint64>{};
        QTest::newRow("10,000 characters of words")
            << u"queen "_s.repeated(1667) << QList<qint64>{2, 1};
        QTest::newRow("10,000 quotes") << QString(10000, u'"') << recent;
    }

    void hostileSearchTextIsJustASearch()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, ids);
        SongHistoryStore store(_path());
        store.recordPlay(play(u"ABBA"_s, u"Dancing Queen"_s, 1000));
        store.recordPlay(play(u"Queen"_s, u"Bohemian Rhapsody"_s, 2000));
        store.recordPlay(play(u"Kult"_s, u"Arahja"_s, 3000));
        QCOMPARE(idsOf(await(store.search(query))), ids);
        // Every query, however odd, leaves the three plays in place.
        QCOMPARE(await(store.fetchRecent(10)).size(), 3);
    }

    // updatePlay replaces the stored text, the cover and the index row of a play while keeping its
    // id and play time. Rewriting a play that no longer exists changes nothing.
    void updateRewritesThePlayAndItsIndexRow()
    {
        SongHistoryStore store(_path());
        const qint64 id = await(store.recordPlay(play(u"ABBA"_s, u"Waterloo"_s, 1000)));
        const qint64 other = await(store.recordPlay(play(u"Kult"_s, u"Arahja"_s, 2000)));
        auto changed = play(u"ABBA"_s, u"WATERLOO (live)"_s, 1000, {}, u"https://c.example/1.jpg"_s);
        changed.reportedAt = u"later"_s;
        await(store.updatePlay(id, changed));

        const QList<SongHistoryRecord> records = await(store.search(u"live"_s));
        QCOMPARE(records.size(), 1);
        const SongHistoryRecord &record = records.first();
        QCOMPARE(record.id, id);
        QCOMPARE(record.title, u"WATERLOO (live)"_s);
        QCOMPARE(record.reportedAt, u"later"_s);
        QCOMPARE(record.coverArtUrl, std::optional<QString>(u"https://c.example/1.jpg"_s));
        QCOMPARE(record.trackKey, changed.trackKey);
        QCOMPARE(record.playedAt, 1000);
        // Raw play times are not indexed: the other play, at 2000 ms, is not found by that number.
        QVERIFY(await(store.search(u"2000"_s)).isEmpty());

        await(store.updatePlay(id, play(u"ABBA"_s, u"Waterloo"_s, 1000)));
        // The oldest play, listed last, gets no cover once the rewrite carries none.
        QCOMPARE(await(store.fetchRecent(10)).last().coverArtUrl, std::nullopt);
        QVERIFY(await(store.search(u"live"_s)).isEmpty());
        // Rewriting one play leaves the other's index row as it was.
        QCOMPARE(idsOf(await(store.search(u"kult"_s))), QList<qint64>{other});

        // A play that is gone (history cleared meanwhile) gets no index row of its own.
        await(store.clearHistory());
        // The play was removed by clearHistory, so this call must neither fail nor add an index
        // row.
        await(store.updatePlay(id, changed));
        await(store.close());
        RawDatabase db(_path());
        verifyIndexMatchesPlays(db);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM history_fts"_s).toLongLong(), 0);
    }

    // The store's clock is injected. Liking again updates liked_at instead of adding a row, and
    // keys are compared exactly, so a play whose artist differs only in letter case stays unliked.
    void likesMatchTheExactKey()
    {
        qint64 now = 5000;
        SongHistoryStore store(_path(), [&now] { return now; });
        const auto liked = play(u"Kult"_s, u"Arahja"_s, 1000);
        const auto otherCase = play(u"KULT"_s, u"Arahja"_s, 2000);
        store.recordPlay(liked);
        store.recordPlay(otherCase);
        await(store.setLiked(liked.trackKey, true));
        now = 7000;
        await(store.setLiked(liked.trackKey, true));

        const QList<SongHistoryRecord> records = await(store.fetchRecent(10));
        // The differently cased play is newer, so it comes first and is not liked.
        QCOMPARE(records[0].liked, false);
        QCOMPARE(records[1].liked, true);
        QCOMPARE(await(store.search(u"arahja"_s))[1].liked, true);
        QCOMPARE(await(store.fetchLikedTrackKeys()), QSet<QString>{liked.trackKey});
        {
            RawDatabase db(_path());
            QCOMPARE(db.rows(u"SELECT liked_at FROM liked_tracks"_s), QList<QVariantList>{{7000}});
        }
        // Unliking a key that was never liked is accepted and leaves the existing like alone.
        await(store.setLiked(otherCase.trackKey, false)); // not liked: nothing to remove
        QCOMPARE(await(store.fetchLikedTrackKeys()).size(), 1);
        await(store.setLiked(liked.trackKey, false));
        QVERIFY(await(store.fetchLikedTrackKeys()).isEmpty());
        QCOMPARE(await(store.fetchRecent(10))[1].liked, false);
    }

    // fromRow takes a map from column name to value and accepts only exact types: qlonglong for
    // integers and QString for text. NULL is accepted only in cover_art_url, played_date and
    // liked, and every key must be present.
    void rowsConvertByType_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("valid");
        // The key "a", NUL, "b" is three characters long, which checks that text is not cut at the
        // NUL.
        const QVariantMap good{{u"id"_s, 7LL},
                               {u"track_key"_s, u"a\0b"_s},
                               {u"artist"_s, u"a"_s},
                               {u"title"_s, u"b"_s},
                               {u"reported_at"_s, u""_s},
                               {u"cover_art_url"_s, QVariant()},
                               {u"played_date"_s, QVariant()},
                               {u"played_at"_s, 9LL},
                               {u"liked"_s, QVariant()}};
        QTest::newRow("NULLs allowed") << good << true;
        auto with = [&good](const QString &key, const QVariant &value) {
            QVariantMap row = good;
            row.insert(key, value);
            return row;
        };
        auto without = [&good](const QString &key) {
            QVariantMap row = good;
            row.remove(key);
            return row;
        };
        QTest::newRow("id as text") << with(u"id"_s, u"7"_s) << false;
        // A double holding an integral value is still rejected.
        QTest::newRow("id as real") << with(u"id"_s, 7.0) << false;
        QTest::newRow("title NULL") << with(u"title"_s, QVariant()) << false;
        QTest::newRow("title as integer") << with(u"title"_s, 3LL) << false;
        QTest::newRow("played_at as text") << with(u"played_at"_s, u"9"_s) << false;
        QTest::newRow("cover as blob") << with(u"cover_art_url"_s, QByteArray("x")) << false;
        QTest::newRow("liked as text") << with(u"liked"_s, u"1"_s) << false;
        QTest::newRow("artist missing") << without(u"artist"_s) << false;
        QTest::newRow("liked missing") << without(u"liked"_s) << false;
    }

    // Invalid rows throw HistoryTypeException. For valid rows, NULLs map to an empty optional, an
    // empty string and false, and only an integer 1 counts as liked: 2 reads as not liked.
    void rowsConvertByType()
    {
        QFETCH(QVariantMap, row);
        QFETCH(bool, valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(HistoryTypeException, SongHistoryRecord::fromRow(row));
            return;
        }
        const SongHistoryRecord record = SongHistoryRecord::fromRow(row);
        QCOMPARE(record.id, 7);
        QCOMPARE(record.trackKey.size(), 3);
        QCOMPARE(record.coverArtUrl, std::nullopt);
        QCOMPARE(record.playedDate, QString());
        QCOMPARE(record.liked, false);
        QVariantMap likedRow = row;
        likedRow.insert(u"liked"_s, 1LL);
        QVERIFY(SongHistoryRecord::fromRow(likedRow).liked);
        likedRow.insert(u"liked"_s, 2LL);
        QVERIFY(!SongHistoryRecord::fromRow(likedRow).liked);
    }

    // A REAL written into played_at surfaces as HistoryTypeException from the store's query, not
    // as a database failure.
    void storedValueOfWrongTypeFailsTheQuery()
    {
        SongHistoryStore store(_path());
        await(store.recordPlay(play(u"A"_s, u"B"_s, 1)));
        {
            RawDatabase db(_path());
            db.exec(u"UPDATE history_entries SET played_at = 1.5"_s);
        }
        QVERIFY_THROWS_EXCEPTION(HistoryTypeException, await(store.fetchRecent(10)));
    }

    // The day is taken in local time, including one second after local midnight and the last
    // millisecond of a year. A three-digit year is zero-padded to four digits in both forms.
    void playedDateCarriesTheLocalDay()
    {
        QCOMPARE(detail::playedDateSearchString(localMs(2025, 1, 31, 14, 5)),
                 u"2025-01-31 31.01.2025"_s);
        QCOMPARE(detail::playedDateSearchString(localMs(2025, 2, 1, 0, 0, 1)),
                 u"2025-02-01 01.02.2025"_s);
        QCOMPARE(detail::playedDateSearchString(localMs(2024, 12, 31, 23, 59, 59) + 999),
                 u"2024-12-31 31.12.2024"_s);
        QCOMPARE(detail::playedDateSearchString(localMs(999, 3, 5, 12, 0)),
                 u"0999-03-05 05.03.0999"_s);
    }

    // Each word is quoted, given a trailing star for prefix matching, and joined with AND. Quote
    // characters are removed, words made only of separators are dropped, and whitespace alone
    // gives an empty string.
    void ftsExpression_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expression");
        QTest::newRow("two words") << u"  Abba   queen "_s << u"\"Abba\"* AND \"queen\"*"_s;
        // The first word loses its inner quotes and the second becomes empty and is dropped,
        // leaving a single term.
        QTest::newRow("quotes removed") << u"\"Ab\"ba\" \"\""_s << u"\"Abba\"*"_s;
        QTest::newRow("split by the tokenizer") << u"AC/DC"_s << u"\"AC/DC\"*"_s;
        QTest::newRow("separators only dropped")
            << u"queen - + bohemian"_s << u"\"queen\"* AND \"bohemian\"*"_s;
        QTest::newRow("empty") << u" \t\n "_s << QString();
    }

    void ftsExpression()
    {
        QFETCH(QString, query);
        QFETCH(QString, expression);
        QCOMPARE(detail::buildFtsQuery(query), expression);
    }

    // The calling thread keeps its event loop turning while the database waits: a second
    // connection holds the write lock and is released only by a timer on this thread.
    void callerNeverWaitsOnTheDatabase()
    {
        SongHistoryStore store(_path());
        await(store.fetchRecent(1));
        RawDatabase blocker(_path());
        blocker.exec(u"BEGIN IMMEDIATE"_s);

        const QFuture<qint64> recorded = store.recordPlay(play(u"A"_s, u"B"_s, 1));
        const QFuture<QList<SongHistoryRecord>> listed = store.fetchRecent(10);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            // At 10 ms per tick, the lock is released after about 50 ms.
            if (ticks == 5)
                blocker.exec(u"COMMIT"_s);
        });
        timer.start();
        QVERIFY(testing::awaitFuture(recorded, 60000));
        QVERIFY(ticks >= 5);
        QCOMPARE(recorded.result(), 1);
        // The listing was queued after the write, so it sees the new play.
        QCOMPARE(idsOf(await(listed)), QList<qint64>{1}); // queued behind, ran after
    }

    // A process that ends abruptly in the middle of recording or rewriting a play (while it
    // writes the index row, after the play's own row) leaves a consistent file behind.
    void killDuringRecordingLeavesConsistentFile()
    {
        // Six child runs append to the same file, each ending at a different index-row write. Exit
        // code 3 means the hook ended the process; the file is then checked for agreement between
        // plays and index.
        QVERIFY(QDir().mkpath(QFileInfo(_path()).absolutePath()));
        for (int indexWrite = 1; indexWrite <= 6; ++indexWrite) {
            QProcess child;
            // The child is this same executable, which main switches into recording mode for these
            // arguments.
            child.start(QCoreApplication::applicationFilePath(),
                        {u"--record-until-exit"_s, _path(), QString::number(indexWrite)});
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitCode(), 3);
        }
        RawDatabase db(_path());
        verifyIndexMatchesPlays(db);
        QVERIFY(db.scalar(u"SELECT count(*) FROM history_entries"_s).toLongLong() > 0);
    }
};

namespace {

// The child of killDuringRecordingLeavesConsistentFile: records and rewrites plays and ends the
// process, with no clean-up, at the given write of an index row (SQLite reports every row written
// to the full-text index's size table).
std::atomic<int> indexWritesLeft;

// Update hook called for every row change. Only changes to the FTS5 docsize shadow table are
// counted. _Exit skips destructors and exit handlers, so SQLite gets no chance to close or finish
// anything.
void exitAtIndexWrite(void *, int, const char *, const char *table, sqlite3_int64)
{
    if (qstrcmp(table, "history_fts_docsize") == 0 && --indexWritesLeft == 0)
        std::_Exit(3);
}

// Registered as an automatic extension, it runs for every connection opened afterwards in this
// process, which includes the store's own connection.
int installExitHook(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    sqlite3_update_hook(db, exitAtIndexWrite, nullptr);
    return SQLITE_OK;
}

int recordUntilExit(const QString &path, int indexWrite)
{
    indexWritesLeft = indexWrite;
    // sqlite3_auto_extension takes a generic function pointer, so the entry point is cast to that
    // type.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&installExitHook));
    SongHistoryStore store(path);
    // Each round records a play, waiting for its id, then rewrites it, so both the insert and the
    // update paths write index rows.
    for (int i = 1; i < 1000; ++i) {
        const qint64 id = store.recordPlay(play(u"Crash"_s, u"Test %1"_s.arg(i), i)).result();
        store.updatePlay(id, play(u"Crash"_s, u"Test %1 updated"_s.arg(i), i)).waitForFinished();
    }
    // Reached only if all 999 rounds pass without the hook ending the process; the parent then
    // sees 4 instead of 3.
    return 4; // the hook never fired
}

} // namespace

int main(int argc, char **argv)
{
    // A zone with daylight saving, so local dates mean the same on every machine.
    qputenv("TZ", "Europe/Warsaw");
    // tzset makes the C library read the new TZ before any local time is computed.
    tzset();
    QCoreApplication app(argc, argv);
    // The organization and application names become part of the default database path checked in
    // createsSchemaInTheApplicationSupportFolder.
    QCoreApplication::setOrganizationName(u"orvo"_s);
    QCoreApplication::setApplicationName(u"rozedoz"_s);
    // The child mode is recognised before QTest sees the arguments, so the child runs no tests.
    if (argc == 4 && qstrcmp(argv[1], "--record-until-exit") == 0)
        return recordUntilExit(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    TestSongHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_song_history_store.moc"
