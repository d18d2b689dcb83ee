// Keeping hours behind live on disk:
//  recording  a 128 kbit/s stream recorded for --hours (2) of stream time, sent --speed (50)
//             times faster than real time, the source's clocks following the bytes: resident
//             memory at minute 5 and at the end, and the disk use against the bound;
//  rewind     after that, from asking for audio an hour back to its first 16 KB (the source's
//             part of a press on a history row an hour back);
//  paused     the player paused against the local station, over --seconds (30): CPU while the
//             connection goes on recording to disk, beside a pause without a disk buffer (the
//             connection closed: what the rest of the program costs meanwhile).
// Usage: bench_behind_live [--hours H] [--speed X] [--seconds N]
#include "audio/time_shift_audio_source.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace orvo;

namespace {
constexpr qint64 bytesPerSecond = 128 * 1000 / 8;

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void recording(double hours, int speed, const QString &folder)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket *client = nullptr;
    const QByteArray block(16000, 'a'); // a second of audio; the source does not decode
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, [&] {
            client->readAll();
            client->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        });
    });
    // The sender's pace: `speed` seconds of audio per second.
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (client && client->bytesToWrite() < 4 * speed * block.size() / 10)
            for (int i = 0; i < std::max(1, speed / 10); ++i)
                client->write(block);
    });
    pace.start(100);

    const TimeShiftAudioSource *watched = nullptr;
    const qint64 start = 1'700'000'000'000'000;
    TimeShiftAudioSource::Config config;
    config.bitrateKbps = 128;
    config.nowMicros = [&] { return start + (watched ? watched->liveEdge() * 1000000 / bytesPerSecond : 0); };
    config.steadyMs = [&] { return (watched ? watched->liveEdge() * 1000 / bytesPerSecond : 0); };
    config.diskKeepSeconds = qint64(hours * 3600);
    config.disk.folder = folder + QStringLiteral("/behind-live/bench/segment");
    auto source = TimeShiftAudioSource::create(
        QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(server.serverPort())), config);
    watched = source.get();
    QFuture<SourceResponse> live = source->request(0, std::nullopt);
    testing::awaitFuture(live);
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] { live.result().body->takeAvailable(); });
    drain.start(0);

    const qint64 total = qint64(hours * 3600) * bytesPerSecond;
    qint64 atMinute5 = -1;
    QElapsedTimer wall;
    wall.start();
    while (source->liveEdge() < total) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (atMinute5 < 0 && source->liveEdge() >= 300 * bytesPerSecond)
            atMinute5 = residentKiB();
    }
    QTest::qWait(1500); // the last batch written
    const qint64 atEnd = residentKiB();
    std::printf("recording %.1f h of stream in %.1f s: resident %lld KiB at minute 5, %lld KiB at "
                "the end (growth %lld KiB); disk %lld bytes, bound %lld\n",
                hours, wall.elapsed() / 1000.0, atMinute5, atEnd, atEnd - atMinute5,
                folderBytes(folder), config.diskKeepSeconds * bytesPerSecond);

    // An hour back (or as far as kept): from the request to its first 16 KB.
    const qint64 back = std::min<qint64>(3600 * bytesPerSecond, source->bufferedBytes());
    drain.stop();
    testing::awaitFuture(source->setRewindOffsetBytes(back));
    QElapsedTimer press;
    press.start();
    QFuture<SourceResponse> behind = source->request(0, std::nullopt);
    testing::awaitFuture(behind);
    qint64 got = 0;
    while (got < 16000 && press.elapsed() < 10000) {
        got += behind.result().body->takeAvailable().size();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    std::printf("rewind %lld s back: first 16 KB after %.1f ms\n", back / bytesPerSecond,
                press.nsecsElapsed() / 1e6);
    testing::awaitFuture(source->disposeSource());
    if (client)
        client->abort();
}

void paused(int seconds, int keepMinutes, const QString &folder)
{
    testing::LocalStation station;
    if (!station.isReady()) {
        std::printf("paused: the local station did not start\n");
        return;
    }
    PlayerModel::Config config;
    config.settingsFile = folder + QStringLiteral("/model.conf");
    config.historyDatabasePath = folder + QStringLiteral("/history.db");
    config.audio.nullAudioOutput = true;
    config.catalogue = station.catalogue();
    config.metadata = testing::offlineMetadata();
    config.source.disk.folder = folder + QStringLiteral("/behind-live/paused");
    config.settingsFile += QString::number(keepMinutes);
    config.historyDatabasePath += QString::number(keepMinutes);
    PlayerModel model(config);
    testing::awaitFuture(model.initialized());
    testing::awaitFuture(model.timeShift()->setKeepBehindLiveMinutes(keepMinutes));
    model.play();
    QDeadlineTimer deadline(60000);
    while (model.playback()->status() != PlaybackStatus::playing && !deadline.hasExpired())
        QTest::qWait(50);
    QTest::qWait(3000);
    testing::awaitFuture(model.pause());
    QTest::qWait(2000); // the player's teardown is not counted
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const auto source = model.playback()->audioSource();
    std::printf("paused %d s, %s (%lld bytes kept): %.2f %% of a core\n", seconds,
                keepMinutes > 1 ? "recording to disk" : "no disk buffer, connection closed",
                source ? source->bufferedBytes() : 0LL, 100.0 * cpu / (wall.elapsed() / 1000.0));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double hours = 2;
    int speed = 50;
    int seconds = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--hours"))
            hours = args[i + 1].toDouble();
        else if (args[i] == QStringLiteral("--speed"))
            speed = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toInt();
    }
    QTemporaryDir folder;
    recording(hours, speed, folder.path());
    paused(seconds, 30, folder.path());
    paused(seconds, 1, folder.path());
    return 0;
}
