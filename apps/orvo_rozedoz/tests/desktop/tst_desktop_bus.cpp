// The player on a private session bus (the test runs under dbus-run-session): driven from
// outside as a desktop drives it, by playerctl and dbus-send as separate programs, while a
// second connection of the test watches the signals; and its track notifications, received by a
// small notification server on the same bus. The window is the program's own, offscreen, over
// a fake station on 127.0.0.1.
#include "desktop/media_controls.h"
#include "ui/window_fixture.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace orvo {
struct PlayerModelTestAccess
{
    static QFuture<void> refresh(PlayerModel &model) { return model._track->_refreshMetadata(u"manual"_s); }
};
} // namespace orvo

namespace {
const QString mprisName = u"org.mpris.MediaPlayer2.orvo_rozedoz"_s;
const QString mprisPath = u"/org/mpris/MediaPlayer2"_s;
const QString noTrack = u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s;
const QColor coverBlue(20, 40, 220);
// Generous: the bus, the fake station and the window share a loaded machine.
constexpr int busWaitMs = 20000;

// A program run to its end while the event loop turns, so the player can answer it.
struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    QProcess process;
    process.start(program, arguments);
    run.finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return run;
}

// playerctl addressed to this player only; its standard output, or a text naming the failure.
QString playerctl(const QStringList &arguments)
{
    const ToolRun run = runTool(u"playerctl"_s, QStringList{u"--player=orvo_rozedoz"_s} + arguments);
    if (!run.finished || run.exitCode != 0)
        return u"<playerctl %1 failed: %2>"_s.arg(arguments.join(u' ')).arg(run.exitCode);
    return run.out;
}

// `playerctl metadata` as a map: each line is the player, the key and the value (a track id in
// quotes).
QMap<QString, QString> playerctlMetadata()
{
    QMap<QString, QString> values;
    for (const QString &line : playerctl({u"metadata"_s}).split(u'\n')) {
        const QStringList parts = line.simplified().split(u' ');
        if (parts.size() < 2)
            continue;
        QString value = parts.mid(2).join(u' ');
        if (parts.at(1) == u"mpris:trackid"_s && value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
            value = value.mid(1, value.size() - 2);
        values.insert(parts.at(1), value);
    }
    return values;
}

// A method of the player's root interface called by dbus-send, as another program would.
bool callRoot(const QString &method)
{
    const ToolRun run = runTool(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest="_s + mprisName,
                                                 mprisPath, u"org.mpris.MediaPlayer2."_s + method});
    return run.finished && run.exitCode == 0;
}

QByteArray coverPng()
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(coverBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The station reports `artist` and `title`; true once the model has taken the report.
bool report(testing::WindowFixture &ui, const QString &artist, const QString &title)
{
    ui.onAirArtist = artist;
    ui.onAirTitle = title;
    return testing::awaitFuture(PlayerModelTestAccess::refresh(ui.model()));
}

// Values inside a received variant map come as D-Bus arguments where they are containers.
QVariantMap toMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}
} // namespace

// A second connection to the bus: the player's signals as any client receives them, and
// property reads that cross the bus.
class BusObserver : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> changes; // the changed values of each PropertiesChanged, in order

    BusObserver() : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"observer"_s))
    {
        _bus.connect(QString(), mprisPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                     SLOT(_record(QString, QVariantMap, QStringList)));
        // The bus handles a connection's messages in order: once this answers, the match is in.
        _bus.interface()->isServiceRegistered(mprisName);
    }
    ~BusObserver() override { QDBusConnection::disconnectFromBus(u"observer"_s); }

    bool isConnected() const { return _bus.isConnected(); }

    // Every property of `interface`, read through the bus; empty on failure.
    QVariantMap getAll(const QString &interface)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(mprisName, mprisPath, u"org.freedesktop.DBus.Properties"_s,
                                                           u"GetAll"_s);
        call << interface;
        QDBusPendingCallWatcher watcher(_bus.asyncCall(call));
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, busWaitMs))
            return {};
        const QDBusPendingReply<QVariantMap> reply = watcher;
        return reply.isError() ? QVariantMap() : reply.value();
    }

    // The keys of the next PropertiesChanged after the `seen` first ones; waits for it.
    QStringList keysAfter(qsizetype seen)
    {
        if (!QTest::qWaitFor([&] { return changes.size() > seen; }, busWaitMs))
            return {u"<no signal>"_s};
        return changes.at(seen).keys();
    }

private slots:
    void _record(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
    {
        QVERIFY(invalidated.isEmpty());
        if (interface == u"org.mpris.MediaPlayer2.Player"_s)
            changes.append(changed);
    }

private:
    QDBusConnection _bus;
};

// A notification server that keeps what it is sent.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
        QImage image; // from the image-data hint
    };
    QList<Received> received;
    QStringList capabilities{u"body"_s, u"body-markup"_s};

    ~FakeNotificationServer() override { stop(); }

    bool start()
    {
        _bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"notification-server"_s);
        return _bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportAllSlots) &&
               _bus.registerService(u"org.freedesktop.Notifications"_s);
    }

    void stop()
    {
        if (!_bus.isConnected())
            return;
        _bus.unregisterService(u"org.freedesktop.Notifications"_s);
        _bus.unregisterObject(u"/org/freedesktop/Notifications"_s);
        QDBusConnection::disconnectFromBus(u"notification-server"_s);
        _bus = QDBusConnection(QString());
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int timeout)
    {
        Received notification{appName, replacesId, appIcon, summary, body, hints, timeout, {}};
        if (hints.contains(u"image-data"_s)) {
            const QDBusArgument argument = hints.value(u"image-data"_s).value<QDBusArgument>();
            int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
            bool alpha = false;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
            argument.endStructure();
            if (alpha && bits == 8 && channels == 4 && pixels.size() >= qsizetype(stride) * height) {
                notification.image = QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height,
                                            stride, QImage::Format_RGBA8888)
                                         .copy();
            }
        }
        received.append(notification);
        return replacesId != 0 ? replacesId : ++_lastId;
    }

    void CloseNotification(uint) {}

private:
    QDBusConnection _bus{QString()};
    uint _lastId = 40;
};

class TestDesktopBus : public QObject
{
    Q_OBJECT

    static bool onSessionBus() { return QDBusConnection::sessionBus().isConnected(); }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"playerctl"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"dbus-send"_s).isEmpty())
            QSKIP("needs playerctl and dbus-send");
    }

    // What the two interfaces say of the player, read through the bus.
    void describesItself()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        BusObserver observer;
        QVERIFY(observer.isConnected());

        const QVariantMap root = observer.getAll(u"org.mpris.MediaPlayer2"_s);
        const QVariantMap player = observer.getAll(u"org.mpris.MediaPlayer2.Player"_s);
        const struct
        {
            const QVariantMap &values;
            QString name;
            QVariant expected;
        } rows[] = {
            {root, u"Identity"_s, u"ORVO Rozedoz"_s},
            {root, u"DesktopEntry"_s, u"orvo-rozedoz"_s},
            {root, u"CanRaise"_s, true},
            {root, u"CanQuit"_s, true},
            {root, u"HasTrackList"_s, false},
            {root, u"SupportedUriSchemes"_s, QStringList()},
            {root, u"SupportedMimeTypes"_s, QStringList()},
            {player, u"PlaybackStatus"_s, u"Stopped"_s},
            {player, u"CanPlay"_s, true},
            {player, u"CanPause"_s, true},
            {player, u"CanControl"_s, true},
            {player, u"CanGoNext"_s, false},
            {player, u"CanGoPrevious"_s, false},
            {player, u"CanSeek"_s, false},
            {player, u"Rate"_s, 1.0},
            {player, u"Volume"_s, 0.7},
        };
        for (const auto &row : rows) {
            QVERIFY2(row.values.contains(row.name), qPrintable(row.name));
            QCOMPARE(row.values.value(row.name), row.expected);
        }
        const QVariantMap metadata = toMap(player.value(u"Metadata"_s));
        QVERIFY(metadata.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path().startsWith(u"/orvo/"_s));
        QCOMPARE(metadata.value(u"xesam:title"_s).toString(), u"Piosenka"_s);
        QCOMPARE(metadata.value(u"xesam:artist"_s).typeId(), QMetaType::QStringList);
        QCOMPARE(metadata.value(u"xesam:artist"_s).toStringList(), QStringList{u"Artysta"_s});
        QCOMPARE(ui.log().linesStartingWith(u"[desktop] media controls"_s),
                 QStringList{u"[desktop] media controls on the session bus as "_s + mprisName});
    }

    // Play-pause, play and stop from playerctl; the status as playerctl reads it; each change
    // announced once, with exactly the property that changed.
    void playPauseAndStatus()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        BusObserver observer;
        QCOMPARE(playerctl({u"status"_s}), u"Stopped"_s);

        // The fake stream never answers: the player stays connecting, which counts as playing.
        QVERIFY(playerctl({u"play-pause"_s}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ui.model().playback()->status(), PlaybackStatus::connecting, busWaitMs);
        QCOMPARE(observer.keysAfter(0), QStringList{u"PlaybackStatus"_s});
        QCOMPARE(observer.changes.at(0).value(u"PlaybackStatus"_s), u"Playing"_s);
        QCOMPARE(playerctl({u"status"_s}), u"Playing"_s);

        QVERIFY(playerctl({u"play-pause"_s}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ui.model().playback()->status(), PlaybackStatus::idle, busWaitMs);
        QCOMPARE(observer.keysAfter(1), QStringList{u"PlaybackStatus"_s});
        QCOMPARE(playerctl({u"status"_s}), u"Paused"_s);

        QVERIFY(playerctl({u"play"_s}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ui.model().playback()->status(), PlaybackStatus::connecting, busWaitMs);
        QCOMPARE(playerctl({u"status"_s}), u"Playing"_s);
        QVERIFY(playerctl({u"play"_s}).isEmpty()); // already playing: no new connection
        QVERIFY(playerctl({u"stop"_s}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ui.model().playback()->status(), PlaybackStatus::idle, busWaitMs);
        QCOMPARE(playerctl({u"status"_s}), u"Paused"_s);
        QCOMPARE(observer.keysAfter(3), QStringList{u"PlaybackStatus"_s});

        // A pause while connecting stays a pause: the attempt it cut short neither fails over
        // nor reconnects. The volume change is the next signal after the status.
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.5)));
        QCOMPARE(observer.keysAfter(4), QStringList{u"Volume"_s});
        QCOMPARE(ui.model().playback()->status(), PlaybackStatus::idle);
        QCOMPARE(ui.log().linesStartingWith(u"[player] connect generation="_s).size(), 2);
        QVERIFY(ui.log().linesStartingWith(u"[player] failover"_s).isEmpty());
    }

    // The metadata after each report, as playerctl prints it: an id per airing, the cover only
    // while it belongs to the track on air; a report that changes nothing announces nothing.
    void metadataFollowsTheAirings()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        BusObserver observer;
        const QString streamUrl = ui.model().playback()->currentEndpoint().url().toString();
        const QMap<QString, QString> first = playerctlMetadata();
        QCOMPARE(first.value(u"xesam:title"_s), u"Piosenka"_s);
        QCOMPARE(first.value(u"xesam:artist"_s), u"Artysta"_s);
        QCOMPARE(first.value(u"xesam:album"_s), u"Radio ORVO"_s);
        QCOMPARE(first.value(u"xesam:url"_s), streamUrl);
        QVERIFY(!first.contains(u"mpris:artUrl"_s));

        ui.serveCover(testing::TestHttpResponse::text(coverPng(), "image/png"));
        const struct
        {
            const char *artist;
            const char *title;
            const char *sameAiringAs; // the row whose track id it keeps; nullptr: a new one
            bool cover;
        } rows[] = {
            {"Zespół", "Druga", nullptr, true},
            {"", "", nullptr, false}, // nothing reported: no track
            {"zespół", "DRUGA", "Zespół", true}, // the same airing goes on after the gap
            {"Inny", "Trzecia", nullptr, false},
        };
        QMap<QString, QString> trackIds{{u"Artysta"_s, first.value(u"mpris:trackid"_s)}};
        for (const auto &row : rows) {
            const QString artist = QString::fromUtf8(row.artist);
            const qsizetype seen = observer.changes.size();
            if (!row.cover && !artist.isEmpty())
                ui.server().respond("/ws/2/release", testing::TestHttpResponse::json(R"({"releases":[]})"));
            QVERIFY(report(ui, artist, QString::fromUtf8(row.title)));
            QCOMPARE(observer.keysAfter(seen), QStringList{u"Metadata"_s});
            const QMap<QString, QString> metadata = playerctlMetadata();
            const QString trackId = metadata.value(u"mpris:trackid"_s);
            QCOMPARE(toMap(observer.changes.at(seen).value(u"Metadata"_s))
                         .value(u"mpris:trackid"_s)
                         .value<QDBusObjectPath>()
                         .path(),
                     trackId);
            if (artist.isEmpty()) {
                QCOMPARE(metadata.keys(), QStringList{u"mpris:trackid"_s});
                QCOMPARE(trackId, noTrack);
                continue;
            }
            QCOMPARE(metadata.value(u"xesam:title"_s), QString::fromUtf8(row.title));
            QCOMPARE(metadata.value(u"xesam:artist"_s), artist);
            QCOMPARE(metadata.value(u"xesam:album"_s), u"Radio ORVO"_s);
            QCOMPARE(metadata.value(u"xesam:url"_s), streamUrl);
            QCOMPARE(metadata.value(u"mpris:artUrl"_s),
                     row.cover ? ui.model().track()->coverArtUrl()->toString() : QString());
            if (row.sameAiringAs) {
                QCOMPARE(trackId, trackIds.value(QString::fromUtf8(row.sameAiringAs)));
            } else {
                QVERIFY2(!trackIds.values().contains(trackId), qPrintable(trackId));
                trackIds.insert(artist, trackId);
            }
        }

        // The same report again, a rewind change (the buffer tick's kind of change), a setting
        // and a search that are no properties: nothing to announce. The volume change after
        // them is the next signal.
        const qsizetype seen = observer.changes.size();
        QVERIFY(report(ui, u"Inny"_s, u"Trzecia"_s));
        QVERIFY(testing::awaitFuture(ui.model().setRewindDelaySeconds(15, false)));
        QVERIFY(testing::awaitFuture(ui.model().setShowVinyl(!ui.model().showVinyl())));
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(u"Druga"_s)));
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.25)));
        QCOMPARE(observer.keysAfter(seen), QStringList{u"Volume"_s});
    }

    // The volume set from outside reaches the model; the model's volume reaches playerctl.
    void volumeBothWays()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        BusObserver observer;
        QCOMPARE(playerctl({u"volume"_s}).toDouble(), 0.7);

        const struct
        {
            const char *set;
            double expected;
        } rows[] = {{"0.35", 0.35}, {"1.5", 1.0}, {"0", 0.0}};
        for (const auto &row : rows) {
            const qsizetype seen = observer.changes.size();
            QVERIFY(playerctl({u"volume"_s, QString::fromLatin1(row.set)}).isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(ui.model().volume(), row.expected, busWaitMs);
            QCOMPARE(observer.keysAfter(seen), QStringList{u"Volume"_s});
            QCOMPARE(observer.changes.at(seen).value(u"Volume"_s).toDouble(), row.expected);
        }
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.6)));
        QCOMPARE(playerctl({u"volume"_s}).toDouble(), 0.6);
    }

    // Raise shows the hidden window; Quit ends the program the shell's way.
    void raiseAndQuit()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        auto *shell = ui.app().shell();
        QVERIFY(shell);
        ui.window().hide();
        QVERIFY(callRoot(u"Raise"_s));
        QTRY_VERIFY_WITH_TIMEOUT(ui.window().isVisible(), busWaitMs);

        QProcess quit;
        quit.start(u"dbus-send"_s, {u"--session"_s, u"--type=method_call"_s, u"--dest="_s + mprisName, mprisPath,
                                    u"org.mpris.MediaPlayer2.Quit"_s});
        QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(shell->isQuitting());
        QVERIFY(ui.log().linesStartingWith(u"[desktop] quit"_s).size() == 1);
        quit.waitForFinished();
    }

    // One notification per new track while the window is hidden or minimised, each replacing
    // the one before, with the cover once it has loaded; none while the window is active.
    void notifiesTrackChangesWhileAway()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        FakeNotificationServer server;
        QVERIFY(server.start());
        QQuickWindow &window = ui.window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QVERIFY(report(ui, u"Zespół"_s, u"Przy oknie"_s)); // the window is active: none
        window.hide();
        ui.serveCover(testing::TestHttpResponse::text(coverPng(), "image/png"));
        QVERIFY(report(ui, u"Ktoś <b>&"_s, u"Ukryte <i>"_s));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, busWaitMs);
        const FakeNotificationServer::Received hidden = server.received.at(0);
        QCOMPARE(hidden.summary, u"Ukryte <i>"_s); // the summary is plain text to every server
        QCOMPARE(hidden.body, u"Ktoś &lt;b&gt;&amp;"_s); // the body is markup to this one
        QCOMPARE(hidden.appName, u"ORVO Rozedoz"_s);
        QCOMPARE(hidden.replacesId, 0u);
        QCOMPARE(hidden.timeout, -1);
        QCOMPARE(hidden.hints.value(u"desktop-entry"_s).toString(), u"orvo-rozedoz"_s);
        QCOMPARE(hidden.image.size(), QSize(256, 160)); // scaled down, proportions kept
        QCOMPARE(hidden.image.pixelColor(128, 80), coverBlue);

        QVERIFY(report(ui, u"Ktoś <b>&"_s, u"Ukryte <i>"_s)); // the same airing: none
        ui.server().respond("/ws/2/release", testing::TestHttpResponse::json(R"({"releases":[]})"));
        window.show();
        window.showMinimized();
        QVERIFY(report(ui, u"Inny"_s, u"Zminimalizowane"_s));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 2, busWaitMs);
        QCOMPARE(server.received.at(1).summary, u"Zminimalizowane"_s);
        QCOMPARE(server.received.at(1).replacesId, 41u);
        QVERIFY(!server.received.at(1).hints.contains(u"image-data"_s));

        // A window shown but not active is away too.
        window.showNormal();
        QQuickWindow other;
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(window.isVisible() && !window.isActive());
        QVERIFY(report(ui, u"Trzeci"_s, u"W tle"_s));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 3, busWaitMs);
        QCOMPARE(server.received.at(2).summary, u"W tle"_s);
        QCOMPARE(server.received.at(2).replacesId, 41u);
        QVERIFY(ui.log().linesStartingWith(u"[desktop] track notifications unavailable"_s).isEmpty());
    }

    // The switch turns them off and on; a missing server is logged once, and one that comes
    // later is used.
    void switchAndMissingServer()
    {
        if (!onSessionBus())
            QSKIP("needs a session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        auto *shell = ui.app().shell();
        QVERIFY(shell);
        QVERIFY(shell->trackNotifications());
        ui.window().hide();

        // No server on the bus yet.
        QVERIFY(report(ui, u"A"_s, u"Pierwsza"_s));
        QVERIFY(report(ui, u"B"_s, u"Druga"_s));
        const QString unavailable = u"[desktop] track notifications unavailable: "_s;
        QTRY_COMPARE_WITH_TIMEOUT(ui.log().linesStartingWith(unavailable).size(), 1, busWaitMs);

        FakeNotificationServer server;
        server.capabilities = {u"body"_s}; // no markup: the body goes as it is
        QVERIFY(server.start());
        QVERIFY(testing::awaitFuture(shell->setTrackNotifications(false)));
        const QSettings stored(ui.settingsFile(), QSettings::IniFormat);
        QVERIFY(stored.contains(u"trackNotifications"_s) && !stored.value(u"trackNotifications"_s).toBool());
        QVERIFY(report(ui, u"C"_s, u"Wyłączone"_s));
        QVERIFY(testing::awaitFuture(shell->setTrackNotifications(true)));
        QVERIFY(report(ui, u"D & E"_s, u"Włączone"_s));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, busWaitMs);
        QCOMPARE(server.received.at(0).summary, u"Włączone"_s);
        QCOMPARE(server.received.at(0).body, u"D & E"_s);
        QCOMPARE(server.received.at(0).replacesId, 0u);
        QCOMPARE(ui.log().linesStartingWith(unavailable).size(), 1);
    }

    // Run alone without a session bus (its own CTest entry): both say so once and the player
    // goes on.
    void withoutASessionBus()
    {
        if (onSessionBus())
            QSKIP("needs no session bus");
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().hide();
        QVERIFY(report(ui, u"A"_s, u"Pierwsza"_s));
        QVERIFY(report(ui, u"B"_s, u"Druga"_s));
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.3)));
        const QStringList media = ui.log().linesStartingWith(u"[desktop] media controls"_s);
        QCOMPARE(media.size(), 1);
        QVERIFY2(media.at(0).startsWith(u"[desktop] media controls unavailable: "_s), qPrintable(media.at(0)));
        QVERIFY(media.at(0).size() > u"[desktop] media controls unavailable: "_s.size());
        QCOMPARE(ui.log().linesStartingWith(u"[desktop] track notifications unavailable: "_s).size(), 1);
        QCOMPARE(ui.model().track()->nowPlaying().title(), u"Druga"_s);
    }
};

QTEST_MAIN(TestDesktopBus)
#include "tst_desktop_bus.moc"
