#include "history/local_offsets.h"
#include "history/song_history_sql.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <string>

// The statistics of the "Your listening" view, read from the songs heard: time by local day
// and by hour of the week from one pass over the period's rows, the rankings from the indexes
// by artist and by track, and the likes.
namespace orvo {

using namespace history_sql;

namespace {

// The station's own announcements carry its name in the artist or the title: the history never
// records them as songs, and the rankings and the share heard to the end leave them out by the
// same rule. Track keys hold both in lower case, with a NUL between them that LIKE would stop at.
const std::string notStation = "instr(track_key, 'radio orvo') = 0 ";
bool isStation(std::string_view trackKey)
{
    return trackKey.find("radio orvo") != std::string_view::npos;
}

// Rankings, since the instant bound second for a bounded period. A bounded period reads its rows
// by time; the whole history is grouped along the covering indexes by artist (letter case
// aside) and by track.
std::string rankingSql(const char *key, bool bounded)
{
    return std::string("SELECT ") + key + ", COUNT(*) AS plays, TOTAL(heard_ms) FROM heard_tracks " +
           (bounded ? "INDEXED BY heard_tracks_heard_from_idx WHERE heard_from >= ?2 AND "
                    : "WHERE ") +
           notStation + "GROUP BY " + key + " ORDER BY plays DESC, 3 DESC, " + key + " LIMIT ?1";
}
// The spelling of an artist's or a track's latest song heard: the one the station uses now.
const char selectArtistText[] = "SELECT artist FROM heard_tracks WHERE artist = ?1 COLLATE NOCASE "
                                "ORDER BY heard_from DESC LIMIT 1";
const char selectSongTexts[] = "SELECT artist, title FROM heard_tracks WHERE track_key = ?1 "
                               "ORDER BY heard_from DESC LIMIT 1";
// Time heard, by the instant the song began to be heard, and whether a song whose end is known
// was heard to it; the covering index answers it.
const char selectHeardTimes[] =
    "SELECT heard_from, heard_ms, aired_ms IS NOT NULL, heard_to_end, track_key FROM heard_tracks "
    "WHERE heard_from >= ?1 AND heard_from < ?2";

// The first instant of local day `date`; the earliest one if midnight is skipped.
qint64 startOfLocalDay(const QDate &date)
{
    return date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

// The days of the wall clock since 1970-01-01 local.
qint64 wallDayOf(const QDate &date)
{
    return date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
}

int periodDays(ListeningPeriod period)
{
    switch (period) {
    case ListeningPeriod::week:
        return 7;
    case ListeningPeriod::month:
        return ListeningStatistics::days;
    case ListeningPeriod::year:
        return 365;
    case ListeningPeriod::all:
        break;
    }
    return 0;
}

// The 30 days and the heat map from one pass over the rows heard up to the end of today: rows
// before `since` count only for the 30 days, and rows before the first of them only for the map.
void readHeardTimes(sqlite3 *db, ListeningStatistics &stats, qint64 since, qint64 until,
                    const QDate &firstDay)
{
    const qint64 firstWallDay = wallDayOf(firstDay);
    Statement statement(db, selectHeardTimes);
    statement.bind(1, std::min(since, startOfLocalDay(firstDay)));
    statement.bind(2, until);
    LocalOffsets offsets(msPerDay);
    while (statement.step()) {
        const qint64 heardFrom = statement.integer(0);
        const qint64 heardMs = std::max<qint64>(0, statement.integer(1));
        const qint64 wall = offsets.wallAt(heardFrom);
        const qint64 wallDay = floorDiv(wall, msPerDay);
        const qint64 dayIndex = wallDay - firstWallDay;
        if (dayIndex >= 0 && dayIndex < ListeningStatistics::days)
            stats.lastDays[dayIndex].heardMs += heardMs;
        if (heardFrom < since)
            continue;
        if (statement.integer(2) != 0 && !isStation(statement.utf8Text(4))) {
            ++stats.endedSongs;
            stats.heardToEnd += statement.integer(3) != 0 ? 1 : 0;
        }
        // 1970-01-01 was a Thursday: day 0 of the wall clock is weekday 3 counted from Monday.
        const auto weekday = int(((wallDay + 3) % 7 + 7) % 7);
        const auto hour = int((wall - wallDay * msPerDay) / msPerHour);
        stats.heatMapMs[std::size_t(weekday * 24 + hour)] += heardMs;
    }
}

void readRankings(sqlite3 *db, ListeningStatistics &stats, qint64 since, bool bounded)
{
    const auto rank = [&](const char *key, bool songs) {
        Statement ranking(db, rankingSql(key, bounded).c_str());
        ranking.bind(1, qint64(ListeningStatistics::rankedCount));
        if (bounded)
            ranking.bind(2, since);
        Statement texts(db, songs ? selectSongTexts : selectArtistText);
        while (ranking.step()) {
            ListeningStatistics::Ranked ranked;
            ranked.plays = ranking.integer(1);
            ranked.heardMs = ranking.integer(2);
            texts.reset();
            texts.bind(1, ranking.value(0).toString());
            if (texts.step()) {
                ranked.artist = texts.value(0).toString();
                if (songs)
                    ranked.title = texts.value(1).toString();
            }
            (songs ? stats.topSongs : stats.topArtists).append(ranked);
        }
    };
    rank("artist COLLATE NOCASE", false);
    rank("track_key", true);
}

} // namespace

QFuture<ListeningStatistics> SongHistoryStore::fetchListeningStatistics(ListeningPeriod period,
                                                                        qint64 nowMs)
{
    return _enqueue<ListeningStatistics>([period, nowMs](sqlite3 *db) {
        ListeningStatistics stats;
        const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date();
        const QDate firstDay = today.addDays(1 - ListeningStatistics::days);
        for (int day = 0; day < ListeningStatistics::days; ++day)
            stats.lastDays.append({firstDay.addDays(day), 0});
        const int spanDays = periodDays(period);
        const qint64 since = spanDays > 0 ? startOfLocalDay(today.addDays(1 - spanDays))
                                          : std::numeric_limits<qint64>::min();
        const qint64 until = startOfLocalDay(today.addDays(1));

        // One snapshot: a song heard meanwhile lands in all of the figures or in none.
        Transaction transaction(db, "BEGIN");
        readHeardTimes(db, stats, since, until, firstDay);
        readRankings(db, stats, since, spanDays > 0);
        Statement likes(db, "SELECT COUNT(*) FROM liked_tracks");
        if (likes.step())
            stats.likedSongs = likes.integer(0);
        transaction.commit();
        return stats;
    });
}

} // namespace orvo
