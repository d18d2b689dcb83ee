#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::testing {

// A private PulseAudio server whose only sink plays into nothing, reached through PULSE_SERVER
// while it lives.
class PrivateSoundServer
{
public:
    PrivateSoundServer()
    {
        const QString run = _dir.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        _socket = run + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
        _server.setProcessEnvironment(env);
        _server.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                 _socket,
             QStringLiteral("--load=module-null-sink sink_name=null")});
        QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(_socket) && !deadline.hasExpired())
            QTest::qWait(20);
        _saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(_socket));
    }
    ~PrivateSoundServer()
    {
        if (_saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", _saved);
        _server.terminate();
        if (!_server.waitForFinished(5000))
            _server.kill();
        _server.waitForFinished(5000);
    }
    bool isReady() const { return QFileInfo::exists(_socket); }

    // Another sink that plays into nothing, by that name; its module's index.
    QString loadSink(const QString &name) const
    {
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                      QStringLiteral("sink_name=") + name,
                      QStringLiteral("sink_properties=device.description=") + name})
            .trimmed();
    }
    void unloadModule(const QString &module) const
    {
        pactl({QStringLiteral("unload-module"), module});
    }

    // The name of the sink the only playback stream plays on; empty without one.
    QString streamSink() const
    {
        const QStringList inputs =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                .split(u'\n', Qt::SkipEmptyParts);
        if (inputs.size() != 1)
            return {};
        const QString sinkIndex = inputs.first().split(u'\t').value(1);
        for (const QString &sink :
             pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                 .split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = sink.split(u'\t');
            if (fields.value(0) == sinkIndex)
                return fields.value(1);
        }
        return {};
    }

    // The volume of the only playback stream in percent, as the server shows it; -1 without one.
    int streamVolume() const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(10000))
            return -1;
        static const QRegularExpression volume(QStringLiteral("^\\s*Volume:[^/]*/\\s*(\\d+)%"),
                                               QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match =
            volume.match(QString::fromUtf8(pactl.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private:
    static QString pactl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir _dir;
    QString _socket;
    QProcess _server;
    QByteArray _saved;
};

// What a sink of the sound server plays, heard on its monitor in 10 ms windows, each stamped with
// the wall-clock time it arrived: the time comes from the arrival, as an idle null sink's monitor
// delivers in bursts seconds apart. A silent stream keeps the sink playing meanwhile, so that
// arriving is being heard, also while the player's stream is gone. Both processes end with it.
class SinkRecording
{
public:
    struct Window
    {
        qint64 atMs; // wall clock, ms since the epoch
        double rms;
    };
    static constexpr double quietRms = 100; // of 16-bit samples

    explicit SinkRecording(const QString &sink)
    {
        _keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
        _keeper.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("-d"), sink,
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                       QStringLiteral("--channels=1")});
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        const QByteArray device = (sink + QStringLiteral(".monitor")).toUtf8();
        const char *arguments[] = {
            "parec",       "-d",           device.constData(),  "--format=s16le",
            "--rate=8000", "--channels=1", "--latency-msec=10", nullptr};
        const bool spawned = posix_spawnp(&_recorder, "parec", &actions, nullptr,
                                          const_cast<char *const *>(arguments), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (!spawned) {
            ::close(pipe[0]);
            _recorder = 0;
            return;
        }
        _reader = std::thread([this, fd = pipe[0]] {
            qint16 samples[80];
            for (;;) {
                std::size_t got = 0;
                while (got < sizeof samples) {
                    const ssize_t n =
                        ::read(fd, reinterpret_cast<char *>(samples) + got, sizeof samples - got);
                    if (n <= 0)
                        break;
                    got += std::size_t(n);
                }
                if (got < sizeof samples)
                    break;
                double sum = 0;
                for (qint16 sample : samples)
                    sum += double(sample) * sample;
                std::lock_guard lock(_mutex);
                _windows.push_back({QDateTime::currentMSecsSinceEpoch(), std::sqrt(sum / 80)});
            }
            ::close(fd);
        });
    }
    ~SinkRecording()
    {
        if (_recorder > 0) {
            ::kill(_recorder, SIGTERM);
            ::waitpid(_recorder, nullptr, 0);
        }
        if (_reader.joinable())
            _reader.join();
        _keeper.terminate();
        if (!_keeper.waitForFinished(5000))
            _keeper.kill();
        _keeper.waitForFinished(5000);
    }
    SinkRecording(const SinkRecording &) = delete;
    SinkRecording &operator=(const SinkRecording &) = delete;

    // Audio has arrived in the last second.
    bool isRecording() const
    {
        std::lock_guard lock(_mutex);
        return !_windows.empty() &&
               _windows.back().atMs > QDateTime::currentMSecsSinceEpoch() - 1000;
    }
    // The arrival of the first window after `afterMs` from which `hold` windows in a row are sound.
    std::optional<qint64> soundAfter(qint64 afterMs, int hold = 5) const
    {
        std::lock_guard lock(_mutex);
        int run = 0;
        for (const Window &window : _windows) {
            if (window.atMs <= afterMs)
                continue;
            run = window.rms >= quietRms ? run + 1 : 0;
            if (run == hold)
                return (&window - hold + 1)->atMs;
        }
        return std::nullopt;
    }
    // The arrival of the last window of sound before `beforeMs`.
    std::optional<qint64> lastSoundBefore(qint64 beforeMs) const
    {
        std::lock_guard lock(_mutex);
        std::optional<qint64> last;
        for (const Window &window : _windows) {
            if (window.atMs < beforeMs && window.rms >= quietRms)
                last = window.atMs;
        }
        return last;
    }
    // Every window arrived in the last `ms` is quiet, and they arrived all along.
    bool quietFor(qint64 ms) const
    {
        std::lock_guard lock(_mutex);
        const qint64 since = QDateTime::currentMSecsSinceEpoch() - ms;
        int windows = 0;
        for (auto it = _windows.rbegin(); it != _windows.rend() && it->atMs >= since;
             ++it, ++windows) {
            if (it->rms >= quietRms)
                return false;
        }
        return windows >= ms / 20;
    }

private:
    QProcess _keeper;
    pid_t _recorder = 0;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::vector<Window> _windows;
};

} // namespace orvo::testing
