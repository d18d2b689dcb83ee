// The tray follows its hosts, on a private session bus (the test runs under dbus-run-session):
// a StatusNotifierItem watcher played by an object of the test on a connection of its own, and
// the platform's own tray (the X11 tray) by the check the controller is given. The window is a
// real Qt Quick window, offscreen.
#include "base/settings_store.h"
#include "desktop/desktop_shell_controller.h"
#include "desktop/tray_host_watch.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
const QString watcherService = u"org.kde.StatusNotifierWatcher"_s;
} // namespace

// The part of a StatusNotifierItem watcher a tray client asks: whether a host has registered,
// and the signals when one comes or goes.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    bool hostRegistered() const { return _host; }
    void setHost(bool host)
    {
        _host = host;
        if (host)
            emit StatusNotifierHostRegistered();
        else
            emit StatusNotifierHostUnregistered();
    }

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    bool _host = false;
};

class TestTrayHost : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
    }

    // The platform's tray and the watcher's host come and go; the controller offers the tray
    // only while one answers, and a window hidden to a tray that goes comes back.
    void trayFollowsItsHosts()
    {
        bool platformTray = false;
        QQuickWindow window;
        auto shell = std::make_unique<DesktopShellController>();
        shell->setWindow(&window);
        shell->setSettings(SettingsStore::open(_dir.filePath(u"shell.conf"_s)));
        shell->setTraySupportCheck([&platformTray] { return platformTray; });
        testing::LogCapture log;
        QVERIFY(testing::awaitFuture(shell->init()));
        QVERIFY(!shell->trayAvailable());
        QVERIFY(!shell->trayIcon());
        QVERIFY(shell->trayHostWatch());

        // No watcher: the X11 tray decides, asked again as the timer would.
        platformTray = true;
        shell->trayHostWatch()->recheck();
        QVERIFY(shell->trayAvailable());
        QVERIFY(shell->trayIcon() && shell->trayIcon()->isVisible());

        // A watcher with no host shows no icon, whatever Qt thinks of the watcher alone.
        QDBusConnection watcherBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-watcher"_s);
        FakeWatcher watcher;
        QVERIFY(watcherBus.registerObject(u"/StatusNotifierWatcher"_s, &watcher,
                                          QDBusConnection::ExportAllProperties |
                                              QDBusConnection::ExportAllSignals));
        QVERIFY(watcherBus.registerService(watcherService));
        QTRY_VERIFY(!shell->trayAvailable());
        QVERIFY(!shell->trayIcon());

        watcher.setHost(true);
        QTRY_VERIFY(shell->trayAvailable());
        QVERIFY(shell->trayIcon() && shell->trayMenu());
        QVERIFY(window.isVisible());
        shell->minimizeOrHide();
        QVERIFY(!window.isVisible());

        // The host goes while the window is in the tray: it comes back on screen.
        watcher.setHost(false);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(!shell->trayAvailable());
        QVERIFY(!shell->trayIcon());
        shell->minimizeOrHide();
        QVERIFY(window.isVisible());
        QVERIFY(window.windowStates() & Qt::WindowMinimized);
        shell->showWindow();

        // A host again, then the watcher itself goes.
        watcher.setHost(true);
        QTRY_VERIFY(shell->trayAvailable());
        QVERIFY(watcherBus.unregisterService(watcherService));
        // Without the watcher the platform's answer is back in force; here it has no tray either.
        platformTray = false;
        QTRY_VERIFY(!shell->trayAvailable());
        QVERIFY(!shell->trayIcon());
        QCOMPARE(log.linesStartingWith(u"[desktop] tray host"_s),
                 (QStringList{u"[desktop] tray host available"_s,
                              u"[desktop] tray host gone: the window stays on screen"_s,
                              u"[desktop] tray host available"_s,
                              u"[desktop] tray host gone: the window stays on screen"_s,
                              u"[desktop] tray host available"_s,
                              u"[desktop] tray host gone: the window stays on screen"_s}));
        shell.reset();
        QDBusConnection::disconnectFromBus(u"fake-watcher"_s);
    }
};

QTEST_MAIN(TestTrayHost)
#include "tst_tray_host.moc"
