/*
 * Records listening sessions, the songs heard in them, and a per-service scrobbling queue. Each
 * method hands a closure to _enqueue and returns its future; the closure gets the connection and
 * runs the SQL. beginHeardTrack needs a session id from beginListeningSession, and
 * updateHeardTrack takes the id that beginHeardTrack returned. Queue rows are added by
 * enqueueScrobble and read oldest first by fetchScrobbles. Afterwards they are marked attempted or
 * removed by id.
 */
#include "history/song_history_sql.h"

// Listening sessions, the songs heard in them, and the scrobbling queue. Each write is one
// statement or one transaction, so a kill leaves every row as it was last written.
namespace orvo {

using namespace history_sql;

namespace {
// Picks the bind overload by presence: a value binds as an integer, and an empty one goes through
// the empty optional-text overload.
void bindOptional(Statement &statement, int index, std::optional<qint64> value)
{
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index, std::optional<QString>());
}

// Comma-joins the ids, so 3, 17 and 42 give "3,17,42", ready for an IN list.
QString joinedIds(const QList<qint64> &ids)
{
    // Integers only: safe to place in the statement's text.
    QStringList parts;
    for (const qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}
} // namespace

QFuture<qint64> SongHistoryStore::beginListeningSession(qint64 startedAt)
{
    return _enqueue<qint64>([startedAt](sqlite3 *db) {
        Statement insert(db, "INSERT INTO listening_sessions (started_at) VALUES (?)");
        insert.bind(1, startedAt);
        insert.run();
        // The rowid of the row this insert just added on this connection is the new session's id.
        return qint64(sqlite3_last_insert_rowid(db));
    });
}

QFuture<void> SongHistoryStore::endListeningSession(qint64 sessionId, qint64 stoppedAt)
{
    return _enqueue<void>([sessionId, stoppedAt](sqlite3 *db) {
        Statement update(db, "UPDATE listening_sessions SET stopped_at = ? WHERE id = ?");
        update.bind(1, stoppedAt);
        update.bind(2, sessionId);
        update.run();
    });
}

QFuture<qint64> SongHistoryStore::beginHeardTrack(qint64 sessionId, const HeardValues &values)
{
    return _enqueue<qint64>([sessionId, values](sqlite3 *db) {
        // Selecting the session row makes the insert add nothing when no session has that id,
        // rather than a row pointing at a missing session.
        Statement insert(db, "INSERT INTO heard_tracks "
                             "(session_id, play_id, track_key, artist, title, heard_from) "
                             "SELECT id, ?, ?, ?, ?, ? FROM listening_sessions WHERE id = ?");
        bindOptional(insert, 1, values.playId);
        insert.bind(2, values.trackKey);
        insert.bind(3, values.artist);
        insert.bind(4, values.title);
        insert.bind(5, values.heardFrom);
        insert.bind(6, sessionId);
        insert.run();
        // sqlite3_changes64 tells whether a row went in. Without one the result is 0, an id that
        // AUTOINCREMENT never hands out.
        return sqlite3_changes64(db) > 0 ? qint64(sqlite3_last_insert_rowid(db)) : qint64(0);
    });
}

QFuture<void> SongHistoryStore::updateHeardTrack(qint64 heardId, qint64 heardMs,
                                                 std::optional<qint64> airedMs, bool heardToEnd)
{
    return _enqueue<void>([=](sqlite3 *db) {
        // COALESCE keeps the stored aired_ms whenever the second parameter is bound as NULL, so
        // later updates without a value leave an earlier one in place.
        Statement update(db, "UPDATE heard_tracks SET heard_ms = ?, "
                             "aired_ms = COALESCE(?, aired_ms), heard_to_end = ? WHERE id = ?");
        update.bind(1, heardMs);
        bindOptional(update, 2, airedMs);
        update.bind(3, qint64(heardToEnd ? 1 : 0));
        update.bind(4, heardId);
        update.run();
    });
}

QFuture<void> SongHistoryStore::enqueueScrobble(const ScrobbleItem &item)
{
    return _enqueue<void>([item](sqlite3 *db) {
        // IMMEDIATE takes the write lock at once, so no other writer runs between the delete of
        // the opposite and the insert.
        Transaction transaction(db, "BEGIN IMMEDIATE");
        if (item.kind != QLatin1String("listen")) {
            // A love still waiting is taken back by an unlike, and the other way round. One that
            // has gone out may be at the service already: the unlike follows it instead.
            Statement opposite(db, "DELETE FROM scrobble_queue WHERE service = ? AND kind = ? "
                                   "AND artist = ? AND title = ? AND attempts = 0");
            opposite.bind(1, item.service);
            opposite.bind(2, item.kind == QLatin1String("love") ? QStringLiteral("unlove")
                                                                : QStringLiteral("love"));
            opposite.bind(3, item.artist);
            opposite.bind(4, item.title);
            opposite.run();
            // The pending opposite and the new item cancel out, and nothing is queued. For
            // example, a love with 0 attempts followed by an unlove deletes the love and adds no
            // unlove.
            if (sqlite3_changes64(db) > 0) {
                transaction.commit();
                return;
            }
        }
        // UNIQUE (service, kind, heard_id) makes a repeat of the same service, kind and heard id
        // go silently unqueued. Under SQLite's rules, rows with a NULL heard_id never collide.
        Statement insert(db, "INSERT OR IGNORE INTO scrobble_queue (service, kind, heard_id, "
                             "artist, title, listened_at, duration_ms, recording_mbid) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, item.service);
        insert.bind(2, item.kind);
        bindOptional(insert, 3, item.heardId);
        insert.bind(4, item.artist);
        insert.bind(5, item.title);
        insert.bind(6, item.listenedAt);
        bindOptional(insert, 7, item.durationMs);
        insert.bind(8, item.recordingMbid);
        insert.run();
        transaction.commit();
    });
}

QFuture<QList<SongHistoryStore::ScrobbleItem>>
SongHistoryStore::fetchScrobbles(const QString &service, int limit)
{
    return _enqueue<QList<ScrobbleItem>>([service, limit](sqlite3 *db) {
        Statement select(db, "SELECT id, kind, heard_id, artist, title, listened_at, duration_ms, "
                             "recording_mbid, attempts FROM scrobble_queue WHERE service = ? "
                             "ORDER BY id LIMIT ?");
        select.bind(1, service);
        select.bind(2, qint64(limit));
        QList<ScrobbleItem> items;
        while (select.step()) {
            ScrobbleItem item;
            item.id = select.integer(0);
            item.service = service;
            item.kind = select.value(1).toString();
            // A NULL column leaves the matching optional field of the item empty.
            if (select.type(2) != SQLITE_NULL)
                item.heardId = select.integer(2);
            item.artist = select.value(3).toString();
            item.title = select.value(4).toString();
            item.listenedAt = select.integer(5);
            if (select.type(6) != SQLITE_NULL)
                item.durationMs = select.integer(6);
            if (select.type(7) != SQLITE_NULL)
                item.recordingMbid = select.value(7).toString();
            // attempts counts how many times markScrobblesAttempted has listed this row.
            item.attempts = int(select.integer(8));
            items.append(item);
        }
        return items;
    });
}

QFuture<void> SongHistoryStore::markScrobblesAttempted(const QList<qint64> &ids)
{
    // The statement is built on the caller's thread. Each listed id still in the queue has its
    // attempts raised by one, and ids already removed change nothing.
    const std::string sql = "UPDATE scrobble_queue SET attempts = attempts + 1 WHERE id IN (" +
                            utf8(joinedIds(ids)) + ")";
    return _enqueue<void>([sql](sqlite3 *db) { exec(db, sql.c_str()); });
}

QFuture<void> SongHistoryStore::removeScrobbles(const QList<qint64> &ids)
{
    // Rows are deleted only for the listed ids, so other services' items and newer items stay
    // queued.
    const std::string sql = "DELETE FROM scrobble_queue WHERE id IN (" + utf8(joinedIds(ids)) + ")";
    return _enqueue<void>([sql](sqlite3 *db) { exec(db, sql.c_str()); });
}

QFuture<int> SongHistoryStore::countScrobbles(const QString &service)
{
    return _enqueue<int>([service](sqlite3 *db) {
        Statement count(db, "SELECT COUNT(*) FROM scrobble_queue WHERE service = ?");
        count.bind(1, service);
        // COUNT(*) always yields exactly one row, so a single step is enough.
        count.step();
        return int(count.integer(0));
    });
}

} // namespace orvo
