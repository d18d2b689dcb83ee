#pragma once

#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

namespace orvo::testing {

// A profile of its own for the built program: home, settings, data, a private runtime folder, an
// ALSA default that plays into nothing, and a station file in its configuration folder, where a
// listener's own would be. Until `useStation`, that file puts every origin on a closed loopback
// port: the program reaches nothing.
struct ProgramProfile
{
    QTemporaryDir home; // made private to the user, as a runtime folder must be
    ProgramProfile()
    {
        QDir(home.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile asound(home.filePath(QStringLiteral(".asoundrc")));
        if (asound.open(QIODevice::WriteOnly))
            asound.write("pcm.!default { type null }\n");
        const QByteArray closed = "\"http://127.0.0.1:9\"";
        writeStationFile("{\"siteOrigin\": " + closed + ", \"coverServiceOrigin\": " + closed +
                         ", \"musicBrainzOrigin\": " + closed + ", \"coverArtArchiveOrigin\": " + closed +
                         ", \"streamOrigins\": [" + closed + ", " + closed + ", " + closed + "]}\n");
    }
    QString dataHome() const { return home.filePath(QStringLiteral("data")); }
    QString configHome() const { return home.filePath(QStringLiteral("config")); }
    QString runtimeDirectory() const { return home.filePath(QStringLiteral("run")); }
    QString logPath() const { return dataHome() + QStringLiteral("/orvo/rozedoz/logs/orvo_rozedoz.log"); }
    QString historyPath() const { return dataHome() + QStringLiteral("/orvo/rozedoz/orvo_rozedoz/history.db"); }
    QString settingsPath() const { return configHome() + QStringLiteral("/orvo/rozedoz.conf"); }
    QString stationPath() const { return configHome() + QStringLiteral("/orvo/station.json"); }

    // The profile's station file becomes a copy of `stationFile` (a local station's).
    bool useStation(const QString &stationFile) const
    {
        QFile file(stationFile);
        return file.open(QIODevice::ReadOnly) && writeStationFile(file.readAll());
    }
    bool writeStationFile(const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(stationPath()).path());
        QFile file(stationPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    QProcessEnvironment environment(bool quitAfterFirstFrame) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("GIT_COMMIT"));
        if (quitAfterFirstFrame)
            env.insert(QStringLiteral("ORVO_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        return env;
    }

    // The log's messages without their time stamps.
    QStringList messages() const
    {
        QStringList result;
        for (const QString &entry : readLogEntries(logPath()))
            result.append(entry.mid(entry.indexOf(QStringLiteral("] ")) + 2));
        return result;
    }

    // How many messages begin with `prefix`.
    qsizetype count(const QString &prefix) const
    {
        const QStringList all = messages();
        return std::count_if(all.begin(), all.end(), [&](const QString &m) { return m.startsWith(prefix); });
    }
};

// The built program in a profile, started at once with `arguments` in the profile's environment
// (or the one given). It never outlives the test: still running at the end, it gets SIGTERM, and
// SIGKILL when it has not quit after 30 s.
class Program
{
public:
    explicit Program(const ProgramProfile &profile, const QStringList &arguments = {},
                     const std::optional<QProcessEnvironment> &environment = std::nullopt)
        : _profile(profile), _logLinesBefore(profile.messages().size())
    {
        _process.setProcessEnvironment(environment.value_or(profile.environment(false)));
        _process.start(QStringLiteral(ORVO_PROGRAM), arguments);
        _started = _process.waitForStarted(30000);
        _clock.start();
    }
    ~Program()
    {
        if (running() && !quit()) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return _started; }
    bool running() const { return _process.state() != QProcess::NotRunning; }
    qint64 elapsedMs() const { return _clock.elapsed(); }

    // Waits for the program to end by itself; false (and killed) when it has not within `timeoutMs`.
    bool finish(int timeoutMs = 60000)
    {
        if (!running() || _process.waitForFinished(timeoutMs))
            return true;
        _process.kill();
        _process.waitForFinished();
        return false;
    }
    // Ends it the ordinary way (SIGTERM); true when it quit with exit code 0 within `timeoutMs`.
    bool quit(int timeoutMs = 30000)
    {
        signal(SIGTERM);
        return waitForEnd(timeoutMs) && endedCleanly();
    }
    // Only to the program while it runs: its id is not yet free for another process.
    void signal(int number)
    {
        if (running())
            ::kill(pid_t(_process.processId()), number);
    }
    bool waitForEnd(int timeoutMs = 30000) { return !running() || _process.waitForFinished(timeoutMs); }

    // Ended by itself with an exit code, not by a signal.
    bool exited() const { return !running() && _process.exitStatus() == QProcess::NormalExit; }
    bool endedCleanly() const { return exited() && _process.exitCode() == 0; }
    bool killed() const { return _process.exitStatus() == QProcess::CrashExit && _process.exitCode() == SIGKILL; }
    int exitCode() const { return _process.exitCode(); }
    // How the program ended, for failure messages.
    QString ending() const
    {
        return _process.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("signal %1").arg(_process.exitCode())
                   : QStringLiteral("exit code %1").arg(_process.exitCode());
    }
    // What it wrote so far on standard output and standard error.
    QByteArray output() { return _output += _process.readAllStandardOutput(); }
    QByteArray console() { return _console += _process.readAllStandardError(); }

    // This run's log messages that begin with `prefix`.
    QStringList logged(const QString &prefix) const
    {
        QStringList matching;
        const QStringList all = _profile.messages().mid(_logLinesBefore);
        for (const QString &message : all) {
            if (message.startsWith(prefix))
                matching.append(message);
        }
        return matching;
    }
    // Until `times` messages begin with `prefix`; false when the time is up or the program ended.
    bool waitForLog(const QString &prefix, int timeoutMs, int times = 1)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (logged(prefix).size() < times) {
            if (deadline.hasExpired() || !running())
                return false;
            QTest::qWait(20);
        }
        return true;
    }
    // Until `elapsedMs` after the start, or the program's end.
    void waitUntil(qint64 elapsedMs)
    {
        while (_clock.elapsed() < elapsedMs && running())
            QTest::qWait(int(std::min<qint64>(20, elapsedMs - _clock.elapsed() + 1)));
    }

private:
    const ProgramProfile &_profile;
    QProcess _process;
    QElapsedTimer _clock;
    qsizetype _logLinesBefore = 0;
    bool _started = false;
    QByteArray _output;
    QByteArray _console;
};

} // namespace orvo::testing
