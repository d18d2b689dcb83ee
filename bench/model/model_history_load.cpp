// The player model's start-up history load (liked keys, then the recent list) on a large history.
// Usage: bench_model_history_load <history database>   (bench_song_history makes one of 1,000,000 plays)
#include "http_client_factory.h"
#include "model/player_model.h"
#include "history/song_history_store.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvo;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Discards all log output, so that only the run lines and the summary appear.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // A missing or nonexistent database path ends the bench with code 2.
    if (argc < 2 || !QFileInfo::exists(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: %s <history database>\n", argv[0]);
        return 2;
    }
    const QString database = QString::fromLocal8Bit(argv[1]);
    {
        // A thousand liked tracks, as a long-time listener might have.
        SongHistoryStore store(database);
        // Likes the 1000 most recent plays one by one. The fetch may take up to 10 minutes on a
        // large history.
        QFuture<QList<SongHistoryRecord>> recent = store.fetchRecent(1000);
        testing::awaitFuture(recent, 600000);
        for (const SongHistoryRecord &record : recent.result())
            testing::awaitFuture(store.setLiked(record.trackKey, true));
        // Closed before the model runs open the same database; the store itself ends with its
        // block.
        testing::awaitFuture(store.close());
    }

    std::vector<double> loads;
    QTemporaryDir dir;
    // Seven runs. Run 0 is dropped, so the median is taken from up to six figures.
    for (int run = 0; run < 7; ++run) {
        PlayerModel::Config config;
        config.settingsFile = dir.filePath(QStringLiteral("settings.conf"));
        config.historyDatabasePath = database;
        config.audio.nullAudioOutput = true;
        config.metadata = testing::offlineMetadata();
        config.metadataPollMs = 3'600'000;
        QElapsedTimer timer;
        timer.start();
        PlayerModel model(config);
        double loadedAt = -1;
        // Records the first change after which loading is over and the list holds entries. If that
        // never happens, loadedAt stays -1 and the run is left out.
        QObject::connect(&model, &PlayerModel::changed, [&] {
            if (loadedAt < 0 && !model.history()->historyLoading() && !model.history()->historyEntries().isEmpty())
                loadedAt = timer.nsecsElapsed() / 1e6;
        });
        testing::awaitFuture(model.initialized(), 60000);
        if (loadedAt >= 0 && run > 0) // the first run warms the page cache
            loads.push_back(loadedAt);
        std::fprintf(stderr, "run %d: %.1f ms, %lld liked, %lld entries\n", run, loadedAt,
                     static_cast<long long>(model.history()->likedTrackKeys().size()),
                     static_cast<long long>(model.history()->historyEntries().size()));
    }
    std::sort(loads.begin(), loads.end());
    std::printf("model start-up history load (construction to a filled list, liked keys and 100 recent"
                " plays): median %.1f ms, max %.1f ms over %zu runs\n",
                loads[loads.size() / 2], loads.back(), loads.size());
    return 0;
}
