#include "history/local_offsets.h"
#include "history/song_history_sql.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The statistics of the "Your listening" view, read from the songs heard in one pass over the
// period's rows along a covering index: time by local day and by hour of the week, the share
// heard to the end, and the plays of each track, from which the artists' follow. Only the ten
// ranked of each get their texts from the table.
namespace orvo {

using namespace history_sql;

namespace {

// The station's own announcements carry its name in the artist or the title: the history never
// records them as songs, and the rankings and the share heard to the end leave them out by the
// same rule. Track keys hold both in lower case.
bool isStation(std::string_view trackKey)
{
    return trackKey.find("radio orvo") != std::string_view::npos;
}

// A track key's artist part: the same artist whatever the letter case the station used.
std::string_view artistOf(std::string_view trackKey)
{
    return trackKey.substr(0, trackKey.find('\0'));
}

// Time heard, by the instant the song began to be heard, whether a song whose end is known was
// heard to it, and its track; the covering index answers it.
const char selectHeard[] =
    "SELECT heard_from, heard_ms, aired_ms IS NOT NULL, heard_to_end, track_key FROM heard_tracks "
    "WHERE heard_from >= ?1 AND heard_from < ?2";
// The spelling of a track's latest song heard: the one the station uses now. An artist is
// spelt as in their track heard last.
const char selectSongTexts[] = "SELECT artist, title FROM heard_tracks WHERE track_key = ?1 "
                               "ORDER BY heard_from DESC LIMIT 1";

struct Tally
{
    qint64 plays = 0;
    qint64 heardMs = 0;
    qint64 lastHeardFrom = std::numeric_limits<qint64>::min();
    std::string lastKey; // an artist's track heard last
};

// Keys looked up by their bytes as the statement gives them, without a copy per row.
struct KeyHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const
    {
        return std::hash<std::string_view>{}(key);
    }
};
using Tallies = std::unordered_map<std::string, Tally, KeyHash, std::equal_to<>>;

// The ten with the most plays, then the most time heard, then by key.
std::vector<std::pair<std::string, Tally>> topTen(const Tallies &tallies)
{
    std::vector<std::pair<std::string, Tally>> all(tallies.begin(), tallies.end());
    const auto before = [](const auto &a, const auto &b) {
        if (a.second.plays != b.second.plays)
            return a.second.plays > b.second.plays;
        if (a.second.heardMs != b.second.heardMs)
            return a.second.heardMs > b.second.heardMs;
        return a.first < b.first;
    };
    const auto end =
        all.begin() + std::min<std::ptrdiff_t>(ListeningStatistics::rankedCount, std::ssize(all));
    std::partial_sort(all.begin(), end, all.end(), before);
    all.erase(end, all.end());
    return all;
}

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

// Everything but the likes from one pass over the rows heard up to the end of today: rows
// before `since` count only for the 30 days, and rows before the first of them only for the rest.
void readHeard(sqlite3 *db, ListeningStatistics &stats, qint64 since, qint64 until,
               const QDate &firstDay)
{
    const qint64 firstWallDay = wallDayOf(firstDay);
    Statement statement(db, selectHeard);
    statement.bind(1, std::min(since, startOfLocalDay(firstDay)));
    statement.bind(2, until);
    LocalOffsets offsets(msPerDay);
    Tallies songs;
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
        // 1970-01-01 was a Thursday: day 0 of the wall clock is weekday 3 counted from Monday.
        const auto weekday = int(((wallDay + 3) % 7 + 7) % 7);
        const auto hour = int((wall - wallDay * msPerDay) / msPerHour);
        stats.heatMapMs[std::size_t(weekday * 24 + hour)] += heardMs;

        const std::string_view key = statement.utf8Text(4);
        if (isStation(key))
            continue;
        if (statement.integer(2) != 0) {
            ++stats.endedSongs;
            stats.heardToEnd += statement.integer(3) != 0 ? 1 : 0;
        }
        auto found = songs.find(key);
        if (found == songs.end())
            found = songs.emplace(std::string(key), Tally{}).first;
        ++found->second.plays;
        found->second.heardMs += heardMs;
        found->second.lastHeardFrom = std::max(found->second.lastHeardFrom, heardFrom);
    }

    Tallies artists;
    for (const auto &[key, tally] : songs) {
        Tally &artist = artists[std::string(artistOf(key))];
        artist.plays += tally.plays;
        artist.heardMs += tally.heardMs;
        if (tally.lastHeardFrom > artist.lastHeardFrom) {
            artist.lastHeardFrom = tally.lastHeardFrom;
            artist.lastKey = key;
        }
    }

    Statement texts(db, selectSongTexts);
    const auto rank = [&](const Tallies &tallies, QList<ListeningStatistics::Ranked> &list,
                          bool withTitles) {
        for (const auto &[key, tally] : topTen(tallies)) {
            ListeningStatistics::Ranked ranked{{}, {}, tally.plays, tally.heardMs};
            texts.reset();
            texts.bindUtf8(1, withTitles ? key : tally.lastKey);
            if (texts.step()) {
                ranked.artist = texts.value(0).toString();
                if (withTitles)
                    ranked.title = texts.value(1).toString();
            }
            list.append(ranked);
        }
    };
    rank(songs, stats.topSongs, true);
    rank(artists, stats.topArtists, false);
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
        readHeard(db, stats, since, until, firstDay);
        Statement likes(db, "SELECT COUNT(*) FROM liked_tracks");
        if (likes.step())
            stats.likedSongs = likes.integer(0);
        transaction.commit();
        return stats;
    });
}

} // namespace orvo
