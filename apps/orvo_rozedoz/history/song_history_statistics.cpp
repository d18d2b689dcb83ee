#include "history/listening_summaries.h"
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
// heard to the end, and the plays of each track, from which the artists' follow. All time reads
// only the 30 days row by row, and the rest from the running totals the triggers keep. Only the
// ten ranked of each get their texts from the table.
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

// The cell of the week's heat map of a local wall-clock time: 1970-01-01 was a Thursday, so day 0
// of the wall clock is weekday 3 counted from Monday.
std::size_t heatCell(qint64 wall)
{
    const qint64 wallDay = floorDiv(wall, msPerDay);
    const auto weekday = int(((wallDay + 3) % 7 + 7) % 7);
    const auto hour = int((wall - wallDay * msPerDay) / msPerHour);
    return std::size_t(weekday * 24 + hour);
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

// A song heard counts for the tallies of its track, and for the share heard to the end (times
// `sign`: -1 takes it out again).
void tallySong(ListeningStatistics &stats, Tallies &songs, std::string_view key, qint64 heardMs,
               bool ended, bool toEnd, qint64 heardFrom, int sign = 1)
{
    if (isStation(key))
        return;
    if (ended) {
        stats.endedSongs += sign;
        stats.heardToEnd += toEnd ? sign : 0;
    }
    auto found = songs.find(key);
    if (found == songs.end())
        found = songs.emplace(std::string(key), Tally{}).first;
    found->second.plays += sign;
    found->second.heardMs += sign * heardMs;
    if (sign > 0)
        found->second.lastHeardFrom = std::max(found->second.lastHeardFrom, heardFrom);
    if (found->second.plays <= 0)
        songs.erase(found);
}

// One pass over the rows heard from `from` up to `until`: the 30 days from the first of them,
// the heat map from `since`, and with `songs`, the tallies of the tracks from `since`.
void readHeard(sqlite3 *db, ListeningStatistics &stats, qint64 from, qint64 since, qint64 until,
               const QDate &firstDay, Tallies *songs)
{
    const qint64 firstWallDay = wallDayOf(firstDay);
    Statement statement(db, selectHeard);
    statement.bind(1, from);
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
        stats.heatMapMs[heatCell(wall)] += heardMs;
        if (songs)
            tallySong(stats, *songs, statement.utf8Text(4), heardMs, statement.integer(2) != 0,
                      statement.integer(3) != 0, heardFrom);
    }
}

// The heat map of the songs heard before `before`, from the hourly totals; false (and nothing
// added) where a quarter hour does not fall within one local hour, or `before` is not the start
// of a quarter hour: then the songs heard themselves must be read.
bool readHeatBefore(sqlite3 *db, ListeningStatistics &stats, qint64 before)
{
    if (floorDiv(before, msPerQuarterHour) * msPerQuarterHour != before)
        return false;
    decltype(stats.heatMapMs) heat{};
    Statement hours(db,
                    "SELECT hour, q0, q1, q2, q3 FROM heard_hours WHERE hour < ?1 ORDER BY hour");
    hours.bind(1, floorDiv(before - 1, msPerHour) + 1);
    LocalOffsets offsets(msPerDay);
    while (hours.step()) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            const qint64 start = hours.integer(0) * msPerHour + quarter * msPerQuarterHour;
            const qint64 heardMs = hours.integer(quarter + 1);
            if (start >= before || heardMs == 0)
                continue;
            const qint64 wall = offsets.wallAt(start);
            const qint64 last = start + msPerQuarterHour - 1;
            if (floorDiv(wall, msPerQuarterHour) * msPerQuarterHour != wall ||
                offsets.wallAt(last) - wall != last - start)
                return false;
            heat[heatCell(wall)] += heardMs;
        }
    }
    for (std::size_t cell = 0; cell < heat.size(); ++cell)
        stats.heatMapMs[cell] += heat[cell];
    return true;
}

// The tallies of every track heard before `until`, from the running totals less the rows at or
// after it (a clock set back).
void readTotals(sqlite3 *db, ListeningStatistics &stats, Tallies &songs, qint64 until)
{
    Statement totals(db,
                     "SELECT track_key, plays, heard_ms, ended, to_end FROM heard_track_totals");
    while (totals.step()) {
        const std::string_view key = totals.utf8Text(0);
        if (isStation(key) || totals.integer(1) <= 0)
            continue;
        stats.endedSongs += totals.integer(3);
        stats.heardToEnd += totals.integer(4);
        Tally tally;
        tally.plays = totals.integer(1);
        tally.heardMs = totals.integer(2);
        songs.emplace(std::string(key), tally);
    }
    Statement later(db, selectHeard);
    later.bind(1, until);
    later.bind(2, std::numeric_limits<qint64>::max());
    while (later.step())
        tallySong(stats, songs, later.utf8Text(4), std::max<qint64>(0, later.integer(1)),
                  later.integer(2) != 0, later.integer(3) != 0, later.integer(0), -1);
}

// The ten top songs and artists with their texts. A track's last time heard, where the tallies
// do not have it, is read from the table.
void rank(sqlite3 *db, ListeningStatistics &stats, Tallies &songs, qint64 until)
{
    Tallies artists;
    for (const auto &[key, tally] : songs) {
        Tally &artist = artists[std::string(artistOf(key))];
        artist.plays += tally.plays;
        artist.heardMs += tally.heardMs;
    }

    Statement latest(db, "SELECT max(heard_from) FROM heard_tracks WHERE track_key = ?1 AND "
                         "heard_from < ?2");
    const auto lastKeyOf = [&](const std::string &artist) {
        qint64 lastHeardFrom = std::numeric_limits<qint64>::min();
        std::string lastKey;
        for (auto &[key, tally] : songs) {
            if (artistOf(key) != artist)
                continue;
            if (tally.lastHeardFrom == std::numeric_limits<qint64>::min()) {
                latest.reset();
                latest.bindUtf8(1, key);
                latest.bind(2, until);
                if (latest.step())
                    tally.lastHeardFrom = latest.integer(0);
            }
            if (tally.lastHeardFrom > lastHeardFrom) {
                lastHeardFrom = tally.lastHeardFrom;
                lastKey = key;
            }
        }
        return lastKey;
    };

    Statement texts(db, selectSongTexts);
    const auto list = [&](const Tallies &tallies, QList<ListeningStatistics::Ranked> &ranked,
                          bool withTitles) {
        for (const auto &[key, tally] : topTen(tallies)) {
            ListeningStatistics::Ranked entry{{}, {}, tally.plays, tally.heardMs};
            texts.reset();
            texts.bindUtf8(1, withTitles ? key : lastKeyOf(key));
            if (texts.step()) {
                entry.artist = texts.value(0).toString();
                if (withTitles)
                    entry.title = texts.value(1).toString();
            }
            ranked.append(entry);
        }
    };
    list(songs, stats.topSongs, true);
    list(artists, stats.topArtists, false);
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
        const qint64 firstDayStart = startOfLocalDay(firstDay);
        Tallies songs;
        // All time from the running totals where they are kept: only the 30 days are read row
        // by row.
        if (period == ListeningPeriod::all && hasListeningSummaries(db) &&
            readHeatBefore(db, stats, firstDayStart)) {
            readHeard(db, stats, firstDayStart, since, until, firstDay, nullptr);
            readTotals(db, stats, songs, until);
        } else {
            readHeard(db, stats, std::min(since, firstDayStart), since, until, firstDay, &songs);
        }
        rank(db, stats, songs, until);
        Statement likes(db, "SELECT COUNT(*) FROM liked_tracks");
        if (likes.step())
            stats.likedSongs = likes.integer(0);
        transaction.commit();
        return stats;
    });
}

} // namespace orvo
