// One player per profile: the built program started again hands over to the running one through
// its command channel, --toggle-playback drives it from outside, and a channel left behind or
// gone silent does not keep the program from starting.
#include "base/version_label.h"
#include "local_station.h"
#include "program_profile.h"
#include "test_support.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <array>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orvo;
using testing::Program;
using testing::ProgramProfile;

namespace {
const QString listeningPrefix = u"[desktop] command channel listening on "_s;

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end (a minute at most).
Run run(const ProgramProfile &profile, const QProcessEnvironment &env, const QStringList &arguments = {})
{
    Program program(profile, arguments, env);
    Run result;
    result.finished = program.finish() && program.exited();
    result.exitCode = program.exitCode();
    result.out = program.output();
    result.err = program.console();
    return result;
}

// The socket the profile's player listened on, from its log; empty when it did not.
QString channelPath(const ProgramProfile &profile)
{
    const QStringList all = profile.messages();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->startsWith(listeningPrefix))
            return it->mid(listeningPrefix.size());
    }
    return {};
}

// A socket file as a crashed run leaves it: bound, never listened on, never removed.
bool leaveStaleSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}
} // namespace

class TestOneInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartHandsOverAndToggleDrivesThePlayer()
    {
        testing::LocalStation station;
        QVERIFY2(station.isReady(), "the local station did not start");
        ProgramProfile profile;
        QVERIFY(profile.useStation(station.stationFile()));
        Program first(profile);
        QTRY_VERIFY_WITH_TIMEOUT(!channelPath(profile).isEmpty(), 60000);
        // In the profile's private runtime folder, not a name shared by every user.
        QCOMPARE(QFileInfo(channelPath(profile)).path(), profile.runtimeDirectory());

        // Named on its command line too, the station file does not keep a second start from
        // handing over; it says that the running player keeps its own.
        const Run second = run(profile, profile.environment(false), {u"--station"_s, station.stationFile()});
        QVERIFY2(second.finished && second.exitCode == 0, second.err.constData());
        QVERIFY(!second.out.contains("first frame"));
        QVERIFY2(second.err.contains("already running") && second.err.contains("It plays the station it was started with"),
                 second.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(profile.count(u"[desktop] command channel: showing the window"_s), 1, 30000);
        // The second start opened neither the log nor the history database.
        QCOMPARE(profile.count(u"[logger] writing to"_s), 1);
        QCOMPARE(profile.count(u"[history] database path"_s), 1);

        const Run play = run(profile, profile.environment(false), {u"--toggle-playback"_s});
        QVERIFY2(play.finished && play.exitCode == 0, play.err.constData());
        QCOMPARE(play.out, QByteArray("{\"result\":null}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(profile.count(u"[player] state playing=true processing=ready"_s) > 0, 60000);

        const Run pause = run(profile, profile.environment(false), {u"--toggle-playback"_s});
        QVERIFY2(pause.finished && pause.exitCode == 0, pause.err.constData());
        QCOMPARE(pause.out, QByteArray("{\"result\":null}\n"));
        // Answered once paused: by then the player has stopped.
        const QStringList states = profile.messages().filter(QRegularExpression(u"^\\[player\\] state "_s));
        QVERIFY(!states.isEmpty());
        QVERIFY2(states.last().startsWith(u"[player] state playing=false processing=idle"_s), qPrintable(states.last()));

        QVERIFY(first.quit());
        QCOMPARE(profile.count(u"[logger] writing to"_s), 1);
        const Run none = run(profile, profile.environment(false), {u"--toggle-playback"_s});
        QVERIFY(none.finished);
        QCOMPARE(none.exitCode, 1);
        QVERIFY(none.out.isEmpty());
        QVERIFY2(none.err.contains("ORVO Rozedoz is not running"), none.err.constData());
    }

    // Two starts a moment apart, as from a double-click: whichever takes the start lock first
    // becomes the player; the other finds no channel yet (no window so far), waits for it to come
    // up, and hands over.
    void twoStartsAtOnceMakeOnePlayer()
    {
        ProgramProfile profile;
        std::array<std::unique_ptr<Program>, 2> starts;
        for (std::unique_ptr<Program> &start : starts)
            start = std::make_unique<Program>(profile);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(starts.begin(), starts.end(),
                                             [](const std::unique_ptr<Program> &p) { return !p->running(); }),
                                 60000);
        const bool firstEnded = !starts[0]->running();
        Program &handedOver = *starts[firstEnded ? 0 : 1];
        Program &player = *starts[firstEnded ? 1 : 0];
        const QByteArray err = handedOver.console();
        QVERIFY2(handedOver.endedCleanly(), err.constData());
        QVERIFY2(err.contains("already running"), err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(profile.count(u"[desktop] command channel: showing the window"_s), 1, 30000);
        QCOMPARE(profile.count(u"[logger] writing to"_s), 1);
        QCOMPARE(profile.count(listeningPrefix), 1);
        QVERIFY(player.running());
        QVERIFY(player.quit());
        QVERIFY(!QFileInfo::exists(channelPath(profile) + u".lock"_s)); // a clean quit lets go
    }

    void anotherProfileRunsAPlayerOfItsOwn()
    {
        ProgramProfile one;
        ProgramProfile other;
        Program first(one);
        QTRY_VERIFY_WITH_TIMEOUT(!channelPath(one).isEmpty(), 60000);
        const Run second = run(other, other.environment(true));
        QVERIFY2(second.finished && second.exitCode == 0, second.err.constData());
        QVERIFY(second.out.contains("first frame"));
        QCOMPARE(one.count(u"[desktop] command channel: showing the window"_s), 0);
        QVERIFY(!channelPath(other).isEmpty());
        QVERIFY(channelPath(other) != channelPath(one));
    }

    void leftOverOrSilentChannelStillStarts()
    {
        ProgramProfile profile;
        QVERIFY(run(profile, profile.environment(true)).out.contains("first frame"));
        const QString path = channelPath(profile);
        QVERIFY(!path.isEmpty());
        QVERIFY(!QFileInfo::exists(path)); // a clean quit removes it

        // A crashed run's socket file: nobody answers, so there is nothing to toggle, and the
        // next start replaces it.
        QVERIFY(leaveStaleSocket(path));
        const Run toggle = run(profile, profile.environment(false), {u"--toggle-playback"_s});
        QCOMPARE(toggle.exitCode, 1);
        QVERIFY2(toggle.err.contains("ORVO Rozedoz is not running"), toggle.err.constData());
        const Run afterCrash = run(profile, profile.environment(true));
        QVERIFY2(afterCrash.finished && afterCrash.exitCode == 0, afterCrash.err.constData());
        QVERIFY(afterCrash.out.contains("first frame"));
        QCOMPARE(profile.count(listeningPrefix), 2);

        // A program that takes the connection and never answers: this start waits a while, then
        // runs on its own.
        QLocalServer silent;
        QLocalServer::removeServer(path);
        QVERIFY(silent.listen(path));
        const Run besideSilent = run(profile, profile.environment(true));
        QVERIFY2(besideSilent.finished && besideSilent.exitCode == 0, besideSilent.err.constData());
        QVERIFY(besideSilent.out.contains("first frame"));
        QCOMPARE(profile.count(u"[startup] starting anyway: a program holds the command channel "_s + path +
                               u" but did not answer"_s),
                 1);
        QCOMPARE(profile.count(u"[desktop] command channel unavailable: another program answers on "_s + path), 1);
    }

    // Asking for help or the version, and a mistake, are answered without a display.
    void commandLineWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray version =
            "ORVO Rozedoz " + buildVersionLabel().value_or(u"(version unknown)"_s).toUtf8() + '\n';
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << QByteArray("--toggle-playback") << QByteArray();
        QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << QByteArray("Usage: ") << QByteArray();
        QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << version << QByteArray();
        QTest::newRow("-v") << QStringList{u"-v"_s} << 0 << version << QByteArray();
        QTest::newRow("toolkit option kept") << QStringList{u"-platform"_s, u"offscreen"_s, u"--version"_s} << 0
                                             << version << QByteArray();
        QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << 1 << QByteArray()
                                        << QByteArray("Unknown option 'bogus'");
        QTest::newRow("stray argument") << QStringList{u"radio"_s} << 1 << QByteArray()
                                        << QByteArray("Unexpected argument 'radio'");
        QTest::newRow("help names the station file") << QStringList{u"--help"_s} << 0 << QByteArray("--station <FILE>")
                                                     << QByteArray();
        QTest::newRow("station without its file") << QStringList{u"--station"_s} << 1 << QByteArray()
                                                  << QByteArray("Missing value after '--station'");
    }

    void commandLineWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        ProgramProfile profile;
        QProcessEnvironment env = profile.environment(false);
        for (const QString &name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
            env.remove(name);
        const Run result = run(profile, env, arguments);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, exitCode);
        if (out.endsWith('\n'))
            QCOMPARE(result.out, out);
        else
            QVERIFY2(result.out.contains(out), result.out.constData());
        QVERIFY2(err.isEmpty() ? result.err.isEmpty() : result.err.contains(err), result.err.constData());
        QVERIFY(!QFileInfo::exists(profile.logPath())); // no player started
    }
};

QTEST_GUILESS_MAIN(TestOneInstance)
#include "tst_one_instance.moc"
