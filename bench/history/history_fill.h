// A large history for the benchmarks, written fast: the store makes the schema, then one
// transaction with prepared statements and no journal writes the plays, their full-text index
// rows and the likes. Throws std::runtime_error on an SQLite error.
#pragma once

#include "history/song_history_store.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <optional>
#include <stdexcept>

namespace orvo::bench {

class HistoryFill
{
public:
    // The inner scope destroys the store before the raw connection opens. Opening without
    // SQLITE_OPEN_CREATE fails unless the file already exists.
    explicit HistoryFill(const QString &path)
    {
        { // the store builds the schema
            SongHistoryStore store(path);
            store.fetchRecent(1).waitForFinished();
        }
        check(sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE, nullptr));
        // With no journal and no syncing, a crash midway can leave the file unusable; this trades
        // that for speed.
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
        // A negative size is in KiB: -262144 asks for a 256 MiB page cache.
        exec("PRAGMA cache_size=-262144");
        // Every add() until finish() runs inside this one transaction.
        exec("BEGIN");
        prepare("INSERT INTO history_entries (track_key, artist, title, reported_at, "
                "cover_art_url, played_date, "
                "played_at) VALUES (?,?,?,?,?,?,?)",
                &_entry);
        prepare(
            "INSERT INTO history_fts (rowid, track_key, artist, title, reported_at, played_date) "
            "VALUES (?,?,?,?,?,?)",
            &_index);
        prepare("INSERT OR REPLACE INTO liked_tracks VALUES (?, ?)", &_like);
    }
    ~HistoryFill()
    {
        sqlite3_finalize(_entry);
        sqlite3_finalize(_index);
        sqlite3_finalize(_like);
        sqlite3_close_v2(_db);
    }
    // The handles are raw and owned, so a copy would finalize and close them twice.
    HistoryFill(const HistoryFill &) = delete;
    HistoryFill &operator=(const HistoryFill &) = delete;

    // One play, UTF-8 texts; `liked` also likes its track at the time of the play.
    void add(const QByteArray &artist, const QByteArray &title, const QByteArray &reportedAt,
             const std::optional<QByteArray> &cover, qint64 playedAt, bool liked)
    {
        // Appending '\0' puts a zero byte between artist and title; bind() passes the size, so the
        // byte is kept.
        const QByteArray key = artist + '\0' + title;
        const QByteArray playedDate = detail::playedDateSearchString(playedAt).toUtf8();
        // Reset first, since the previous add() left the statement stepped to its end.
        sqlite3_reset(_entry);
        bind(_entry, 1, key);
        bind(_entry, 2, artist);
        bind(_entry, 3, title);
        bind(_entry, 4, reportedAt);
        if (cover)
            bind(_entry, 5, *cover);
        else
            sqlite3_bind_null(_entry, 5);
        bind(_entry, 6, playedDate);
        sqlite3_bind_int64(_entry, 7, playedAt);
        check(sqlite3_step(_entry));

        sqlite3_reset(_index);
        // The rowid of the history_entries row just inserted, so the full-text row shares it. This
        // must run before any other insert on the connection.
        sqlite3_bind_int64(_index, 1, sqlite3_last_insert_rowid(_db));
        bind(_index, 2, key);
        bind(_index, 3, artist);
        bind(_index, 4, title);
        bind(_index, 5, reportedAt);
        bind(_index, 6, playedDate);
        check(sqlite3_step(_index));

        if (liked) {
            sqlite3_reset(_like);
            bind(_like, 1, key);
            sqlite3_bind_int64(_like, 2, playedAt);
            check(sqlite3_step(_like));
        }
    }

    // Commits the plays and updates the planner's statistics.
    void finish()
    {
        // Without this call the plays are never committed. ANALYZE then gathers the statistics the
        // planner uses.
        exec("COMMIT");
        exec("ANALYZE");
    }

private:
    void check(int rc)
    {
        // SQLITE_DONE and SQLITE_ROW are what a successful step returns. Where open left no
        // handle, the message comes from the code alone.
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(_db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc));
    }
    void exec(const char *sql) { check(sqlite3_exec(_db, sql, nullptr, nullptr, nullptr)); }
    void prepare(const char *sql, sqlite3_stmt **statement)
    {
        check(sqlite3_prepare_v2(_db, sql, -1, statement, nullptr));
    }
    static void bind(sqlite3_stmt *statement, int column, const QByteArray &text)
    {
        // SQLITE_TRANSIENT has SQLite copy the text, so the binding does not depend on how long
        // the caller's buffer lives.
        sqlite3_bind_text(statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

    sqlite3 *_db = nullptr;
    sqlite3_stmt *_entry = nullptr;
    sqlite3_stmt *_index = nullptr;
    sqlite3_stmt *_like = nullptr;
};

} // namespace orvo::bench
