// Song history store on a generated history of 1,000,000 plays: word searches, the recent list and
// recording a play, each timed through the store's own API (worker thread and future included).
// Usage: bench_song_history [database file to keep and reuse between runs]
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
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace orvo;
using namespace Qt::StringLiterals;

namespace {

// The generated history's size: generate() writes exactly this many plays, and main regenerates
// whenever a database holds fewer.
constexpr qint64 playCount = 1'000'000;
constexpr int likedCount = 2'000;

// Returns 0 not only for a missing file but for any failure to open it read-only, prepare the
// count or step it; main then regenerates. Finalizing and closing are still called on null
// handles, which SQLite ignores.
qint64 countPlays(const QString &path)
{
    if (!QFileInfo::exists(path))
        return 0;
    sqlite3 *db = nullptr;
    qint64 count = 0;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM history_entries", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return count;
}

// Made-up artists and titles from syllables: many distinct words, a few very common ones
// ("love" in about 5% of titles) and a rare one ("zanzibar", in about 20 plays).
struct Generator
{
    // A fixed seed, so each generation gives the same artists, titles and play times, and runs on
    // regenerated databases stay comparable.
    std::mt19937_64 random{20250131};
    const std::vector<QString> syllables{u"ka"_s, u"lo"_s, u"mi"_s, u"ra"_s, u"te"_s, u"su"_s,
                                         u"no"_s, u"vi"_s, u"de"_s, u"go"_s, u"pa"_s, u"ze"_s,
                                         u"ły"_s, u"ść"_s, u"bo"_s, u"ni"_s, u"wa"_s, u"ró"_s,
                                         u"fe"_s, u"tu"_s, u"ha"_s, u"je"_s, u"ko"_s, u"ma"_s};

    QString word(int syllableCount)
    {
        QString result;
        for (int i = 0; i < syllableCount; ++i)
            result += syllables[random() % syllables.size()];
        return result;
    }

    // One to four words of two or three syllables. In one title of 20, "Love" goes into any of
    // size + 1 slots, the end included. The first letter is then capitalised; there is always at
    // least one word.
    QString title(qint64 index)
    {
        QStringList words;
        const int count = 1 + int(random() % 4);
        for (int i = 0; i < count; ++i)
            words << word(2 + int(random() % 2));
        if (random() % 20 == 0)
            words.insert(int(random() % (words.size() + 1)), QStringLiteral("Love"));
        // Catalogue titles with indexes 7 and 50,007 carry "Zanzibar" here, and so do the 20 plays
        // i = 7, 50,007, …, 950,007, which build their own titles in generate().
        if (index % 50'000 == 7)
            words << QStringLiteral("Zanzibar");
        words.first()[0] = words.first()[0].toUpper();
        return words.join(u' ');
    }
};

void generate(const QString &path)
{
    std::fprintf(stderr, "generating %lld plays in %s ...\n", playCount, qPrintable(path));
    QElapsedTimer timer;
    timer.start();
    bench::HistoryFill fill(path);
    Generator generator;
    std::vector<QString> artists;
    for (int i = 0; i < 3000; ++i)
        artists.push_back(generator.word(2) + u' ' + generator.word(3));
    std::vector<std::pair<QString, QString>> tracks; // a catalogue that repeats, as radio does
    for (qint64 i = 0; i < 60'000; ++i)
        tracks.emplace_back(artists[generator.random() % artists.size()], generator.title(i));

    // Plays are 210 s apart plus up to 30 s of jitter, so 1,000,000 plays span about 2.1e8 s,
    // roughly 6.7 years from mid 2018, a span that includes the month searched below.
    const qint64 start = QDateTime(QDate(2018, 6, 1), QTime(6, 0)).toMSecsSinceEpoch();
    for (qint64 i = 0; i < playCount; ++i) {
        // Either branch gives a pair by value, kept alive by the const reference for the body of
        // the loop.
        const auto &[artist, title] =
            i % 50'000 == 7 ? std::pair(artists[i % artists.size()], generator.title(i))
                            : tracks[generator.random() % tracks.size()];
        const qint64 playedAt = start + i * 210'000 + qint64(generator.random() % 30'000);
        // Covers cycle over 90,000 release numbers; plays with i % 3 == 0 store none.
        const QByteArray cover = QByteArray("https://coverartarchive.org/release/") +
                                 QByteArray::number(i % 90'000) + "/front-500";
        fill.add(artist.toUtf8(), title.toUtf8(),
                 QDateTime::fromMSecsSinceEpoch(playedAt).toString(u"yyyy-MM-dd HH:mm:ss").toUtf8(),
                 i % 3 == 0 ? std::nullopt : std::optional(cover), playedAt, i % (playCount / likedCount) == 0);
    }
    fill.finish();
    std::fprintf(stderr, "generated in %.1f s\n", timer.elapsed() / 1000.0);
}

struct Figures
{
    double p50;
    double p95;
    double max;
};

// One untimed warm-up call, then `runs` timed calls in milliseconds; runs must be at least 1. For
// 100 runs, p50 is sorted index 50 and p95 index 95; for 500, indexes 250 and 475.
Figures measure(int runs, const std::function<void()> &operation)
{
    operation(); // warm the cache
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        operation();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)],
            times.back()};
}

void report(const char *name, const Figures &figures, const char *target)
{
    std::printf("%-36s p50 %8.3f ms   p95 %8.3f ms   max %8.3f ms   (%s)\n", name, figures.p50,
                figures.p95, figures.max, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : temporary.filePath(QStringLiteral("history.db"));
    // A database file given on the command line that already holds the full history is reused; the
    // temporary path is always generated.
    if (countPlays(path) < playCount)
        generate(path);

    SongHistoryStore store(path);
    qsizetype found = 0;
    // Each closure keeps its query by value and the store and counter by reference, so after a
    // report `found` holds the size of the last timed result.
    auto searchFor = [&](const QString &query) {
        return [&store, &found, query] { found = store.search(query).result().size(); };
    };

    std::printf("song history, %lld plays (%s)\n", countPlays(path), qPrintable(path));
    report("search common word \"love\"", measure(100, searchFor(QStringLiteral("love"))),
           "target p95 < 20 ms");
    std::printf("%-36s %lld results\n", "", qlonglong(found));
    report("search rare word \"zanzibar\"", measure(100, searchFor(QStringLiteral("zanzibar"))),
           "target p95 < 20 ms");
    std::printf("%-36s %lld results\n", "", qlonglong(found));
    report("search two words \"love ka\"", measure(100, searchFor(QStringLiteral("love ka"))),
           "no target");
    report("search a month \"2024-03\"", measure(50, searchFor(QStringLiteral("2024-03"))),
           "no target");
    report("fetchRecent(300)",
           measure(200, [&] { found = store.fetchRecent(300).result().size(); }),
           "target p95 < 5 ms");
    report("fetchRecent(100)",
           measure(200, [&] { found = store.fetchRecent(100).result().size(); }), "no target");
    report("fetchLikedTrackKeys",
           measure(100, [&] { found = store.fetchLikedTrackKeys().result().size(); }), "no target");

    // Each call moves the time up by 1 ms, so the 501 recorded plays (warm-up included) all differ
    // in time. They stay in a kept database and count on later runs.
    qint64 playedAt = QDateTime::currentMSecsSinceEpoch();
    const Figures record = measure(500, [&] {
        ++playedAt;
        const QString title = QStringLiteral("Bench Play");
        // The key takes the same artist, NUL, title form that HistoryFill writes; result() waits,
        // so each figure includes the transaction.
        store
            .recordPlay({QStringLiteral("Bench") + QChar(u'\0') + title, QStringLiteral("Bench"),
                         title, QStringLiteral("2026-01-01 12:00:00"), std::nullopt,
                         detail::playedDateSearchString(playedAt), playedAt})
            .result();
    });
    report("recordPlay (with its transaction)", record, "target p50 < 2 ms");
    return 0;
}
