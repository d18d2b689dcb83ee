// Sleep, wake and network changes as logind and NetworkManager announce them, played by the
// python-dbusmock stand-ins on a private bus that takes the system bus's place, against the
// local station.
#include "base/error_hooks.h"
#include "desktop/dbus_stand_in.h"
#include "desktop/system_events.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Upper bound, in milliseconds, that each test gives playback to reach the playing state after
// play(), a wake or a reconnection.
constexpr int playingTimeoutMs = 30000;

using testing::StandIn;

// An address with nothing behind it.
const QByteArray noBus = "unix:path=/nonexistent/orvo-no-system-bus";
} // namespace

// Each test builds its own model and SystemEvents, drives the model's playback with it, starts it,
// then checks the outcome through playback status and timestamped log entries; init clears the
// shared log and restores the system bus address so nothing from one test leaks into the next.
class TestSystemEvents : public QObject
{
    Q_OBJECT
    std::unique_ptr<testing::LocalStation> _station;
    // Timestamped log lines; connectsSince and every timing check below read their entries from
    // it, so it is created before the station or any model logs anything.
    std::unique_ptr<testing::LogCapture> _log;
    QTemporaryDir _dir;
    // Counter that gives every model a settings file of its own, so models from earlier tests
    // never share settings.
    int _files = 0;
    // The session bus address saved in initTestCase; init puts it back as the system bus address
    // because the "no bus" data row overwrites it with noBus.
    QByteArray _privateBus;

    // Builds a model on the null audio output against the local station's catalogue with offline
    // metadata; adjust runs last, so it can override any of those fields, as the connectivity test
    // does with the catalogue. Returns null when initialization does not complete, which every
    // caller checks with QVERIFY.
    std::unique_ptr<PlayerModel> startModel(std::function<void(PlayerModel::Config &)> adjust = {})
    {
        PlayerModel::Config config;
        config.settingsFile = _dir.filePath(u"s%1.conf"_s.arg(++_files));
        config.audio.nullAudioOutput = true;
        config.catalogue = _station->catalogue();
        config.metadata = testing::offlineMetadata();
        if (adjust)
            adjust(config);
        auto model = std::make_unique<PlayerModel>(config);
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        return model;
    }

    // Counts connect entries logged at or after atMs, a time read from the same log before the
    // event under test; with connects logged at 100, 900 and 1200 ms and atMs 900, the result is
    // 2.
    int connectsSince(qint64 atMs)
    {
        int count = 0;
        for (const testing::LogCapture::Entry &line : _log->entriesWith(u"[player] connect generation="_s))
            count += line.atMs >= atMs ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        _log = std::make_unique<testing::LogCapture>(false);
        // The test's own session bus stands in for the system bus.
        _privateBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Without a connected session bus there is no private bus to stand in for the system one,
        // so the whole test case is skipped rather than touching the real system bus.
        if (_privateBus.isEmpty() || !QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private bus (run under dbus-run-session)");
        // Set before the station or any model starts, so every system bus connection this process
        // makes goes to the private bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", _privateBus);
        _station = std::make_unique<testing::LocalStation>();
        QVERIFY2(_station->isReady(), "the local station did not start");
    }

    void cleanupTestCase()
    {
        _station.reset();
        _log.reset();
    }

    void init()
    {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", _privateBus);
        // Clearing here makes entriesWith and the counts below see only this test's lines.
        _log->clear();
    }

    // What is missing is said once, and the player plays all the same.
    void withoutBusOrServicesLogsOnceAndPlays_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QStringList>("said");
        // Only the prefix is matched, so whatever follows the parenthesis does not affect the
        // check.
        QTest::newRow("no bus") << noBus << QStringList{u"[desktop] no system bus ("_s};
        QTest::newRow("no logind, no NetworkManager")
            << QByteArray() << QStringList{u"[desktop] no logind on the system bus"_s,
                                           u"[desktop] no NetworkManager on the system bus"_s};
    }

    void withoutBusOrServicesLogsOnceAndPlays()
    {
        QFETCH(QByteArray, address);
        QFETCH(QStringList, said);
        // Set before startModel and start(), so SystemEvents tries the unreachable address.
        if (!address.isEmpty())
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        auto model = startModel();
        QVERIFY(model);
        SystemEvents events;
        events.drive(model->playback());
        events.start();
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        for (const QString &line : said) {
            QTRY_VERIFY(!_log->entriesWith(line).isEmpty());
            QCOMPARE(_log->entriesWith(line).size(), 1);
        }
        // Counting every "[desktop] no " line shows nothing beyond the expected messages was
        // logged.
        QCOMPARE(_log->entriesWith(u"[desktop] no "_s).size(), said.size());
        QVERIFY(!events.holdsSleepLock());
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // Sleep while playing: the sound stops before the lock is let go, and nothing of the old
    // stream is kept; the wake reconnects and polls at once, and the station plays again.
    void sleepAndWakeWhilePlaying()
    {
        StandIn logind(u"logind"_s, u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s);
        QVERIFY2(logind.isReady(), "the logind stand-in did not start");
        auto model = startModel([](PlayerModel::Config &c) {
            c.metadataPollMs = 600000; // a poll soon after the wake comes from the wake alone
        });
        QVERIFY(model);
        SystemEvents events;
        events.drive(model->playback());
        events.start();
        QTRY_VERIFY(events.holdsSleepLock());
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        // Waiting for buffered bytes ensures there is stream data for the sleep to discard, which
        // gives the null audioSource check after the sleep its meaning.
        QTRY_VERIFY(model->playback()->audioSource() && model->playback()->audioSource()->bufferedBytes() > 0);

        // PrepareForSleep(true) as logind sends it before suspending; the arguments are interface,
        // signal name, signature "b" and the boolean.
        QVERIFY(logind.mock(u"EmitSignal"_s, {u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, u"b"_s,
                                              QVariantList{true}}));
        QTRY_COMPARE(model->playback()->status(), PlaybackStatus::idle);
        QVERIFY(!model->playback()->audioSource());
        QCOMPARE(model->player()->state().processing, ProcessingState::idle);
        QTRY_VERIFY(!events.holdsSleepLock());
        QVERIFY(!_log->entriesWith(u"[player] going to sleep at "_s).isEmpty());
        // The sleep entry must end with playing=true, matching that playback was on when the
        // signal came.
        QVERIFY(_log->entriesWith(u"[player] going to sleep at "_s).constFirst().text.endsWith(u"playing=true"_s));

        // Read before the wake signal is sent, so every wake-time check compares against a moment
        // the wake cannot precede.
        const qint64 wokeAt = _log->elapsedMs();
        QVERIFY(logind.mock(u"EmitSignal"_s, {u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, u"b"_s,
                                              QVariantList{false}}));
        QTRY_VERIFY(!_log->entriesWith(u"[player] woke up at "_s).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        // The timeline: the wake, then at once a connection and a now-playing poll.
        const testing::LogCapture::Entry woke = _log->entriesWith(u"[player] woke up at "_s).constFirst();
        const QList<testing::LogCapture::Entry> connects = _log->entriesWith(u"[player] connect generation="_s);
        const QList<testing::LogCapture::Entry> polls = _log->entriesWith(u"[metadata] polling restarted at the wake"_s);
        QVERIFY(!connects.isEmpty() && !polls.isEmpty());
        QVERIFY(woke.atMs >= wokeAt);
        // Both the reconnection and the poll must follow the wake within 5 s; with metadataPollMs
        // at ten minutes, a poll that soon can only come from the wake.
        QVERIFY(connects.constLast().atMs >= woke.atMs && connects.constLast().atMs - woke.atMs < 5000);
        QVERIFY(polls.constFirst().atMs >= woke.atMs && polls.constFirst().atMs - woke.atMs < 5000);
        // Exactly one connection since the wake: the wake does not set off a second reconnection
        // on top of the first.
        QCOMPARE(connectsSince(wokeAt), 1);
        // A new lock for the next sleep.
        QTRY_VERIFY(events.holdsSleepLock());
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // A new primary connection reconnects a stream that has gone quiet, and leaves one that
    // flows alone.
    void primaryConnectionChange_data()
    {
        QTest::addColumn<bool>("heldSilent");
        QTest::newRow("held silent") << true;
        QTest::newRow("flowing") << false;
    }

    void primaryConnectionChange()
    {
        QFETCH(bool, heldSilent);
        StandIn network(u"networkmanager"_s, u"org.freedesktop.NetworkManager"_s,
                         u"/org/freedesktop/NetworkManager"_s);
        QVERIFY2(network.isReady(), "the NetworkManager stand-in did not start");
        // The stand-in has no primary connection of its own.
        const auto path = [](const QString &p) { return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(p)))); };
        QVERIFY(network.mock(u"AddProperty"_s, {u"org.freedesktop.NetworkManager"_s, u"PrimaryConnection"_s,
                                                path(u"/org/freedesktop/NetworkManager/ActiveConnection/1"_s)}));
        auto model = startModel([](PlayerModel::Config &c) {
            // Only the network change may end the silence: no stall rule, no endpoint ahead.
            c.silentUpstreamMs = 600000;
            c.slowUpstreamSeconds = 600;
            c.source.quietMs = 600000;
            // Each failover waits a minute, far longer than the test runs, so a connection seen
            // after changedAt cannot come from the failover.
            c.failoverWaitsMs = {60000, 60000, 60000, 60000};
        });
        QVERIFY(model);
        SystemEvents events;
        events.drive(model->playback());
        events.start();
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        const QString endpoint = model->playback()->currentEndpoint().id();
        const QString streamPath = model->playback()->currentEndpoint().url().path();
        if (heldSilent) {
            // The station's stall fault on this stream's path stops bytes on the connection
            // already open.
            QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=stall&seconds=0"_s.arg(streamPath)));
            // Waits until more than 1.5 s have passed without a byte, so the stream is quiet
            // before the network changes.
            QTRY_VERIFY_WITH_TIMEOUT(model->playback()->audioSource()->msSinceLastByte() > 1500, 20000);
            // The held connection stays silent; a new one is served.
            QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(streamPath)));
        }
        // Read before the property is set, so connectsSince counts only connections the change
        // could have caused.
        const qint64 changedAt = _log->elapsedMs();
        QDBusMessage set = QDBusMessage::createMethodCall(
            u"org.freedesktop.NetworkManager"_s, u"/org/freedesktop/NetworkManager"_s,
            u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
        set.setArguments({u"org.freedesktop.NetworkManager"_s, u"PrimaryConnection"_s,
                          path(u"/org/freedesktop/NetworkManager/ActiveConnection/2"_s)});
        QCOMPARE(StandIn::bus().call(set, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(!_log->entriesWith(u"[player] the primary network connection changed"_s).isEmpty());
        if (heldSilent) {
            QTRY_COMPARE(connectsSince(changedAt), 1);
            QVERIFY(!_log->entriesWith(u"[player] network changed: reconnecting at once to endpoint="_s + endpoint).isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
            // Under 1.5 s since the last byte shows the new connection delivers, unlike the
            // stalled one.
            QVERIFY(model->playback()->audioSource()->msSinceLastByte() < 1500);
            QVERIFY(_log->entriesWith(u"[player] failover after error"_s).isEmpty());
        } else {
            QTest::qWait(1500); // time enough for a reconnection that must not come
            QCOMPARE(connectsSince(changedAt), 0);
            QCOMPARE(model->playback()->status(), PlaybackStatus::playing);
        }
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // Without connectivity the failover waits for it instead of cycling; its return ends the
    // wait at once.
    void noConnectivityMakesTheFailoverWait()
    {
        StandIn network(u"networkmanager"_s, u"org.freedesktop.NetworkManager"_s,
                         u"/org/freedesktop/NetworkManager"_s);
        QVERIFY2(network.isReady(), "the NetworkManager stand-in did not start");
        QVERIFY(network.mock(u"SetConnectivity"_s, {1u})); // none
        // Every endpoint of the catalogue points at port 9 on loopback, so each connect attempt
        // fails and the failover path is exercised.
        const QString closed = u"http://127.0.0.1:9"_s;
        auto model = startModel([closed](PlayerModel::Config &c) {
            c.catalogue = radioOrvoEndpoints(StreamOrigins(closed, closed, closed));
            // 100 ms failover waits: without the connectivity rule, the two seconds waited below
            // would bring about twenty connect attempts.
            c.failoverWaitsMs = {100, 100, 100, 100};
        });
        QVERIFY(model);
        SystemEvents events;
        events.drive(model->playback());
        events.start();
        // SystemEvents must have read the missing connectivity before play(), so the first failure
        // already meets the no-network state.
        QTRY_VERIFY(!_log->entriesWith(u"[player] no network connectivity"_s).isEmpty());
        catchUncaught(model->play(), this);
        QTRY_VERIFY(!_log->entriesWith(u"[player] no connectivity: waiting for the network, at most 60.0 s"_s).isEmpty());
        QTest::qWait(2000); // twenty failovers' worth of the ordinary waits
        // A single connect is the first attempt; after it the failover holds instead of cycling.
        QCOMPARE(_log->entriesWith(u"[player] connect generation="_s).size(), 1);
        QCOMPARE(model->playback()->status(), PlaybackStatus::reconnecting);

        const qint64 backAt = _log->elapsedMs();
        QVERIFY(network.mock(u"SetConnectivity"_s, {4u})); // full
        QTRY_VERIFY(!_log->entriesWith(u"[player] connectivity back: reconnecting at once"_s).isEmpty());
        QTRY_VERIFY(connectsSince(backAt) >= 1);
        // Connected again, the refused endpoints cycle at the ordinary pace.
        QTRY_VERIFY_WITH_TIMEOUT(connectsSince(backAt) >= 4, 10000);
        QVERIFY(testing::awaitFuture(model->pause()));
    }
};

// QTEST_MAIN creates the application object and runs the private slots in declaration order,
// calling init before each test.
QTEST_MAIN(TestSystemEvents)
#include "tst_system_events.moc"
