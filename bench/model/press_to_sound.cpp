// From a press on a history row an hour back to sound. A 128 kbit/s MP3 stream is recorded to
// the disk buffer, sent --speed (100) times faster than real time with the source's clocks
// following the bytes, until it holds a bit more than an hour; then it goes on at real time.
// The hour-old audio is a tone, the last minutes are silence. The real engine plays live (the
// silence) into the sound server; each press does what "Play again" does while playing: the
// playhead on a byte an hour back, the player on the source again, play. The time from the
// press to the first window of the sink's recording that is not quiet (10 ms windows, RMS 100,
// as bench/lib/monitor_levels.py) is the figure; the recording's own latency is in it.
// Run under bench/model/press_to_sound.sh (a private PulseAudio server with a null sink).
// Usage: bench_press_to_sound [--speed X] [--presses N]
#include "audio/audio_player.h"
#include "audio/time_shift_audio_source.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace orvo;

namespace {
constexpr qint64 bytesPerSecond = 128 * 1000 / 8;
constexpr qint64 hourBytes = 3600 * bytesPerSecond;
constexpr int recordRate = 8000;
constexpr int window = 80; // samples: 10 ms
constexpr double quietRms = 100;

// Ten seconds of MPEG audio frames (no tags, no header frame), to be sent over and over.
QByteArray encoded(const QString &lavfiSource)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), lavfiSource,
                  QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-ac"),
                  QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("44100"),
                  QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-write_xing"),
                  QStringLiteral("0"), QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                  QStringLiteral("-f"), QStringLiteral("mp3"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

// The null sink's recording, 10 ms windows as they come: how many so far, and the first loud
// one from a given window on.
class SinkRecording : public QObject
{
public:
    bool start()
    {
        connect(&_parec, &QProcess::readyReadStandardOutput, this, [this] {
            _pending += _parec.readAllStandardOutput();
            const qsizetype windowBytes = window * 2;
            while (_pending.size() >= windowBytes) {
                const auto *samples = reinterpret_cast<const qint16 *>(_pending.constData());
                double sum = 0;
                for (int i = 0; i < window; ++i)
                    sum += double(samples[i]) * samples[i];
                _loud.push_back(std::sqrt(sum / window) >= quietRms);
                _pending.remove(0, windowBytes);
            }
        });
        _parec.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("null.monitor"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(recordRate),
                      QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        return _parec.waitForStarted(5000);
    }
    ~SinkRecording() override
    {
        _parec.kill();
        _parec.waitForFinished(5000);
    }
    qsizetype windows() const { return qsizetype(_loud.size()); }
    std::optional<qsizetype> firstLoud(qsizetype from) const
    {
        for (qsizetype i = from; i < qsizetype(_loud.size()); ++i)
            if (_loud[size_t(i)])
                return i;
        return std::nullopt;
    }

private:
    QProcess _parec;
    QByteArray _pending;
    std::vector<bool> _loud;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int speed = 100;
    int presses = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--speed"))
            speed = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--presses"))
            presses = std::max(1, args[i + 1].toInt());
    }
    const QByteArray tone = encoded(QStringLiteral("sine=frequency=440:sample_rate=44100"));
    const QByteArray quiet = encoded(QStringLiteral("anullsrc=r=44100:cl=stereo"));
    if (tone.isEmpty() || quiet.isEmpty()) {
        std::printf("press to sound: ffmpeg could not make the audio\n");
        return 2;
    }

    // The station: a tone for the first 61 minutes, silence after; `speed` seconds of audio a
    // second.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket *client = nullptr;
    qint64 sent = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, [&] {
            client->readAll();
            client->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        });
    });
    qint64 owed = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (!client || client->bytesToWrite() > 4 * speed * bytesPerSecond / 10)
            return;
        owed += speed * bytesPerSecond / 10;
        while (owed > 0) {
            const QByteArray &audio = sent < 61 * 60 * bytesPerSecond ? tone : quiet;
            const qint64 at = sent % audio.size();
            const qint64 take = std::min(owed, audio.size() - at);
            client->write(audio.constData() + at, take);
            sent += take;
            owed -= take;
        }
    });
    sender.start(100);

    QTemporaryDir folder;
    const TimeShiftAudioSource *watched = nullptr;
    const qint64 start = 1'700'000'000'000'000;
    TimeShiftAudioSource::Config config;
    config.bitrateKbps = 128;
    config.nowMicros = [&] { return start + (watched ? watched->liveEdge() * 1000000 / bytesPerSecond : 0); };
    config.steadyMs = [&] { return watched ? watched->liveEdge() * 1000 / bytesPerSecond : 0; };
    config.diskKeepSeconds = 2 * 3600;
    config.disk.folder = folder.path() + QStringLiteral("/behind-live/bench/segment");
    auto source = TimeShiftAudioSource::create(
        QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(server.serverPort())), config);
    watched = source.get();

    AudioPlayer::initializeBackend();
    auto player = AudioPlayer::create({});
    SinkRecording recording;
    if (!recording.start()) {
        std::printf("press to sound: parec did not start (run under press_to_sound.sh)\n");
        return 2;
    }
    // A reader that takes everything as it comes while the hour is recorded (the player's pace
    // would slow the sender to real time).
    QFuture<SourceResponse> filler = source->request(0, std::nullopt);
    testing::awaitFuture(filler);
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] { filler.result().body->takeAvailable(); });
    drain.start(0);
    QElapsedTimer filling;
    filling.start();
    const qint64 filled = 62 * 60 * bytesPerSecond;
    while (source->liveEdge() < filled)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    speed = 1; // real time from now on: a station on air
    drain.stop();
    filler.result().body->cancel();
    std::printf("recorded %.1f min of stream in %.1f s; %lld bytes on disk\n",
                source->liveEdge() / double(bytesPerSecond) / 60, filling.elapsed() / 1000.0,
                source->diskBuffer() ? source->diskBuffer()->diskBytes() : 0LL);

    std::vector<double> figures;
    for (int i = 0; i < presses; ++i) {
        // Live, and quiet, for a few seconds.
        testing::awaitFuture(source->setRewindOffsetBytes(0));
        testing::awaitFuture(player->setSource(source));
        testing::awaitFuture(player->play());
        QTest::qWait(4000);
        if (recording.firstLoud(recording.windows() - 100)) {
            std::printf("press %d: live is not quiet\n", i + 1);
            continue;
        }
        // The press: what "Play again" on a row an hour back does while playing.
        const qsizetype pressedAt = recording.windows();
        QElapsedTimer press;
        press.start();
        const qint64 offset = source->liveEdge() - hourBytes + i * 7 * bytesPerSecond;
        QFuture<void> playing = source->setRewindStart(offset)
                                    .then(source.get(), [&] { return player->setSource(source); })
                                    .unwrap()
                                    .then(source.get(), [&] { return player->play(); })
                                    .unwrap();
        qint64 playingMs = -1;
        playing.then(source.get(), [&] { playingMs = press.elapsed(); });
        std::optional<qsizetype> heard;
        while (!(heard = recording.firstLoud(pressedAt)) && press.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        testing::awaitFuture(playing);
        if (!heard) {
            std::printf("press %d: nothing heard within 10 s\n", i + 1);
            continue;
        }
        const double ms = (*heard - pressedAt) * 1000.0 * window / recordRate;
        figures.push_back(ms);
        std::printf("press %d, %lld s back: sound after %.0f ms (the engine said playing after "
                    "%lld ms)\n",
                    i + 1, (source->liveEdge() - offset) / bytesPerSecond, ms, playingMs);
    }
    if (!figures.empty()) {
        std::sort(figures.begin(), figures.end());
        std::printf("press to sound: median %.0f ms, from %.0f to %.0f ms over %zu presses\n",
                    figures[figures.size() / 2], figures.front(), figures.back(), figures.size());
    }
    testing::awaitFuture(player->dispose());
    testing::awaitFuture(source->disposeSource());
    if (client)
        client->abort();
    return figures.empty() ? 1 : 0;
}
