#include "history/listening_summaries.h"
#include "history/song_history_sql.h"

// Recording and updating plays, likes, and clearing the history; each in one transaction.
namespace orvo {

using namespace history_sql;

void history_sql::writeIndexRow(Statement &statement, qint64 id,
                                const SongHistoryStore::PlayValues &play)
{
    statement.bind(1, id);
    statement.bind(2, play.trackKey);
    statement.bind(3, play.artist);
    statement.bind(4, play.title);
    statement.bind(5, play.reportedAt);
    statement.bind(6, play.playedDate);
    statement.run();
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
        Transaction transaction(db, "BEGIN IMMEDIATE");
        Statement insert(db, "INSERT INTO history_entries "
                             "(track_key, artist, title, reported_at, cover_art_url, played_date, "
                             "played_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        bindPlayColumns(insert, play);
        insert.run();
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

QFuture<void> SongHistoryStore::setLiked(const QString &trackKey, bool liked)
{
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

QFuture<void> SongHistoryStore::clearHistory()
{
    return _enqueue<void>([](sqlite3 *db) {
        Transaction transaction(db, "BEGIN IMMEDIATE");
        exec(db, "DELETE FROM history_entries");
        // The index's own command empties it at once instead of deleting row by row.
        exec(db, "INSERT INTO history_fts(history_fts) VALUES('delete-all')");
        exec(db, "DELETE FROM liked_tracks");
        // What was heard goes with what aired: the listener asked for the history to be gone.
        deleteHeardTracks(db);
        exec(db, "DELETE FROM listening_sessions");
        transaction.commit();
    });
}

} // namespace orvo
