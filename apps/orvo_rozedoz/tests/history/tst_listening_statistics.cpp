// The listening statistics against seeded songs heard with known answers: the local day and the
// hour of the week each one counts in (midnights, a change to summer time, the ends of the 30
// days), and the rankings, the share heard to the end and the likes for each period.
#include "history/history_seed.h"
#include "history/song_history_store.h"
#include "test_support.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <numeric>


using namespace Qt::StringLiterals;
using namespace orvo;

namespace {

template <typename T> T await(const QFuture<T> &future)
{
    if (!testing::awaitFuture(future, 60000))
        throw std::runtime_error("the history operation did not finish");
    return future.result(); // rethrows a failure
}

qint64 isoMs(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

using testing::useTimeZone;

// One song heard, as the listening tracker writes it.
struct Heard
{
    QString artist;
    QString title;
    qint64 heardFrom = 0;
    qint64 heardMs = 0;
    bool ended = true; // its aired length is known
    bool toEnd = false;
};

// Writes `songs` into one listening session of the database at `path` (made by the store first),
// and likes `likes` tracks.
void seed(const QString &path, const QList<Heard> &songs, int likes = 0)
{
    {
        SongHistoryStore store(path);
        await(store.fetchLikedTrackKeys());
    }
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto run = [db](const char *sql) { QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK); };
    run("INSERT INTO listening_sessions (started_at) VALUES (0)");
    sqlite3_stmt *insert = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                "INSERT INTO heard_tracks (session_id, track_key, artist, title, "
                                "heard_from, heard_ms, aired_ms, heard_to_end) "
                                "VALUES (last_insert_rowid() * 0 + 1, ?, ?, ?, ?, ?, ?, ?)",
                                -1, &insert, nullptr),
             SQLITE_OK);
    for (const Heard &song : songs) {
        const QByteArray artist = song.artist.toUtf8();
        const QByteArray title = song.title.toUtf8();
        const QByteArray key = artist.toLower() + '\0' + title.toLower();
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, artist.constData(), int(artist.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, song.heardFrom);
        sqlite3_bind_int64(insert, 5, song.heardMs);
        if (song.ended)
            sqlite3_bind_int64(insert, 6, song.heardMs);
        else
            sqlite3_bind_null(insert, 6);
        sqlite3_bind_int(insert, 7, song.toEnd ? 1 : 0);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
    }
    sqlite3_finalize(insert);
    for (int like = 0; like < likes; ++like)
        run(("INSERT INTO liked_tracks VALUES ('liked " + std::to_string(like) + "', 0)").c_str());
    sqlite3_close_v2(db);
}

// "Artist:plays" or "Artist – Title:plays", joined by blanks.
QString ranking(const QList<ListeningStatistics::Ranked> &entries)
{
    QStringList parts;
    for (const ListeningStatistics::Ranked &entry : entries)
        parts.append((entry.title.isEmpty() ? entry.artist : entry.artist + u" – "_s + entry.title) +
                     u':' + QString::number(entry.plays));
    return parts.join(u' ');
}

constexpr qint64 hourMs = 3'600'000;
constexpr int monday = 0;
constexpr int saturday = 5;
constexpr int sunday = 6;

} // namespace

class TestListeningStatistics : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QByteArray _zone;
    // Noon on Monday 30 March 2026 in Warsaw: summer time began the day before, at 02:00.
    const QString _now = u"2026-03-30T12:00:00+02:00"_s;

    QString _database() const { return _dir->filePath(u"history.db"_s); }

private slots:
    void initTestCase() { _zone = qgetenv("TZ"); }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        useTimeZone("Europe/Warsaw");
    }
    void cleanup() { useTimeZone(_zone.isEmpty() ? QByteArray() : _zone); }

    // One hour heard from an instant: the local day among the 30 it counts for (-1: none of
    // them) and its cell of the week's heat map (-1: outside the period).
    void localDayAndHour_data()
    {
        QTest::addColumn<QString>("heardFrom");
        QTest::addColumn<int>("dayIndex");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("hour");
        QTest::newRow("today's first instant") << u"2026-03-30T00:00:00.000+02:00"_s << 29 << monday << 0;
        QTest::newRow("today, before midnight in UTC") << u"2026-03-29T22:30:00Z"_s << 29 << monday << 0;
        QTest::newRow("yesterday's last instant") << u"2026-03-29T23:59:59.999+02:00"_s << 28 << sunday << 23;
        QTest::newRow("before the change to summer time") << u"2026-03-29T01:30:00+01:00"_s << 28 << sunday << 1;
        QTest::newRow("after the change") << u"2026-03-29T03:00:00+02:00"_s << 28 << sunday << 3;
        QTest::newRow("first of the 30 days") << u"2026-03-01T00:00:00+01:00"_s << 0 << sunday << 0;
        QTest::newRow("the day before them") << u"2026-02-28T23:59:59+01:00"_s << -1 << saturday << 23;
        QTest::newRow("tomorrow") << u"2026-03-31T00:00:00+02:00"_s << -1 << -1 << -1;
    }
    void localDayAndHour()
    {
        QFETCH(QString, heardFrom);
        QFETCH(int, dayIndex);
        QFETCH(int, weekday);
        QFETCH(int, hour);
        seed(_database(), {{u"Kult"_s, u"Arahja"_s, isoMs(heardFrom), hourMs}});
        SongHistoryStore store(_database());
        const ListeningStatistics stats =
            await(store.fetchListeningStatistics(ListeningPeriod::all, isoMs(_now)));

        QCOMPARE(stats.lastDays.size(), ListeningStatistics::days);
        QCOMPARE(stats.lastDays.first().date, QDate(2026, 3, 1));
        QCOMPARE(stats.lastDays.last().date, QDate(2026, 3, 30));
        for (int day = 0; day < ListeningStatistics::days; ++day)
            QCOMPARE(stats.lastDays[day].heardMs, day == dayIndex ? hourMs : 0);
        for (int cell = 0; cell < 7 * 24; ++cell)
            QCOMPARE(stats.heatMapMs[std::size_t(cell)], cell == weekday * 24 + hour ? hourMs : 0);
    }

    // The same songs heard, seen through each period: the week, the 30 days and the 365 days
    // end today; an artist or a song in other letter cases is one; the station's own
    // announcements count in neither the rankings nor the share heard to the end; ties go to
    // more time heard.
    void rankingsByPeriod_data()
    {
        QTest::addColumn<ListeningPeriod>("period");
        QTest::addColumn<QString>("artists");
        QTest::addColumn<QString>("songs");
        QTest::addColumn<qint64>("ended");
        QTest::addColumn<qint64>("toEnd");
        QTest::addColumn<qint64>("firstArtistMs");
        QTest::newRow("week") << ListeningPeriod::week << u"Kult:2"_s << u"Kult – Arahja:2"_s
                              << qint64(1) << qint64(1) << qint64(400'000);
        QTest::newRow("month") << ListeningPeriod::month << u"Kult:2 Perfect:2"_s
                               << u"Kult – Arahja:2 Perfect – Autobiografia:2"_s << qint64(3)
                               << qint64(1) << qint64(400'000);
        QTest::newRow("year") << ListeningPeriod::year << u"Perfect:3 Kult:2"_s
                              << u"Kult – Arahja:2 Perfect – Autobiografia:2 Perfect – Chcemy być sobą:1"_s
                              << qint64(4) << qint64(1) << qint64(300'000);
        QTest::newRow("all") << ListeningPeriod::all << u"Lady Pank:4 Perfect:3 Kult:2"_s
                             << u"Lady Pank – Mniej niż zero:4 Kult – Arahja:2 Perfect – Autobiografia:2 "
                                u"Perfect – Chcemy być sobą:1"_s
                             << qint64(8) << qint64(1) << qint64(400'000);
    }
    void rankingsByPeriod()
    {
        QFETCH(ListeningPeriod, period);
        QFETCH(QString, artists);
        QFETCH(QString, songs);
        QFETCH(qint64, ended);
        QFETCH(qint64, toEnd);
        QFETCH(qint64, firstArtistMs);
        const qint64 now = isoMs(_now);
        const qint64 day = 24 * hourMs;
        QList<Heard> heard = {
            // Today: heard to its end; the one still playing has no known end.
            {u"Kult"_s, u"Arahja"_s, now - hourMs, 200'000, true, true},
            {u"kult"_s, u"ARAHJA"_s, now - 3 * day, 200'000, false},
            {u"Perfect"_s, u"Autobiografia"_s, now - 10 * day, 100'000},
            {u"Perfect"_s, u"Autobiografia"_s, now - 11 * day, 100'000},
            {u"Perfect"_s, u"Chcemy być sobą"_s, now - 100 * day, 100'000},
        };
        for (int play = 0; play < 4; ++play)
            heard.append({u"Lady Pank"_s, u"Mniej niż zero"_s, now - (400 + play) * day, 100'000});
        // The station's own: its jingle and its news, with its name in the artist or the title.
        for (int jingle = 0; jingle < 5; ++jingle) {
            heard.append({u"Radio ORVO"_s, u"Jingle"_s, now - hourMs / 2, 10'000});
            heard.append({u"Wiadomości"_s, u"radio orvo news"_s, now - hourMs / 2, 10'000});
        }
        seed(_database(), heard, 3);
        SongHistoryStore store(_database());
        const ListeningStatistics stats = await(store.fetchListeningStatistics(period, now));

        QCOMPARE(ranking(stats.topArtists), artists);
        QCOMPARE(ranking(stats.topSongs), songs);
        QCOMPARE(stats.endedSongs, ended);
        QCOMPARE(stats.heardToEnd, toEnd);
        QCOMPARE(stats.likedSongs, qint64(3));
        QCOMPARE(stats.topArtists.first().heardMs, firstArtistMs);
    }

    // All time beyond the 30 days comes from running totals: they follow the rows however these
    // change (as the tracker updates them, deleted, the history cleared and heard again, or
    // changed by a program that dropped the triggers), and place a song in the local hour of a
    // zone half an hour off UTC.
    void allTimeTotalsFollowTheRows_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<QString>("artists");
        QTest::addColumn<qint64>("ended");
        QTest::addColumn<qint64>("toEnd");
        QTest::addColumn<int>("cell"); // of the heat map, and the time heard in it
        QTest::addColumn<qint64>("cellMs");
        constexpr int wednesday = 2;
        QTest::newRow("as written") << QByteArray("Europe/Warsaw") << QByteArray()
                                    << u"Lady Pank:3 Kult:1"_s << qint64(4) << qint64(1)
                                    << wednesday * 24 + 10 << qint64(200'000);
        QTest::newRow("updated") << QByteArray("Europe/Warsaw")
                                 << QByteArray("UPDATE heard_tracks SET heard_from = heard_from - "
                                               "3600000, heard_ms = 500000, heard_to_end = 0, "
                                               "aired_ms = NULL WHERE title = 'Arahja'")
                                 << u"Lady Pank:3 Kult:1"_s << qint64(3) << qint64(0)
                                 << wednesday * 24 + 9 << qint64(500'000);
        QTest::newRow("deleted") << QByteArray("Europe/Warsaw")
                                 << QByteArray("DELETE FROM heard_tracks WHERE id = 1")
                                 << u"Lady Pank:2 Kult:1"_s << qint64(3) << qint64(1)
                                 << wednesday * 24 + 10 << qint64(200'000);
        QTest::newRow("cleared, then heard") << QByteArray("Europe/Warsaw") << QByteArray("clear")
                                             << u"Perfect:1"_s << qint64(1) << qint64(0)
                                             << wednesday * 24 + 10 << qint64(0);
        QTest::newRow("triggers dropped")
            << QByteArray("Europe/Warsaw")
            << QByteArray("DROP TRIGGER heard_tracks_totals_delete; DROP TRIGGER "
                          "heard_tracks_totals_update; DELETE FROM heard_tracks WHERE title = 'Arahja'")
            << u"Lady Pank:3"_s << qint64(3) << qint64(0) << wednesday * 24 + 10 << qint64(0);
        QTest::newRow("half an hour off UTC") << QByteArray("Asia/Kolkata") << QByteArray()
                                              << u"Lady Pank:3 Kult:1"_s << qint64(4) << qint64(1)
                                              << wednesday * 24 + 14 << qint64(200'000);
    }
    void allTimeTotalsFollowTheRows()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, change);
        QFETCH(QString, artists);
        QFETCH(qint64, ended);
        QFETCH(qint64, toEnd);
        QFETCH(int, cell);
        QFETCH(qint64, cellMs);
        useTimeZone(zone);
        QList<Heard> heard;
        for (int day = 2; day <= 4; ++day)
            heard.append({u"Lady Pank"_s, u"Mniej niż zero"_s,
                          isoMs(u"2025-01-0%1T10:20:00+01:00"_s.arg(day)), 100'000});
        // A Wednesday, 10:35 in Warsaw and 14:05 in Kolkata.
        heard.append({u"Kult"_s, u"Arahja"_s, isoMs(u"2025-06-04T10:35:00+02:00"_s), 200'000, true, true});
        seed(_database(), heard);
        SongHistoryStore store(_database());
        if (change == "clear") {
            QVERIFY(testing::awaitFuture(store.clearHistory()));
            QVERIFY(testing::awaitFuture(store.close()));
            seed(_database(), {{u"Perfect"_s, u"Autobiografia"_s, isoMs(u"2025-07-01T08:00:00Z"_s), 100'000}});
        } else if (!change.isEmpty()) {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(_database().toUtf8().constData(), &db), SQLITE_OK);
            const int rc = sqlite3_exec(db, change.constData(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
            QCOMPARE(rc, SQLITE_OK);
        }
        const ListeningStatistics stats =
            await(store.fetchListeningStatistics(ListeningPeriod::all, isoMs(_now)));

        QCOMPARE(ranking(stats.topArtists), artists);
        QCOMPARE(stats.endedSongs, ended);
        QCOMPARE(stats.heardToEnd, toEnd);
        QCOMPARE(stats.heatMapMs[std::size_t(cell)], cellMs);
        qint64 heardMs = 0;
        for (const ListeningStatistics::Ranked &artist : stats.topArtists)
            heardMs += artist.heardMs;
        QCOMPARE(std::accumulate(stats.heatMapMs.begin(), stats.heatMapMs.end(), qint64(0)), heardMs);
    }
};

QTEST_GUILESS_MAIN(TestListeningStatistics)
#include "tst_listening_statistics.moc"
