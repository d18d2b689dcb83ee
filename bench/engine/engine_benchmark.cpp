// Playback engine figures against the local station on loopback:
//   time from play to the engine's first audio, time from a rewind press to audio from the new position,
//   and CPU time and peak memory of 60 s at 320 kbit/s beside the mpv program on the same stream.
// Usage: bench_engine [--soak-seconds N]
#include "base/error_hooks.h"
#include "http_client_factory.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvo;

namespace {
// Takes the values by copy and sorts them. For an even count it returns the upper of the two
// middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4}, and index 4 / 2 = 2 gives 3. An empty list
// gives -1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Adds user and system CPU time for `who`, either RUSAGE_SELF or RUSAGE_CHILDREN, turning
// microseconds into seconds. For example, 2 s 500000 µs of user time plus 0 s 250000 µs of system
// time gives 2.75.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Reads the resident-memory high-water mark in kB from the process's /proc status line, such as
// "VmHWM:   12345 kB" giving 12345. It returns -1 once the process is gone or the line is absent.
qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs the event loop in 1 ms steps so that queued signals reach the condition. The condition is
// checked again after the deadline, so one that turns true exactly at expiry still counts.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(1);
    return condition();
}

// Settings and history go into the temporary directory. Decoded audio goes to no output.
PlayerModel::Config modelConfig(const QTemporaryDir &dir, const testing::LocalStation &station)
{
    PlayerModel::Config config;
    config.settingsFile = dir.filePath(QStringLiteral("settings.conf"));
    config.historyDatabasePath = dir.filePath(QStringLiteral("history.db"));
    config.audio.nullAudioOutput = true;
    config.catalogue = station.catalogue();
    config.metadata = testing::offlineMetadata();
    return config;
}

// One engine playing the 320 kbit/s stream for `seconds`, in a process of its own, so that its
// CPU time and peak memory are its own.
int soakChild(const QString &url320, int seconds)
{
    QTemporaryDir dir;
    PlayerModel::Config config;
    config.settingsFile = dir.filePath(QStringLiteral("settings.conf"));
    config.historyDatabasePath = dir.filePath(QStringLiteral("history.db"));
    config.audio.nullAudioOutput = true;
    // All three origins are the same URL, so any quality the model picks plays the 320 kbit/s
    // stream.
    config.catalogue = radioOrvoEndpoints(StreamOrigins(url320, url320, url320));
    config.metadata = testing::offlineMetadata();
    // One hour between metadata polls, so no poll adds to the CPU time of a soak shorter than
    // that.
    config.metadataPollMs = 3'600'000;
    PlayerModel model(config);
    testing::awaitFuture(model.initialized());
    model.setQuality(StreamQuality::high);
    model.play();
    // Keeps the event loop running for the whole soak, so the engine plays while this waits.
    QTest::qWait(seconds * 1000);
    // Gives -1 when there is no audio source.
    const qint64 buffered = model.playback()->audioSource() ? model.playback()->audioSource()->bufferedBytes() : -1;
    // One line of space-separated fields: CPU seconds, peak KiB, buffered bytes and status. main
    // reads them back by position.
    std::printf("%.3f %lld %lld %s\n", cpuSeconds(RUSAGE_SELF), peakKiB(QCoreApplication::applicationPid()),
                static_cast<long long>(buffered), qPrintable(playbackStatusText(model.playback()->status())));
    std::fflush(stdout);
    return 0;
}

// Figures from a child process; -1 means not measured.
struct ChildFigures
{
    double cpu = -1;
    qint64 peakKiB = -1;
    QByteArray output;
};

// CPU time is the growth of RUSAGE_CHILDREN across the run, and it includes the child only after
// the child has been waited for. Peak memory is sampled from /proc about every 100 ms, so a spike
// between samples can be missed.
ChildFigures runChild(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ChildFigures figures;
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return figures;
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() == QProcess::Running && !deadline.hasExpired()) {
        // peakKiB gives -1 once the child has exited, and the max keeps the last real sample.
        figures.peakKiB = std::max(figures.peakKiB, peakKiB(process.processId()));
        process.waitForFinished(100);
    }
    // A child still running at the deadline is killed and then waited for, so its CPU time is
    // counted in RUSAGE_CHILDREN.
    if (process.state() == QProcess::Running) {
        process.kill();
        process.waitForFinished();
    }
    figures.output = process.readAllStandardOutput();
    figures.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    return figures;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    AudioPlayer::initializeBackend();
    // With ORVO_BENCH_TRACE set, each log message goes to stderr with the milliseconds since
    // start. Otherwise every message is dropped, so stdout holds only the figures.
    if (qEnvironmentVariableIsSet("ORVO_BENCH_TRACE")) {
        // Static, because the handler lambda has no captures and must convert to a plain function
        // pointer.
        static QElapsedTimer clock;
        clock.start();
        qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                std::fprintf(stderr, "%8.1f %s\n", clock.nsecsElapsed() / 1e6,
                             qPrintable(logLine(context.category, message)));
            });
    } else {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }
    const QStringList args = app.arguments();
    // This is the mode that runChild starts below by running this same program again with
    // --soak-child URL SECONDS.
    if (args.size() >= 4 && args.at(1) == QLatin1String("--soak-child"))
        return soakChild(args.at(2), args.at(3).toInt());
    int soakSeconds = 60;
    // i > 0 skips the program name. A flag with no value leaves 60, and a value that is not a
    // number gives 0.
    if (const qsizetype i = args.indexOf(QStringLiteral("--soak-seconds")); i > 0 && i + 1 < args.size())
        soakSeconds = args.at(i + 1).toInt();

    testing::LocalStation station;
    if (!station.isReady()) {
        std::fprintf(stderr, "the local station did not start\n");
        return 1;
    }
    QTemporaryDir dir;

    // 1. play to first audio.
    std::vector<double> startTimes;
    {
        PlayerModel model(modelConfig(dir, station));
        testing::awaitFuture(model.initialized());
        for (int run = 0; run < 9; ++run) {
            bool started = false;
            // Connected before play so that an early audioStarted is not missed. It is
            // disconnected after each run because the lambda refers to a local that goes out of
            // scope.
            auto connection = QObject::connect(model.player(), &AudioPlayer::audioStarted, [&] { started = true; });
            QElapsedTimer timer;
            timer.start();
            model.play();
            // A run that times out is left out of the figures. With all 9 runs, the median is the
            // 5th fastest.
            if (waitFor([&] { return started; }, 20000))
                startTimes.push_back(timer.nsecsElapsed() / 1e6);
            QObject::disconnect(connection);
            testing::awaitFuture(model.pause());
            QTest::qWait(200);
        }

        // 2. rewind press to audio from the new position, once 20 s are buffered.
        model.play();
        // Waits until playing, then lets 20 s build up in the buffer before rewinding.
        waitFor([&] { return model.playback()->status() == PlaybackStatus::playing; }, 20000);
        QTest::qWait(20000);
        std::vector<double> rewindTimes;
        // The delays alternate, so each press asks for a delay different from the one before.
        const double delays[] = {15, 5, 15, 5, 15, 5};
        for (double delay : delays) {
            bool started = false;
            auto connection = QObject::connect(model.player(), &AudioPlayer::audioStarted, [&] { started = true; });
            QElapsedTimer timer;
            timer.start();
            model.setRewindDelaySeconds(delay, false);
            if (waitFor([&] { return started; }, 20000))
                rewindTimes.push_back(timer.nsecsElapsed() / 1e6);
            QObject::disconnect(connection);
            QTest::qWait(500);
        }
        std::printf("play to first audio: median %.1f ms over %zu runs (min %.1f, max %.1f)\n", median(startTimes),
                    startTimes.size(), *std::min_element(startTimes.begin(), startTimes.end()),
                    *std::max_element(startTimes.begin(), startTimes.end()));
        std::printf("rewind press to audio: median %.1f ms over %zu presses\n", median(rewindTimes),
                    rewindTimes.size());
        testing::awaitFuture(model.pause());
    }

    // 3. 60 s at 320 kbit/s: the engine, then the mpv program, on the same stream.
    const QString url320 = station.stream(2);
    // The engine soak runs in a fresh copy of this program, allowed 60 s beyond the soak before it
    // is killed.
    ChildFigures engine = runChild(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--soak-child"), url320, QString::number(soakSeconds)},
                                   (soakSeconds + 60) * 1000);
    // The fields are cpu, peak KiB, buffered bytes and status. A missing field reads as empty,
    // which gives 0 or an empty status.
    const QList<QByteArray> fields = engine.output.trimmed().split(' ');
    // Peak memory is the larger of the parent's samples and the child's own high-water mark. Both
    // are in KiB and are divided by 1024 to give MB, while buffered bytes are divided by 1e6.
    std::printf("engine, %d s at 320 kbit/s: cpu %.2f s, peak memory %.1f MB, buffer %.2f MB, status %s\n",
                soakSeconds, engine.cpu, std::max(engine.peakKiB, fields.value(1).toLongLong()) / 1024.0,
                fields.value(2).toLongLong() / 1e6, fields.value(3).constData());
    // mpv is looked up on PATH. Without it, the run ends after the engine figures.
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        std::printf("mpv program not installed: no side-by-side figure\n");
        return 0;
    }
    // --end stops mpv after the soak length and --ao=null discards its sound, matching the
    // engine's null output.
    ChildFigures reference =
        runChild(mpv, {QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                       QStringLiteral("--really-quiet"), QStringLiteral("--end=%1").arg(soakSeconds),
                       url320 + QStringLiteral("/radioorvo")},
                 (soakSeconds + 60) * 1000);
    std::printf("mpv --no-video --ao=null, same stream: cpu %.2f s, peak memory %.1f MB\n", reference.cpu,
                reference.peakKiB / 1024.0);
    // Gives -1 when mpv's CPU time is 0 or was not measured.
    std::printf("engine cpu / mpv cpu: %.2f\n", reference.cpu > 0 ? engine.cpu / reference.cpu : -1.0);
    return 0;
}
