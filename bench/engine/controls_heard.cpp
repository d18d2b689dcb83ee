// The listener's controls against the local station through the sound server, with the loudness
// stage off and on: volume down and up, mute and unmute, and pause, each printed with the
// wall-clock time it was given to the model ("off volumeDown 1797551643.441"); then, moved to the
// sink "b", volume down and up there ("b volumeDown ..."). controls_heard.sh reads these against
// the null sinks' recordings.
// Usage (under a PulseAudio server with the sinks "null" and "b"): bench_controls_heard [ROUNDS]
#include "base/error_hooks.h"
#include "http_client_factory.h"
#include "local_station.h"
#include "model/player_model.h"
#include "model/sound_output.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvo;

namespace {
// Time for each control to be heard and the sound to settle before the next.
constexpr int settleMs = 1500;

void mark(const char *stage, const char *control)
{
    std::printf("%s %s %.3f\n", stage, control, QDateTime::currentMSecsSinceEpoch() / 1000.0);
    std::fflush(stdout);
}

bool playUntilPlaying(PlayerModel &model)
{
    catchUncaught(model.play(), &model);
    QDeadlineTimer deadline(30000);
    while (model.playback()->status() != PlaybackStatus::playing && !deadline.hasExpired())
        QTest::qWait(20);
    return model.playback()->status() == PlaybackStatus::playing;
}

void volumeDownAndUp(PlayerModel &model, const char *stage)
{
    mark(stage, "volumeDown");
    catchUncaught(model.setVolume(0.5), &model);
    QTest::qWait(settleMs);
    mark(stage, "volumeUp");
    catchUncaught(model.setVolume(1.0), &model);
    QTest::qWait(settleMs);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    AudioPlayer::initializeBackend();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    testing::LocalStation station;
    if (!station.isReady()) {
        std::fprintf(stderr, "the local station did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    PlayerModel::Config config;
    config.settingsFile = dir.filePath(QStringLiteral("settings.conf"));
    config.historyDatabasePath = dir.filePath(QStringLiteral("history.db"));
    config.catalogue = station.catalogue();
    config.metadata = testing::offlineMetadata();
    PlayerModel model(config);
    testing::awaitFuture(model.initialized());
    testing::awaitFuture(model.setVolume(1.0));

    for (int round = 0; round < rounds; ++round) {
        for (const bool leveling : {false, true}) {
            const char *stage = leveling ? "on" : "off";
            testing::awaitFuture(model.soundOutput()->setEvenLoudness(leveling));
            if (!playUntilPlaying(model)) {
                std::fprintf(stderr, "the station did not play\n");
                return 1;
            }
            QTest::qWait(3000); // the stage has found its gain
            volumeDownAndUp(model, stage);
            mark(stage, "mute");
            catchUncaught(model.toggleMute(), &model);
            QTest::qWait(settleMs);
            mark(stage, "unmute");
            catchUncaught(model.toggleMute(), &model);
            QTest::qWait(settleMs);
            mark(stage, "pause");
            testing::awaitFuture(model.pause());
            QTest::qWait(settleMs);
        }
    }

    // The same volume changes on a second output the stream was moved to.
    testing::awaitFuture(model.soundOutput()->setEvenLoudness(false));
    if (!playUntilPlaying(model))
        return 1;
    testing::awaitFuture(model.soundOutput()->setDevice(QStringLiteral("b")));
    QTest::qWait(3000);
    for (int round = 0; round < rounds; ++round)
        volumeDownAndUp(model, "b");
    testing::awaitFuture(model.pause());
    return 0;
}
