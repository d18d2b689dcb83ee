// The built program through a sleep and a wake as logind announces them (python-dbusmock on the
// test's private bus, in the system bus's place), playing the local station into a private
// PulseAudio server's null sink, whose monitor is recorded: the sound stops at the sleep and comes
// back after the wake through a new connection, at live or, when the listener chose it with a disk
// buffer, from where sleep cut in. The wake-to-sound time is printed, not asserted.
#include "audio/private_sound_server.h"
#include "desktop/dbus_stand_in.h"
#include "local_station.h"
#include "program_profile.h"
#include "test_support.h"

#include <QDateTime>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
using testing::PrivateSoundServer;
using testing::Program;
using testing::ProgramProfile;
using testing::SinkRecording;
using testing::StandIn;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The wall-clock times of the log entries whose message begins with `prefix`, from `sinceMs` on.
QList<qint64> loggedAt(const ProgramProfile &profile, const QString &prefix, qint64 sinceMs)
{
    QList<qint64> times;
    for (const QString &entry : testing::readLogEntries(profile.logPath())) {
        if (!entry.mid(entry.indexOf(u"] "_s) + 2).startsWith(prefix))
            continue;
        const QDateTime at = QDateTime::fromString(entry.mid(1, 23), Qt::ISODateWithMs);
        if (at.isValid() && at.toMSecsSinceEpoch() >= sinceMs)
            times.append(at.toMSecsSinceEpoch());
    }
    return times;
}

bool emitPrepareForSleep(const StandIn &logind, bool sleeping)
{
    return logind.mock(u"EmitSignal"_s, {u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s,
                                         u"b"_s, QVariantList{sleeping}});
}
} // namespace

class TestProgramSleepWake : public QObject
{
    Q_OBJECT
    std::unique_ptr<testing::LocalStation> _station;

private slots:
    void initTestCase()
    {
        for (const char *tool : {"pulseaudio", "parec", "pacat"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(u"needs %1"_s.arg(QString::fromLatin1(tool))));
        }
        // The test's own session bus stands in for the system bus, for the program too.
        const QByteArray privateBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (privateBus.isEmpty() || !QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private bus (run under dbus-run-session)");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", privateBus);
        _station = std::make_unique<testing::LocalStation>();
        QVERIFY2(_station->isReady(), "the local station did not start");
    }

    void cleanupTestCase() { _station.reset(); }

    void soundStopsAtTheSleepAndComesBackAfterTheWake_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("live by default") << false;
        QTest::newRow("go on after sleep") << true;
    }

    void soundStopsAtTheSleepAndComesBackAfterTheWake()
    {
        QFETCH(bool, goOn);
        PrivateSoundServer server;
        QVERIFY2(server.isReady(), "the sound server did not start");
        SinkRecording recording(u"null"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(recording.isRecording(),
                                  "nothing arrives from the sink's monitor", 20000);
        StandIn logind(u"logind"_s, u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s);
        QVERIFY2(logind.isReady(), "the logind stand-in did not start");

        ProgramProfile profile;
        QVERIFY(profile.useStation(_station->stationFile()));
        {
            QSettings settings(profile.settingsPath(), QSettings::IniFormat);
            settings.setValue(u"autoPlayOnLaunch"_s, true);
            if (goOn) {
                settings.setValue(u"keepBehindLiveMinutes"_s, 30);
                settings.setValue(u"goOnAfterSleep"_s, true);
            }
        }
        const qint64 startedAt = now();
        Program program(profile);
        QVERIFY(program.started());
        // Said once the program listens to the bus: the stand-in plays logind only.
        QVERIFY(program.waitForLog(u"[desktop] no NetworkManager on the system bus"_s, 60000));
        QTRY_VERIFY2_WITH_TIMEOUT(recording.soundAfter(startedAt).has_value(),
                                  "the station is not heard", 60000);
        if (goOn) {
            // A pause of a few seconds from outside: the listener plays on behind live.
            auto toggle = [&profile] {
                Program command(profile, {u"--toggle-playback"_s});
                return command.started() && command.finish(30000) && command.endedCleanly();
            };
            QVERIFY(toggle());
            QVERIFY(program.waitForLog(u"[player] pause keeps recording at="_s, 20000));
            QTest::qWait(4000);
            const qint64 playAt = now();
            QVERIFY(toggle());
            QVERIFY(program.waitForLog(u"[player] resume recording at="_s, 20000));
            QTRY_VERIFY2_WITH_TIMEOUT(recording.soundAfter(playAt).has_value(),
                                      "no sound behind live", 60000);
        }

        const qint64 sleptAt = now();
        QVERIFY(emitPrepareForSleep(logind, true));
        QVERIFY(program.waitForLog(u"[player] going to sleep at "_s, 20000));
        QVERIFY(program.logged(u"[player] going to sleep at "_s)
                    .constFirst()
                    .endsWith(u"playing=true"_s));
        QTRY_VERIFY2_WITH_TIMEOUT(recording.quietFor(1500), "the sound goes on after the sleep",
                                  20000);

        const qint64 wokeAt = now();
        QVERIFY(emitPrepareForSleep(logind, false));
        QVERIFY(program.waitForLog(u"[player] woke up at "_s, 20000));
        QTRY_VERIFY2_WITH_TIMEOUT(recording.soundAfter(wokeAt).has_value(),
                                  "no sound after the wake", 60000);
        const qint64 heardAt = *recording.soundAfter(wokeAt);

        // The timeline: the wake, one new connection, then the sound: from that connection at
        // live, or from the held audio, the new connection recording on behind it.
        const QList<qint64> woke = loggedAt(profile, u"[player] woke up at "_s, sleptAt);
        QCOMPARE(woke.size(), 1);
        const QList<qint64> connects =
            loggedAt(profile, u"[player] connect generation="_s, woke.first());
        const QList<qint64> recordsOn =
            loggedAt(profile, u"[player] paused: recording goes on from endpoint="_s, woke.first());
        if (goOn) {
            QCOMPARE(connects.size(), 0);
            QCOMPARE(recordsOn.size(), 1);
            QCOMPARE(loggedAt(profile, u"[player] after the wake, going on from the pause at="_s,
                              woke.first())
                         .size(),
                     1);
            QVERIFY(recordsOn.first() <= heardAt);
            // Past the held audio, the new connection's follows in the same play.
            QVERIFY(program.waitForLog(u"[player] segment crossed into "_s, 60000));
        } else {
            QCOMPARE(connects.size(), 1);
            QCOMPARE(recordsOn.size(), 0);
            QVERIFY(connects.first() <= heardAt);
        }
        QVERIFY(program.logged(u"[player] failover"_s).isEmpty());
        qInfo().noquote()
            << u"wake to sound: %1 ms from the wake's signal, %2 ms from the log's wake line"_s
                   .arg(heardAt - wokeAt)
                   .arg(heardAt - woke.first());
        QVERIFY(program.quit());
    }
};

QTEST_MAIN(TestProgramSleepWake)
#include "tst_program_sleep_wake.moc"
