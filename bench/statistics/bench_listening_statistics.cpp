// The "Your listening" view's one query on a history of 1,000,000 plays, each of them heard (a
// listening session a day): the time from the request to the answer through the store's own API
// (worker thread and future included), for each period, as the median of several runs.
// Usage: bench_listening_statistics [database file to keep and reuse between runs]
#include "history/song_history_store.h"
#include "history_fill.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

using namespace orvo;
using namespace Qt::StringLiterals;

namespace {

// 1,000,000 plays four minutes apart span 4,000,000 minutes, about 2,778 days, so the history
// reaches roughly seven and a half years back and every period has plays.
constexpr qint64 playCount = 1'000'000;
constexpr qint64 playGapMs = 4 * 60'000; // a song every four minutes, back from now
constexpr int artistCount = 3'000;
constexpr int songsPerArtist = 12;
constexpr int runs = 9;

// Besides SQLITE_OK, sqlite3_step's SQLITE_DONE and SQLITE_ROW count as success; any other code
// throws with the database's message, which ends the bench.
void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// A missing file, an unreadable file or a missing heard_tracks table all give 0, and main then
// seeds anew.
qint64 countHeard(const QString &path)
{
    if (!QFileInfo::exists(path))
        return 0;
    sqlite3 *db = nullptr;
    qint64 count = 0;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM heard_tracks", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return count;
}

// The plays with their index rows, then one heard row per play in a session per local day.
void fill(const QString &path, qint64 nowMs)
{
    // The fixed seed makes every fill produce the same plays and the same heard rows.
    std::mt19937_64 random{20261217};
    // A few artists and songs much more often than the rest, as a station's rotation does.
    std::geometric_distribution<int> popularArtist(0.01);
    std::geometric_distribution<int> popularSong(0.3);
    const qint64 firstPlay = nowMs - playCount * playGapMs;
    struct Play
    {
        QByteArray artist;
        QByteArray title;
    };
    std::vector<Play> plays;
    plays.reserve(std::size_t(playCount));
    {
        // The inner block ends HistoryFill's lifetime before sqlite opens the same file for
        // writing below.
        bench::HistoryFill history(path);
        for (qint64 index = 0; index < playCount; ++index) {
            const int artist = std::min(popularArtist(random), artistCount - 1);
            const int song = std::min(popularSong(random), songsPerArtist - 1);
            Play play{"Artist " + QByteArray::number(artist),
                      "Song " + QByteArray::number(song) + " of " + QByteArray::number(artist)};
            history.add(play.artist, play.title, "12:00", std::nullopt,
                        firstPlay + index * playGapMs, index % 500 == 0);
            plays.push_back(std::move(play));
        }
        history.finish();
    }

    sqlite3 *db = nullptr;
    check(db, sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr));
    // No journal, no syncing and one transaction make the seeding fast; if it is cut short before
    // COMMIT, countHeard finds too few rows and the next run seeds again.
    check(db, sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr,
                           nullptr, nullptr));
    sqlite3_stmt *session = nullptr;
    sqlite3_stmt *heard = nullptr;
    check(db, sqlite3_prepare_v2(
                  db, "INSERT INTO listening_sessions (started_at, stopped_at) VALUES (?, ?)", -1,
                  &session, nullptr));
    check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO heard_tracks (session_id, play_id, track_key, artist, "
                             "title, heard_from, heard_ms, aired_ms, heard_to_end) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &heard, nullptr));
    qint64 sessionId = 0;
    qint64 sessionDay = -1;
    for (qint64 index = 0; index < playCount; ++index) {
        const qint64 heardFrom = firstPlay + index * playGapMs;
        // The day is counted from the epoch in whole 86,400,000 ms; at four minutes a play that is
        // 360 plays per session.
        const qint64 day = heardFrom / 86'400'000;
        if (day != sessionDay) {
            sessionDay = day;
            sqlite3_reset(session);
            sqlite3_bind_int64(session, 1, heardFrom);
            // The session stops one gap short of a full day after its first heard play.
            sqlite3_bind_int64(session, 2, heardFrom + 86'400'000 - playGapMs);
            check(db, sqlite3_step(session));
            sessionId = sqlite3_last_insert_rowid(db);
        }
        const Play &play = plays[std::size_t(index)];
        // The key is the lowered artist and title joined by a NUL byte.
        const QByteArray key = play.artist.toLower() + '\0' + play.title.toLower();
        // Three plays in four are heard to the end; the rest are heard for a third of the gap,
        // 80,000 ms.
        const bool toEnd = random() % 4 != 0;
        sqlite3_reset(heard);
        sqlite3_bind_int64(heard, 1, sessionId);
        // index + 1 pairs each heard row with the play added at the same index, counting from one.
        sqlite3_bind_int64(heard, 2, index + 1);
        sqlite3_bind_text(heard, 3, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(heard, 4, play.artist.constData(), int(play.artist.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(heard, 5, play.title.constData(), int(play.title.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(heard, 6, heardFrom);
        sqlite3_bind_int64(heard, 7, toEnd ? playGapMs : playGapMs / 3);
        sqlite3_bind_int64(heard, 8, playGapMs);
        sqlite3_bind_int64(heard, 9, toEnd ? 1 : 0);
        check(db, sqlite3_step(heard));
    }
    sqlite3_finalize(session);
    sqlite3_finalize(heard);
    // ANALYZE runs after the commit, so the store's queries are planned with statistics for the
    // full tables.
    check(db, sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr));
    sqlite3_close_v2(db);
}

// The samples are taken by value, so sorting them leaves the caller's order alone; with 9 runs the
// median is index 4.
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // With no argument, the database sits in a temporary folder that is removed at exit, so every
    // run seeds it again.
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"history.db"_s);
    // The same nowMs serves the fill and every query, so the periods line up with the seeded
    // plays.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (countHeard(path) < playCount) {
        QFile::remove(path);
        std::printf("seeding %lld plays and heard songs...\n", static_cast<long long>(playCount));
        QElapsedTimer seeding;
        seeding.start();
        fill(path, nowMs);
        std::printf("seeded in %.1f s\n", double(seeding.elapsed()) / 1000);
    }

    const struct
    {
        ListeningPeriod period;
        const char *name;
    } periods[] = {{ListeningPeriod::week, "week"},
                   {ListeningPeriod::month, "month"},
                   {ListeningPeriod::year, "year"},
                   {ListeningPeriod::all, "all"}};
    // The first fetch is timed on its own because it includes opening the file; the runs below
    // measure a store that is already open.
    SongHistoryStore store(path);
    {
        QElapsedTimer first;
        first.start();
        store.fetchListeningStatistics(ListeningPeriod::month, nowMs).waitForFinished();
        std::printf("first view, opening the file included: %.1f ms\n",
                    double(first.nsecsElapsed()) / 1e6);
    }
    for (const auto &[period, name] : periods) {
        std::vector<double> samples;
        ListeningStatistics stats;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            // result() blocks until the store's worker delivers, so each sample includes the
            // thread handoff as well as the query.
            stats = store.fetchListeningStatistics(period, nowMs).result();
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // The top artist and its count are printed to show that the query returned real data.
        std::printf(
            "period %-5s median %7.1f ms (min %.1f, max %.1f, %d runs); top artist %s "
            "with %lld songs heard\n",
            name, medianMs(samples), *std::min_element(samples.begin(), samples.end()),
            *std::max_element(samples.begin(), samples.end()), runs,
            stats.topArtists.isEmpty() ? "-" : stats.topArtists.first().artist.toUtf8().constData(),
            static_cast<long long>(stats.topArtists.isEmpty() ? 0
                                                              : stats.topArtists.first().plays));
    }
    return 0;
}
