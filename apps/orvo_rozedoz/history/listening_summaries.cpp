/*
 * Keeps two summary tables in step with heard_tracks through SQL triggers whose text is built
 * here. termsOf writes the figures of one row as SQL over a row alias ("new", "old" or the table
 * name). addRow and removeRow turn those figures into an upsert or a subtraction for both tables,
 * and the triggers are built from them. fill computes the same figures in bulk from the existing
 * rows. keepListeningSummaries rebuilds everything when any of the five objects is missing, and
 * deleteHeardTracks empties the song table and both totals without going through the triggers.
 */
#include "history/listening_summaries.h"

#include "history/song_history_sql.h"

#include <string>

namespace orvo::history_sql {

namespace {

const char createTrackTotals[] = "CREATE TABLE IF NOT EXISTS heard_track_totals ("
                                 "track_key TEXT PRIMARY KEY, "
                                 "plays INTEGER NOT NULL, "
                                 "heard_ms INTEGER NOT NULL, "
                                 "ended INTEGER NOT NULL, "
                                 "to_end INTEGER NOT NULL) WITHOUT ROWID";
const char createHours[] = "CREATE TABLE IF NOT EXISTS heard_hours ("
                           "hour INTEGER PRIMARY KEY, "
                           "plays INTEGER NOT NULL, "
                           "q0 INTEGER NOT NULL, q1 INTEGER NOT NULL, "
                           "q2 INTEGER NOT NULL, q3 INTEGER NOT NULL)";

// hasListeningSummaries binds these names to ?1..?3 by position, and dropTriggers walks them, so
// all three names must stay listed here.
constexpr const char *triggerNames[] = {"heard_tracks_totals_insert", "heard_tracks_totals_update",
                                        "heard_tracks_totals_delete"};

// The figures one row adds, in SQL over `row` (new or old). Time heard below zero counts as none,
// as the statistics read it; the hour and its quarter round down, also before 1970.
struct RowTerms
{
    std::string heard;
    std::string ended;
    std::string toEnd;
    std::string hour;
    std::string quarter;
};

RowTerms termsOf(const std::string &row)
{
    const std::string from = row + ".heard_from";
    // SQLite's % keeps the sign of the dividend, so the added 3600000 and second % turn the offset
    // into the hour into 0..3599999. For heard_from = -1: -1 % 3600000 = -1, then 3599999, giving
    // hour (-1 - 3599999) / 3600000 = -1 and quarter 3599999 / 900000 = 3.
    const std::string intoHour = "((" + from + " % 3600000) + 3600000) % 3600000";
    // The values follow the field order of RowTerms. For heard_from = 5400000 the hour is 1 and
    // the quarter is 1800000 / 900000 = 2.
    return {"max(0, " + row + ".heard_ms)", "(" + row + ".aired_ms IS NOT NULL)",
            "(" + row + ".aired_ms IS NOT NULL AND " + row + ".heard_to_end != 0)",
            "((" + from + " - " + intoHour + ") / 3600000)", "(" + intoHour + " / 900000)"};
}

// A play's time heard lands in only the column of its own quarter, with 0 in the other three, so
// the four columns of an hour sum to its time heard.
std::string inQuarter(const RowTerms &terms, int quarter)
{
    return "CASE WHEN " + terms.quarter + " = " + std::to_string(quarter) + " THEN " + terms.heard +
           " ELSE 0 END";
}

// excluded.* names the values the failed insert carried, so a new key starts at one play and an
// existing key has them added.
std::string addRow(const std::string &row)
{
    const RowTerms t = termsOf(row);
    return "INSERT INTO heard_track_totals VALUES (" + row + ".track_key, 1, " + t.heard + ", " +
           t.ended + ", " + t.toEnd +
           ") ON CONFLICT (track_key) DO UPDATE SET plays = plays + 1, "
           "heard_ms = heard_ms + excluded.heard_ms, ended = ended + excluded.ended, "
           "to_end = to_end + excluded.to_end; "
           "INSERT INTO heard_hours VALUES (" +
           t.hour + ", 1, " + inQuarter(t, 0) + ", " + inQuarter(t, 1) + ", " + inQuarter(t, 2) +
           ", " + inQuarter(t, 3) +
           ") ON CONFLICT (hour) DO UPDATE SET plays = plays + 1, q0 = q0 + excluded.q0, "
           "q1 = q1 + excluded.q1, q2 = q2 + excluded.q2, q3 = q3 + excluded.q3; ";
}

// Subtracts the same terms addRow added, then deletes keys and hours left with no plays. The
// tables therefore hold only keys that still have plays. If there is no matching row, the UPDATE
// changes nothing.
std::string removeRow(const std::string &row)
{
    const RowTerms t = termsOf(row);
    return "UPDATE heard_track_totals SET plays = plays - 1, heard_ms = heard_ms - " + t.heard +
           ", ended = ended - " + t.ended + ", to_end = to_end - " + t.toEnd +
           " WHERE track_key = " + row + ".track_key; " +
           "DELETE FROM heard_track_totals WHERE track_key = " + row +
           ".track_key AND plays <= 0; "
           "UPDATE heard_hours SET plays = plays - 1, q0 = q0 - " +
           inQuarter(t, 0) + ", q1 = q1 - " + inQuarter(t, 1) + ", q2 = q2 - " + inQuarter(t, 2) +
           ", q3 = q3 - " + inQuarter(t, 3) + " WHERE hour = " + t.hour + "; " +
           "DELETE FROM heard_hours WHERE hour = " + t.hour + " AND plays <= 0; ";
}

void createTriggers(sqlite3 *db)
{
    // The update trigger fires only when one of the five listed columns changes. It removes the
    // old row's figures before adding the new ones, so a changed track_key or heard_from moves the
    // play to its new key and hour.
    const std::string triggers[] = {
        std::string("CREATE TRIGGER ") + triggerNames[0] + " AFTER INSERT ON heard_tracks BEGIN " +
            addRow("new") + "END",
        std::string("CREATE TRIGGER ") + triggerNames[1] +
            " AFTER UPDATE OF track_key, heard_from, heard_ms, aired_ms, heard_to_end "
            "ON heard_tracks BEGIN " +
            removeRow("old") + addRow("new") + "END",
        std::string("CREATE TRIGGER ") + triggerNames[2] + " AFTER DELETE ON heard_tracks BEGIN " +
            removeRow("old") + "END"};
    for (const std::string &trigger : triggers)
        exec(db, trigger.c_str());
}

void dropTriggers(sqlite3 *db)
{
    for (const char *name : triggerNames)
        exec(db, (std::string("DROP TRIGGER IF EXISTS ") + name).c_str());
}

// The totals of every song heard, from the table itself.
void fill(sqlite3 *db)
{
    // The row alias is the table name itself, so fill runs the very expressions the triggers use
    // and builds the same totals they would.
    const RowTerms t = termsOf("heard_tracks");
    exec(db, ("INSERT INTO heard_track_totals SELECT track_key, count(*), sum(" + t.heard +
              "), sum(" + t.ended + "), sum(" + t.toEnd + ") FROM heard_tracks GROUP BY track_key")
                 .c_str());
    // GROUP BY 1 groups by the first selected column, the hour expression.
    exec(db, ("INSERT INTO heard_hours SELECT " + t.hour + ", count(*), sum(" + inQuarter(t, 0) +
              "), sum(" + inQuarter(t, 1) + "), sum(" + inQuarter(t, 2) + "), sum(" +
              inQuarter(t, 3) + ") FROM heard_tracks GROUP BY 1")
                 .c_str());
}

} // namespace

bool hasListeningSummaries(sqlite3 *db)
{
    Statement count(db, "SELECT count(*) FROM sqlite_master WHERE (type = 'trigger' AND name IN "
                        "(?1, ?2, ?3)) OR (type = 'table' AND name IN "
                        "('heard_track_totals', 'heard_hours'))");
    for (int index = 0; index < 3; ++index)
        count.bindUtf8(index + 1, triggerNames[index]);
    // Five means all three triggers and both tables are present.
    return count.step() && count.integer(0) == 5;
}

void keepListeningSummaries(sqlite3 *db)
{
    // Checked first without a lock, so an open that finds everything in place writes nothing.
    if (hasListeningSummaries(db))
        return;
    // BEGIN IMMEDIATE takes the write lock before the second read. The rebuild below is then not
    // interleaved with another writer.
    Transaction transaction(db, "BEGIN IMMEDIATE");
    // Read again under the lock: another connection may have made them meanwhile.
    if (hasListeningSummaries(db))
        return;
    // Whatever is left of them may be out of date: made again from the songs heard.
    dropTriggers(db);
    exec(db, "DROP TABLE IF EXISTS heard_track_totals");
    exec(db, "DROP TABLE IF EXISTS heard_hours");
    exec(db, createTrackTotals);
    exec(db, createHours);
    fill(db);
    createTriggers(db);
    transaction.commit();
}

void deleteHeardTracks(sqlite3 *db)
{
    // Read before the triggers are dropped, since dropping them alone would make the check fail.
    const bool kept = hasListeningSummaries(db);
    dropTriggers(db);
    exec(db, "DELETE FROM heard_tracks");
    // When the summaries were incomplete, they are not recreated here, and keepListeningSummaries
    // rebuilds them from the songs heard on a later open.
    if (kept) {
        exec(db, "DELETE FROM heard_track_totals");
        exec(db, "DELETE FROM heard_hours");
        createTriggers(db);
    }
}

} // namespace orvo::history_sql
