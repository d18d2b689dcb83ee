// History export on a temporary history of 1,000,000 plays: the time to save every play as CSV
// and as JSON through the store's own API (worker thread and future included), and how far the
// process's resident memory rises above where it stood before the export.
// Usage: bench_history_export [folder for the database and the files; a temporary one if none]
#include "history/song_history_store.h"
#include "history_fill.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace orvo;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 playCount = 1'000'000;
constexpr double targetSeconds = 5;
constexpr double targetGrowthMb = 20;

// Plays every 3.5 minutes back from now, 3,000 artists, titles with a quote or a comma now and
// then, "Love" in one title of 20, a like on one track of 500, and the full-text index for the
// search export.
void fill(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    bench::HistoryFill fill(path);
    const qint64 newest = QDateTime::currentMSecsSinceEpoch();
    for (qint64 i = 0; i < playCount; ++i) {
        const qint64 track = (i * 7919) % 60'000;
        const std::string artist = "Artysta " + std::to_string(track % 3000) + (track % 97 == 0 ? ", Zespół" : "");
        const std::string title = (track % 20 == 0 ? "Love Song " : "Piosenka ") + std::to_string(track) +
                                  (track % 131 == 0 ? " \"Remix\"" : "");
        const qint64 playedAt = newest - (playCount - i) * 210'000;
        fill.add(QByteArray::fromStdString(artist), QByteArray::fromStdString(title),
                 QDateTime::fromMSecsSinceEpoch(playedAt).toString(u"HH:mm"_s).toUtf8(), std::nullopt, playedAt,
                 track % 500 == 0);
    }
    fill.finish();
    std::printf("filled %lld plays in %.1f s\n", playCount, timer.elapsed() / 1000.0);
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one; false where the kernel refuses.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

struct Run
{
    double seconds = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
    double growthMb = 0;        // peak VmHWM above VmRSS before
    double sampledGrowthMb = 0; // highest VmRSS sampled every millisecond above VmRSS before
};

Run measure(SongHistoryStore &store, const QString &file, HistoryExportFormat format,
            const std::optional<QString> &search = std::nullopt)
{
    QFile::remove(file);
    const qint64 before = statusKb("VmRSS");
    const bool peakReset = resetPeak();
    std::atomic<bool> running{true};
    std::atomic<qint64> highest{before};
    std::thread sampler([&] {
        while (running) {
            highest = std::max(highest.load(), statusKb("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QElapsedTimer timer;
    timer.start();
    Run run;
    run.rows = store.exportPlays(file, format, search).result();
    run.seconds = timer.nsecsElapsed() / 1e9;
    running = false;
    sampler.join();
    const qint64 peak = peakReset ? statusKb("VmHWM") : highest.load();
    run.growthMb = std::max<qint64>(0, peak - before) / 1024.0;
    run.sampledGrowthMb = std::max<qint64>(0, highest - before) / 1024.0;
    run.bytes = QFileInfo(file).size();
    return run;
}

void report(const char *name, const Run &run, bool targets)
{
    std::printf("%-28s %8.3f s  %8lld rows  %7.1f MB file  peak growth %5.1f MB (sampled %5.1f MB)  %s\n", name,
                run.seconds, run.rows, run.bytes / 1048576.0, run.growthMb, run.sampledGrowthMb,
                targets ? (run.seconds < targetSeconds && run.growthMb < targetGrowthMb ? "(target < 5 s, < 20 MB: met)"
                                                                                         : "(target < 5 s, < 20 MB: MISSED)")
                        : "(no target)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    const QString database = folder.filePath(u"export-history.db"_s);
    QFile::remove(database);
    fill(database);

    SongHistoryStore store(database);
    store.fetchRecent(1).waitForFinished(); // the connection is open before the first figure
    std::printf("history export, %lld plays (%s)\n", playCount, qPrintable(database));
    const QString csv = folder.filePath(u"export.csv"_s);
    const QString json = folder.filePath(u"export.json"_s);
    report("all plays to CSV", measure(store, csv, HistoryExportFormat::csv), true);
    report("all plays to JSON", measure(store, json, HistoryExportFormat::json), true);
    report("all plays to CSV, again", measure(store, csv, HistoryExportFormat::csv), true);
    report("search \"love\" to CSV", measure(store, csv, HistoryExportFormat::csv, u"love"_s), false);
    QFile::remove(csv);
    QFile::remove(json);
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(database + QLatin1String(suffix));
    return 0;
}
