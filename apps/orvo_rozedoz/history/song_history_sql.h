#pragma once

// Internal to the history store's sources: the SQLite helpers and the SQL that more than one of
// them uses. Values reach SQL only as bound parameters.

#include "history/song_history_store.h"

#include <QPromise>
#include <QVariant>

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvo::history_sql {

constexpr char errorPrefix[] = "history database: ";

inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

[[noreturn]] inline void throwSqliteError(sqlite3 *db)
{
    throw HistoryDatabaseException(std::string(errorPrefix) + sqlite3_errmsg(db),
                                   sqlite3_extended_errcode(db));
}

inline void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqliteError(db);
}

// One prepared statement; values are only ever bound, never spliced into the SQL text.
class Statement
{
public:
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
        _check(sqlite3_bind_text64(_statement, index, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bind(int index, const std::optional<QString> &text)
    {
        if (text)
            bind(index, *text);
        else
            _check(sqlite3_bind_null(_statement, index));
    }
    void bind(int index, qint64 value) { _check(sqlite3_bind_int64(_statement, index, value)); }
    // UTF-8 bytes as they are, such as a column read from another statement.
    void bindUtf8(int index, std::string_view bytes)
    {
        _check(sqlite3_bind_text64(_statement, index, bytes.data(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
    }

    // True while there is a row to read.
    bool step()
    {
        const int rc = sqlite3_step(_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throwSqliteError(_db);
    }
    void run()
    {
        while (step()) {
        }
    }
    void reset()
    {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }

    int type(int column) const { return sqlite3_column_type(_statement, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(_statement, column); }
    // A column's UTF-8 bytes, valid until the next step.
    std::string_view utf8Text(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
        return {text ? text : "", std::size_t(sqlite3_column_bytes(_statement, column))};
    }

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

    sqlite3 *_db;
    sqlite3_stmt *_statement = nullptr;
};

// Rolls back unless committed, so a failed step never leaves half a change behind.
class Transaction
{
public:
    Transaction(sqlite3 *db, const char *begin) : _db(db) { exec(db, begin); }
    ~Transaction()
    {
        if (!_committed && !sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        exec(_db, "COMMIT");
        _committed = true;
    }

private:
    sqlite3 *_db;
    bool _committed = false;
};

// Pieces of the queries that read plays, shared by the list, the search and the export.
// 1 when the play's track is liked, else 0.
inline const std::string likedColumn =
    "CASE WHEN l.track_key IS NULL THEN 0 ELSE 1 END AS liked ";
inline const std::string fromPlays = "FROM history_entries e "
                                     "LEFT JOIN liked_tracks l ON l.track_key = e.track_key ";
// The plays that match the full-text expression bound as the first parameter.
inline const std::string fromMatches = "FROM history_fts f "
                                       "JOIN history_entries e ON e.id = f.rowid "
                                       "LEFT JOIN liked_tracks l ON l.track_key = e.track_key "
                                       "WHERE history_fts MATCH ? ";
inline const std::string newestFirst = "ORDER BY e.played_at DESC, e.id DESC ";

const char createHistoryFts[] = "CREATE VIRTUAL TABLE history_fts USING fts5("
                                "track_key, artist, title, reported_at, played_date, "
                                "content='', contentless_delete=1, tokenize='unicode61')";



const char insertIndexRow[] = "INSERT INTO history_fts "
                              "(rowid, track_key, artist, title, reported_at, played_date) "
                              "VALUES (?, ?, ?, ?, ?, ?)";

// Contentless-delete tables accept only a complete row, so the index row is always written whole.
const char replaceIndexRow[] = "INSERT OR REPLACE INTO history_fts "
                               "(rowid, track_key, artist, title, reported_at, played_date) "
                               "VALUES (?, ?, ?, ?, ?, ?)";

void writeIndexRow(Statement &statement, qint64 id, const SongHistoryStore::PlayValues &play);

} // namespace orvo::history_sql

namespace orvo {

// Runs `work` on the worker thread with the open connection; its result or exception settles
// the future.
template <typename T> QFuture<T> SongHistoryStore::_enqueue(std::function<T(sqlite3 *)> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    _post([this, promise, work = std::move(work)] {
        try {
            sqlite3 *db = _open();
            if constexpr (std::is_void_v<T>)
                work(db);
            else
                promise->addResult(work(db));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace orvo
