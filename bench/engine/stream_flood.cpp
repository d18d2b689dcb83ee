// Peak memory of the time-shift source and the player against a stream server on loopback that
// floods: audio at line rate (1 MB/s on a 128 kbit/s stream), or a new 4 KB stream title in
// every metadata block (at an interval of 1 byte, and at 512), beside the same stream paced at
// its bit rate. Each case runs for --seconds (20) in a process of its own, with the engine decoding
// into nothing.
// Usage: bench_stream_flood [--seconds N] [--rate BYTES_PER_SECOND] [--case
// paced|line|titles|titles512]
#include "audio/audio_player.h"
#include "audio/time_shift_audio_source.h"
#include "http_client_factory.h"
#include "log_categories.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

using namespace orvo;

namespace {
// The cases main runs, in this order, when no --case is given.
const QStringList allCases{QStringLiteral("paced"), QStringLiteral("line"),
                           QStringLiteral("titles"), QStringLiteral("titles512")};

// `field` includes the colon, for example "VmRSS:". The value is returned in kB, or -1 when it
// cannot be read.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Has ffmpeg encode 30 s of a 440 Hz stereo tone at 128 kbit/s with no ID3v2 tag and no Xing
// frame. It returns empty if ffmpeg runs over 60 s, exits non-zero, or the file cannot be read.
QByteArray makeAudio(const QString &dir)
{
    const QString file = dir + QStringLiteral("/tone.mp3");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=30"), QStringLiteral("-ac"),
                  QStringLiteral("2"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                  QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                  QStringLiteral("-write_xing"), QStringLiteral("0"), file});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile mp3(file);
    return mp3.open(QIODevice::ReadOnly) ? mp3.readAll() : QByteArray();
}

// The flooding server: one connection, its answer paced at `rate` bytes a second, on a thread of
// its own; it stops when told or when the client goes.
class FloodServer
{
public:
    FloodServer(QByteArray audio, qint64 metaint, qint64 rate)
        : _audio(std::move(audio)), _metaint(metaint), _rate(rate)
    {
        // Binds to loopback with port 0, so the kernel picks a free port, which getsockname then
        // reads back.
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // If any step fails, _port stays 0 and no thread starts, and the destructor then has
        // nothing to join.
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(_listener, 4) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        _port = ntohs(address.sin_port);
        // The thread starts last, once every member it reads is set.
        _thread = std::thread([this] { _serve(); });
    }
    ~FloodServer()
    {
        // _wait checks _stop every 100 ms, so the serving thread ends soon after this. It is
        // joined before the listener is closed.
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        ::close(_listener);
    }
    quint16 port() const { return _port; }
    // Atomic, because the serving thread adds to it while main reads it.
    qint64 sent() const { return _sent; }

private:
    // Polls in 100 ms slices so a stop request is seen quickly. Returns false on stop, error or
    // hang-up, and retries when the poll times out.
    bool _wait(int fd, short events)
    {
        while (!_stop) {
            pollfd one{fd, events, 0};
            const int ready = ::poll(&one, 1, 100);
            if (ready > 0)
                return !(one.revents & (POLLERR | POLLHUP | POLLNVAL));
        }
        return false;
    }

    // Sends all of `bytes` without blocking. EAGAIN counts as 0 bytes sent and waits again. Any
    // other error returns false, and MSG_NOSIGNAL makes a closed peer give an error instead of
    // SIGPIPE.
    bool _send(int fd, const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            if (!_wait(fd, POLLOUT))
                return false;
            const ssize_t wrote = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            at += std::max<ssize_t>(wrote, 0);
            _sent += std::max<ssize_t>(wrote, 0);
        }
        return true;
    }

    // The next `count` bytes of the body: the audio looped, with a new title after every
    // `_metaint` audio bytes when there is an interval.
    QByteArray _body(qint64 count)
    {
        QByteArray out;
        while (out.size() < count) {
            // Each take is also cut at the end of the audio, so _at can wrap to the start.
            qint64 take = std::min(count - out.size(), qint64(_audio.size() - _at));
            if (_metaint > 0)
                take = std::min(take, _metaint - _sinceMeta);
            out += _audio.mid(_at, take);
            _at = (_at + take) % _audio.size();
            _sinceMeta += take;
            if (_metaint > 0 && _sinceMeta == _metaint) {
                _sinceMeta = 0;
                QByteArray text =
                    "StreamTitle='" + QByteArray(4000, (_titles++ % 2) ? 'B' : 'A') + "';";
                // The length byte 255 stands for 255 × 16 = 4080 bytes, so the text is padded with
                // zeros to that size.
                text.resize(255 * 16, '\0');
                out += char(255) + text;
            }
        }
        return out;
    }

    // Serves a single connection. It reads the request up to the blank line without parsing it,
    // then sends the header and the body.
    void _serve()
    {
        if (!_wait(_listener, POLLIN))
            return;
        const int fd = ::accept(_listener, nullptr, nullptr);
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n") && _wait(fd, POLLIN)) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\n";
        // Only the title cases announce an interval; the paced and line cases send plain audio.
        if (_metaint > 0)
            head += "icy-metaint: " + QByteArray::number(_metaint) + "\r\n";
        if (_send(fd, head + "\r\n")) {
            QElapsedTimer clock;
            clock.start();
            qint64 body = 0;
            // In pieces of 10 ms at the rate.
            while (!_stop) {
                // The bytes owed so far. At 1,000,000 B/s after 250 ms, 250,000 bytes are due,
                // minus what has been sent. When nothing is due, the thread sleeps 10 ms.
                const qint64 due = clock.elapsed() * _rate / 1000 - body;
                if (due <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                const QByteArray piece = _body(due);
                if (!_send(fd, piece))
                    break;
                // Counts metadata as well as audio against the rate. A piece can run past `due` by
                // one title block, and the next due is then negative until time catches up.
                body += piece.size();
            }
        }
        ::close(fd);
    }

    QByteArray _audio;
    qint64 _metaint;
    qint64 _rate;
    int _listener = -1;
    quint16 _port = 0;
    std::thread _thread;
    std::atomic_bool _stop{false};
    std::atomic<qint64> _sent{0};
    // Touched only by the serving thread.
    qint64 _at = 0;
    qint64 _sinceMeta = 0;
    int _titles = 0;
};

// Sets the endpoint's bit rate where the source's settings have one.
template <typename Config> void setBitrate(Config &config, int kbps)
{
    // Assigns only where Config has a bitrateKbps member; otherwise the statement compiles to
    // nothing.
    if constexpr (requires { config.bitrateKbps; })
        config.bitrateKbps = kbps;
}

int runCase(const QString &name, int seconds, qint64 rate)
{
    QTemporaryDir dir;
    const QByteArray audio = makeAudio(dir.path());
    if (audio.isEmpty()) {
        std::fprintf(stderr, "bench_stream_flood: ffmpeg could not make the test audio\n");
        return 1;
    }
    // titles uses an interval of 1, titles512 uses 512, and any other name has no titles.
    const qint64 metaint = name == u"titles" ? 1 : name == u"titles512" ? 512 : 0;
    // paced sends 128 × 1000 / 8 = 16000 bytes a second, the stream's own bit rate. Every other
    // case sends at --rate.
    FloodServer server(audio, metaint, name == u"paced" ? 128 * 1000 / 8 : rate);
    // Resident memory before the engine exists, as the baseline.
    const qint64 startKiB = statusKiB("VmRSS:");

    const std::unique_ptr<AudioPlayer> engine = AudioPlayer::create(AudioPlayer::Options{.nullAudioOutput = true});
    AudioPlayer &player = *engine;
    TimeShiftAudioSource::Config config;
    setBitrate(config, 128);
    auto source = TimeShiftAudioSource::create(
        QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(server.port())), config);
    QString failure;
    // Keeps only the first error.
    QObject::connect(&player, &AudioPlayer::playbackError, [&failure](const QString &error) {
        if (failure.isEmpty())
            failure = error;
    });
    // Play is called only after setSource's future has finished.
    player.setSource(source).then([&player] { return player.play(); });
    // Runs the event loop for `seconds`, then quit makes exec return.
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    // Reports the rate that the server actually used.
    if (name == u"paced")
        rate = 128 * 1000 / 8;
    std::printf("case=%s seconds=%d rate=%lld startRssKiB=%lld peakRssKiB=%lld sentBytes=%lld "
                "audioReceived=%lld "
                "bufferedBytes=%lld titleChanges=%zu upstream=%s\n",
                qPrintable(name), seconds, rate, startKiB, statusKiB("VmHWM:"),
                qint64(server.sent()), source->liveEdge(), source->bufferedBytes(),
                source->titleChanges().size(),
                qPrintable(source->upstreamErrorText().value_or(
                    source->isUpstreamDone() ? QStringLiteral("ended") : QStringLiteral("open"))));
    std::fflush(stdout);
    // The source is disposed first, then the player's dispose is awaited.
    source->disposeSource();
    player.dispose().waitForFinished();
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    AudioPlayer::initializeBackend();
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            // Only warnings and worse reach stderr, so stdout holds only the result lines.
            if (type != QtDebugMsg && type != QtInfoMsg)
                std::fprintf(stderr, "%s\n", qPrintable(logLine(context.category, message)));
        });
    const QStringList args = app.arguments();
    // The value after a flag, or the fallback when the flag is absent or last.
    auto option = [&args](const QString &name, const QString &fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    const int seconds = option(QStringLiteral("--seconds"), QStringLiteral("20")).toInt();
    const qint64 rate = option(QStringLiteral("--rate"), QStringLiteral("1000000")).toLongLong();
    const QString only = option(QStringLiteral("--case"), QString());
    // A child started by the loop below arrives here and runs its one case in this process.
    if (!only.isEmpty())
        return runCase(only, seconds, rate);
    // Each case in a process of its own, so that its peak is its own.
    int failed = 0;
    for (const QString &name : allCases) {
        QProcess child;
        // The child's stderr passes straight through, while its stdout is captured and copied
        // after it ends.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--case"), name, QStringLiteral("--seconds"),
                     QString::number(seconds), QStringLiteral("--rate"), QString::number(rate)});
        // A child that runs past seconds + 120 s or exits non-zero counts as failed, and the exit
        // code is the number of failed cases.
        if (!child.waitForFinished((seconds + 120) * 1000) || child.exitCode() != 0)
            ++failed;
        std::fputs(child.readAllStandardOutput().constData(), stdout);
    }
    return failed;
}
