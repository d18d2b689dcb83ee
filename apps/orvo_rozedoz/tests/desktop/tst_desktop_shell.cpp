// The shell controller against a real model playing the local station, a real Qt Quick window
// and its real tray menu. The offscreen platform has no tray, so the tests that need one tell
// the controller the desktop offers it; the icon and its QMenu are built as on a real desktop.
#include "base/settings_store.h"
#include "desktop/desktop_shell_controller.h"
#include "desktop/native_command_channel.h"
#include "desktop/window_resize_frame.h"
#include "l10n/app_localizations.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QAction>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QMenu>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// Defined only when the xcb headers are present; the X11 test and netWmState compile under it, and
// without it that test skips.
#define ORVO_TEST_XCB 1
#endif

// Brings in the statically linked QML plugin, so the `import OrvoRozedoz` in drivenFromQml
// resolves without loading a plugin from disk.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// The menu as text: one entry per item, "|" for a separator.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    // A submenu, such as the sleep timer's, shows up by its own title only; its choices are not
    // listed here.
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? u"|"_s : action->text());
    return texts;
}

// The item at `index` counting items only, as a listener sees them top to bottom.
QAction *menuItem(const QMenu *menu, int index)
{
    // Only non-separators count down the index, and the post-decrement compares before it counts.
    // For example, with "Play", "|", "Volume 70%" and index 1, Play leaves 0, the separator is
    // passed over, and the volume line matches.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && index-- == 0)
            return action;
    }
    // Past the last item the result is null, and callers dereference it unchecked, so their
    // indices must fit the menu.
    return nullptr;
}

// Item positions as menuItem counts them, separators skipped: play is 0 and quit is 8. They must
// follow the English order asserted in trayMenuFollowsTheModelInBothLanguages.
enum Item { play, volumeLine, volumeUp, volumeDown, mute, show, hide, sleepTimer, quit };

#ifdef ORVO_TEST_XCB
// The names in the window's _NET_WM_STATE, as the X server holds them.
QStringList netWmState(QWindow *window)
{
    // This connection only exists on the xcb platform; the one caller checks the platform name
    // first.
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // Interns `name`, creating the atom if the server lacks it, and gives XCB_ATOM_NONE when no
    // reply comes. xcb allocates the reply with malloc, so it is released with free.
    auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    QStringList names;
    // Reads the property as atoms from offset 0, up to 1024 four-byte units, without deleting it.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024),
        nullptr);
    // A failed request gives an empty list.
    if (!reply)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    // The value length is in bytes, so dividing by the atom size gives the count. Each atom then
    // costs one round trip to learn its name.
    for (int i = 0; i < xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)); ++i) {
        xcb_get_atom_name_reply_t *name =
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr);
        // An atom whose name cannot be fetched is skipped rather than listed as empty.
        if (name) {
            names.append(QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
    }
    std::free(reply);
    return names;
}
#endif
} // namespace

// Each test builds its own model, window and controller. Only the local station lives through the
// whole run: it is started in initTestCase and dropped in cleanupTestCase.
class TestDesktopShell : public QObject
{
    Q_OBJECT
    std::unique_ptr<testing::LocalStation> _station;
    // Holds every settings file and history database the tests create, and goes away with the test
    // object.
    QTemporaryDir _dir;
    // Shared across every kind of file, so no two paths in a run are the same.
    int _files = 0;

    // The counter runs across kinds. The first call with "model.conf" gives "<dir>/model.conf-1",
    // and a following "history.db" gives "history.db-2".
    QString newFile(const QString &kind) { return _dir.filePath(u"%1-%2"_s.arg(kind).arg(++_files)); }

    // Each model gets fresh settings and history files, so no test sees another's volume or
    // history. It plays the local station's catalogue. Null comes back when initialisation fails,
    // and callers QVERIFY the result.
    std::unique_ptr<PlayerModel> startModel()
    {
        PlayerModel::Config config;
        config.settingsFile = newFile(u"model.conf"_s);
        config.historyDatabasePath = newFile(u"history.db"_s);
        // Asks for the null output, so playback can run with no sound device.
        config.audio.nullAudioOutput = true;
        config.catalogue = _station->catalogue();
        config.metadata = testing::offlineMetadata();
        auto model = std::make_unique<PlayerModel>(config);
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        return model;
    }

    // A controller over `model` and `window`, started; the desktop offers a tray or not.
    std::unique_ptr<DesktopShellController> startShell(PlayerModel *model, QQuickWindow *window, bool tray,
                                                       const QString &settingsFile = {})
    {
        // `model` may be null; the window, quit and minimise tests pass nullptr.
        auto shell = std::make_unique<DesktopShellController>(model);
        shell->setWindow(window);
        // An empty `settingsFile` gets a fresh path, so by default the controller reads a store
        // that nobody seeded.
        shell->setSettings(SettingsStore::open(settingsFile.isEmpty() ? newFile(u"shell.conf"_s) : settingsFile));
        // Stands in for asking the platform, whose offscreen answer would always be no tray.
        shell->setTraySupportCheck([tray] { return tray; });
        // Window, settings and tray check are all set before init runs. A failed init gives null.
        if (!testing::awaitFuture(shell->init()))
            return nullptr;
        return shell;
    }

private slots:
    // Started once for the whole run; every model's catalogue comes from it.
    void initTestCase()
    {
        _station = std::make_unique<testing::LocalStation>();
        QVERIFY2(_station->isReady(), "the local station did not start");
    }

    // Stops the station at the end of the run, before the test object itself is destroyed.
    void cleanupTestCase() { _station.reset(); }

    void initStylesTheWindowAndReadsTheSettings_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("reason");
        // Without a tray the taskbar entry is the only way back to a minimised window: it stays.
        QTest::newRow("no tray") << false << u"no tray on this desktop"_s;
        // Even with a tray, tray-only mode cannot take effect offscreen, so this row expects a
        // different reason in the log.
        QTest::newRow("tray") << true << u"the \"offscreen\" window system has no taskbar hint"_s;
    }

    void initStylesTheWindowAndReadsTheSettings()
    {
        QFETCH(bool, tray);
        QFETCH(QString, reason);
        // The file is seeded with the opposite of both defaults, so the values after init can only
        // have come from it.
        const QString settingsFile = newFile(u"shell.conf"_s);
        {
            // The inner scope destroys `seed`, which writes the file before the store opens it.
            QSettings seed(settingsFile, QSettings::IniFormat);
            seed.setValue(u"minimizeToTray"_s, false);
            seed.setValue(u"trayOnlyMode"_s, true);
        }
        // The window is shown and exposed before init, so the controller can find it without
        // setWindow.
        QQuickWindow window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Captured before init, so the "unavailable" line written during init is caught.
        testing::LogCapture log;
        auto shell = std::make_unique<DesktopShellController>();
        shell->setSettings(SettingsStore::open(settingsFile));
        shell->setTraySupportCheck([tray] { return tray; });
        // Before init the file is not read yet, and the defaults show: minimise to tray on,
        // tray-only mode off.
        QCOMPARE(shell->minimizeToTray(), true);
        QCOMPARE(shell->trayOnlyMode(), false);
        QSignalSpy changed(shell.get(), &DesktopShellController::changed);
        window.hide(); // init shows the window again, tray-only mode or not
        QVERIFY(testing::awaitFuture(shell->init()));

        QCOMPARE(shell->window(), &window); // the application's window, found without being given
        QVERIFY(window.flags() & Qt::FramelessWindowHint);
        QCOMPARE(window.title(), u"ORVO Rozedoz"_s);
        QCOMPARE(window.color(), QColor(5, 5, 5));
        QCOMPARE(window.minimumSize(), QSize(620, 620));
        QVERIFY(window.isVisible());
        // After init the seeded values have replaced both defaults.
        QCOMPARE(shell->minimizeToTray(), false);
        QCOMPARE(shell->trayOnlyMode(), true);
        QCOMPARE(shell->trayAvailable(), tray);
        // The tray menu exists only when the desktop offers a tray.
        QCOMPARE(bool(shell->trayMenu()), tray);
        // At least one change is signalled; the test does not pin how many init emits.
        QVERIFY(changed.count() >= 1);
        // Exactly one line is expected. Tray-only mode is reported unavailable in both rows, each
        // with its own reason.
        QCOMPARE(log.linesStartingWith(u"[desktop] tray-only mode unavailable: "_s),
                 QStringList{u"[desktop] tray-only mode unavailable: "_s + reason});

        // Cleared, so only the two setters below are counted.
        changed.clear();
        QVERIFY(testing::awaitFuture(shell->setMinimizeToTray(true)));
        QVERIFY(testing::awaitFuture(shell->setTrayOnlyMode(false)));
        // One change per setter, since each one alters a value.
        QCOMPARE(changed.count(), 2);
        // Reading the file back shows both setters write through to the store.
        QSettings stored(settingsFile, QSettings::IniFormat);
        QCOMPARE(stored.value(u"minimizeToTray"_s).toBool(), true);
        QCOMPARE(stored.value(u"trayOnlyMode"_s).toBool(), false);
    }

    // Runs under a real X server only (its own CTest entry under xvfb-run); there is no window
    // manager there, so only the hint the program sets before the window maps can be seen.
    void trayOnlyModeHidesTheTaskbarEntryOnX11()
    {
#ifdef ORVO_TEST_XCB
        // The headers can be present while the test runs on another platform, such as offscreen.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform");
        const QString settingsFile = newFile(u"shell.conf"_s);
        // The temporary QSettings is destroyed at the end of the statement, which writes the value
        // before startShell reads it.
        QSettings(settingsFile, QSettings::IniFormat).setValue(u"trayOnlyMode"_s, true);
        QQuickWindow window;
        testing::LogCapture log;
        // No model is needed, and the desktop offers a tray.
        auto shell = startShell(nullptr, &window, true, settingsFile);
        QVERIFY(shell);
        QVERIFY(window.isVisible());
        QVERIFY(netWmState(&window).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s));
        // Unlike both offscreen rows, X11 with a tray logs no "unavailable" line.
        QVERIFY(log.linesStartingWith(u"[desktop] tray-only mode unavailable"_s).isEmpty());

        // Turned off while hidden to the tray, the entry is back when the window shows again.
        shell->hideToTray();
        // Hiding to the tray unmaps the window; the hint change below must then apply when it maps
        // again.
        QVERIFY(!window.isVisible());
        QVERIFY(testing::awaitFuture(shell->setTrayOnlyMode(false)));
        shell->showWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!netWmState(&window).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s));
#else
        QSKIP("built without the X11 headers");
#endif
    }

    // The menu is driven item by item, and each label is checked against the model's state through
    // two language switches.
    void trayMenuFollowsTheModelInBothLanguages()
    {
        auto model = startModel();
        QVERIFY(model);
        QQuickWindow window;
        auto shell = startShell(model.get(), &window, true);
        QVERIFY(shell);
        const QMenu *menu = shell->trayMenu();
        QVERIFY(menu);
        // The icon shows the product name, carries a non-null picture, and uses the shell's menu
        // as its context menu.
        QVERIFY(shell->trayIcon()->isVisible());
        QCOMPARE(shell->trayIcon()->toolTip(), u"ORVO Rozedoz"_s);
        QVERIFY(!shell->trayIcon()->icon().isNull()); // the picture in assets/ beside the executable
        QCOMPARE(shell->trayIcon()->contextMenu(), menu);

        // English, with the real volume.
        QCOMPARE(menuTexts(menu), (QStringList{u"Play"_s, u"|"_s, u"Volume 70%"_s, u"Volume up"_s,
                                               u"Volume down"_s, u"Mute"_s, u"|"_s, u"Show ORVO Rozedoz"_s,
                                               u"Hide to tray"_s, u"Sleep timer"_s, u"|"_s, u"Quit"_s}));
        // The volume line is a read-out, not an action, so it is disabled.
        QVERIFY(!menuItem(menu, volumeLine)->isEnabled());

        // Qt tells the menu of a new language by a posted event, also once the menu has been
        // shown and so has a window of its own.
        shell->trayMenu()->popup(QPoint(10, 10));
        // Waits until the popup is really visible, so the menu has its own window before the
        // language changes.
        QTRY_VERIFY(menu->isVisible());
        shell->trayMenu()->hide();
        InstalledLanguage language;
        language.install(u"pl"_s);
        // QTRY, because the new labels arrive only after the posted language event is handled.
        QTRY_COMPARE(menuTexts(menu), (QStringList{u"Odtwórz"_s, u"|"_s, u"Głośność 70%"_s, u"Głośniej"_s,
                                               u"Ciszej"_s, u"Wycisz"_s, u"|"_s, u"Pokaż ORVO Rozedoz"_s,
                                               u"Ukryj do zasobnika"_s, u"Wyłącznik czasowy"_s, u"|"_s, u"Wyjdź"_s}));
        // The product name stays as it is in Polish, both in the title and in the tooltip.
        QCOMPARE(window.title(), u"ORVO Rozedoz"_s);
        QCOMPARE(shell->trayIcon()->toolTip(), u"ORVO Rozedoz"_s);

        // One press raises the volume from 70% to 80%, so the step is ten points.
        menuItem(menu, volumeUp)->trigger();
        QTRY_COMPARE(menuItem(menu, volumeLine)->text(), u"Głośność 80%"_s);
        QCOMPARE(qRound(model->volume() * 100), 80);
        // Muting changes the label to the unmute wording.
        menuItem(menu, mute)->trigger();
        QTRY_COMPARE(menuItem(menu, mute)->text(), u"Włącz dźwięk"_s);
        QVERIFY(model->muted());
        menuItem(menu, play)->trigger();
        // Up to 30 seconds, because the stream from the local station has to start before the
        // label turns to pause.
        QTRY_COMPARE_WITH_TIMEOUT(menuItem(menu, play)->text(), u"Pauza"_s, 30000);
        QVERIFY(model->playback()->isPlayingOrBuffering());

        // Back to English: the labels follow and keep the model's state.
        language.install(u"en"_s);
        // After the switch back to English, every label still reflects the state reached in
        // Polish: playing, 80% and muted.
        QTRY_COMPARE(menuItem(menu, play)->text(), u"Pause"_s);
        QCOMPARE(menuItem(menu, volumeLine)->text(), u"Volume 80%"_s);
        QCOMPARE(menuItem(menu, mute)->text(), u"Unmute"_s);

        // Pressed while playing, the same item stops playback, and the status returns to idle.
        menuItem(menu, play)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(menuItem(menu, play)->text(), u"Play"_s, 20000);
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        menuItem(menu, mute)->trigger();
        QTRY_COMPARE(menuItem(menu, mute)->text(), u"Mute"_s);
        // One step down brings the volume from 80% back to 70%.
        menuItem(menu, volumeDown)->trigger();
        QTRY_COMPARE(menuItem(menu, volumeLine)->text(), u"Volume 70%"_s);

        // The sleep timer's submenu: one checked choice, and the minutes left in its title.
        QMenu *sleepMenu = menuItem(menu, sleepTimer)->menu();
        QVERIFY(sleepMenu);
        // "Off" plus five durations; index 2 below is "30 min".
        QCOMPARE(menuTexts(sleepMenu), (QStringList{u"Off"_s, u"15 min"_s, u"30 min"_s, u"45 min"_s, u"60 min"_s, u"90 min"_s}));
        // No timer is running, so "Off" starts checked.
        QVERIFY(menuItem(sleepMenu, 0)->isChecked());
        menuItem(sleepMenu, 2)->trigger();
        QCOMPARE(model->sleepTimer()->minutes(), 30);
        // The item title carries the minutes left while the timer runs.
        QTRY_COMPARE(menuItem(menu, sleepTimer)->text(), u"Sleep timer (Sleeps in 30 min)"_s);
        QVERIFY(menuItem(sleepMenu, 2)->isChecked());
        // Choosing "Off" clears both the minutes and the suffix in the title.
        menuItem(sleepMenu, 0)->trigger();
        QCOMPARE(model->sleepTimer()->minutes(), 0);
        QTRY_COMPARE(menuItem(menu, sleepTimer)->text(), u"Sleep timer"_s);

        // Hide and Show act on the window directly, with no event loop in between.
        menuItem(menu, hide)->trigger();
        QVERIFY(!window.isVisible());
        menuItem(menu, show)->trigger();
        QVERIFY(window.isVisible());

        // Once the controller is gone, so is the tray, and model changes reach nothing that is gone.
        const QPointer<QMenu> gone(shell->trayMenu());
        shell.reset();
        QVERIFY(!gone);
        // A model change after the controller is gone must still complete.
        QVERIFY(testing::awaitFuture(model->setVolume(0.3)));
    }

    void volumeItemsRoundAndClamp_data()
    {
        QTest::addColumn<double>("volume");
        // -1 only sets the volume; any other value is an Item pressed afterwards.
        QTest::addColumn<int>("item"); // -1: none pressed
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("label");
        // The label rounds to the nearest whole percent, so 12.5 becomes 13.
        QTest::newRow("12.5 rounds up") << 0.125 << -1 << 0.125 << u"Volume 13%"_s;
        // 70.49 is below the halfway point and becomes 70.
        QTest::newRow("70.49 rounds down") << 0.7049 << -1 << 0.7049 << u"Volume 70%"_s;
        // 0.285 * 100 is 28.499999999999996 in binary: the tray says what the title bar says.
        QTest::newRow("28.5 as stored rounds up") << 0.285 << -1 << 0.285 << u"Volume 29%"_s;
        // Raising from full scale leaves the volume at exactly 1.0.
        QTest::newRow("up at full scale") << 1.0 << int(volumeUp) << 1.0 << u"Volume 100%"_s;
        // Lowering by ten points from 0.05 stops at exactly 0.0 instead of going negative.
        QTest::newRow("down at 0.05") << 0.05 << int(volumeDown) << 0.0 << u"Volume 0%"_s;
    }

    void volumeItemsRoundAndClamp()
    {
        QFETCH(double, volume);
        QFETCH(int, item);
        QFETCH(double, expected);
        QFETCH(QString, label);
        auto model = startModel();
        QVERIFY(model);
        QQuickWindow window;
        auto shell = startShell(model.get(), &window, true);
        QVERIFY(shell);
        QVERIFY(testing::awaitFuture(model->setVolume(volume)));
        // Only rows with a pressed item wait here, until the model reports a change.
        if (item >= 0) {
            QSignalSpy changed(model.get(), &PlayerModel::changed);
            menuItem(shell->trayMenu(), item)->trigger();
            // QTRY, because the press reaches the model later rather than within trigger().
            QTRY_VERIFY(changed.count() > 0);
        }
        // An exact comparison: untouched rows give back the volume that was set, and clamped rows
        // land on exactly 1.0 or 0.0.
        QCOMPARE(model->volume(), expected);
        QCOMPARE(menuItem(shell->trayMenu(), volumeLine)->text(), label);
    }

    void quitHidesTheTrayThenExitsOnceWithZero()
    {
        QQuickWindow window;
        auto shell = startShell(nullptr, &window, true);
        QVERIFY(shell);
        QVERIFY(shell->trayIcon()->isVisible());
        // Captured after start, so only the quit's own lines are counted.
        testing::LogCapture log;
        menuItem(shell->trayMenu(), quit)->trigger();
        shell->quit(); // e.g. the power button as well: nothing more happens
        // Both requests have been made, and the controller reports that it is quitting.
        QVERIFY(shell->isQuitting());
        QVERIFY(!shell->trayIcon()->isVisible()); // gone before the loop ends
        // The loop runs just long enough for the quit to end it, and its exit code must be 0.
        QCOMPARE(QCoreApplication::exec(), 0);
        // A single quit line, although quit was asked twice.
        QCOMPARE(log.linesStartingWith(u"[desktop] quit"_s), QStringList{u"[desktop] quit"_s});
    }

    // The application root's way: the controller and the command channel made in C++, the
    // controller seen and driven from QML.
    void drivenFromQml()
    {
        // Neither a model nor a window yet; QML makes the window below.
        auto shell = std::make_unique<DesktopShellController>();
        shell->setSettings(SettingsStore::open(newFile(u"shell.conf"_s)));
        // The channel's commands go to this controller.
        NativeCommandChannel channel(nullptr, shell.get());
        // The process id in the name keeps parallel runs from using the same server name.
        QVERIFY(channel.listen(u"orvo-test-qml-%1"_s.arg(QCoreApplication::applicationPid())));

        QQmlEngine engine;
        // The resource prefix where the engine looks for the imported OrvoRozedoz module.
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QList<QQmlError> warnings;
        // Every QML warning is kept and checked at the end of the test.
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError> &list) { warnings += list; });
        QQmlComponent component(&engine);
        // The required property must be given at creation. The function calls back into the C++
        // controller from QML.
        component.setData(R"(
            import QtQuick
            import OrvoRozedoz
            Window {
                required property DesktopShellController shell
                width: 300; height: 200; visible: true
                function keepInTaskbarOnMinimise() { shell.setMinimizeToTray(false) }
            }
        )",
                          QUrl());
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{u"shell"_s, QVariant::fromValue(shell.get())}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window);
        // The window is handed over only after QML has made it, then init styles it.
        shell->setWindow(window);
        QVERIFY(testing::awaitFuture(shell->init()));
        QCOMPARE(window->minimumSize(), QSize(620, 620));
        QCOMPARE(shell->minimizeToTray(), true);
        // Calls the QML function by name; QTRY lets the setting's change land.
        QMetaObject::invokeMethod(root.get(), "keepInTaskbarOnMinimise");
        QTRY_COMPARE(shell->minimizeToTray(), false);

        // A second start of the program asks for the window: it comes back from the taskbar.
        shell->minimizeOrHide();
        QVERIFY(window->windowStates() & Qt::WindowMinimized);
        QLocalSocket client;
        client.connectToServer(channel.serverName());
        QVERIFY(client.waitForConnected(5000));
        // One JSON object per line names the method, and the reply comes back as one line too.
        client.write("{\"method\":\"showWindow\"}\n");
        QTRY_VERIFY(client.canReadLine());
        // The command succeeded, with a null result.
        QCOMPARE(client.readLine(), QByteArray("{\"result\":null}\n"));
        QVERIFY(window->isVisible());
        QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
        // The message shows the first collected warning, if there is one.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.isEmpty() ? QString() : warnings.first().toString()));
    }

    // The grab under a point of a 620 × 620 window with a border of 6: the edges within 6, a
    // corner within 12 along its edges; nothing inside, nothing outside.
    void resizeEdgesAtPoints_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<Qt::Edges>("edges");
        QTest::addColumn<Qt::CursorShape>("cursor");
        // No edges: the point grabs nothing.
        const Qt::Edges none;
        QTest::newRow("left") << QPointF(0, 300) << Qt::Edges(Qt::LeftEdge) << Qt::SizeHorCursor;
        // The bands are 6 wide, so 5.9 is still on the left edge and 6 is already inside.
        QTest::newRow("left, last pixel") << QPointF(5.9, 300) << Qt::Edges(Qt::LeftEdge) << Qt::SizeHorCursor;
        QTest::newRow("inside the left") << QPointF(6, 300) << none << Qt::ArrowCursor;
        // On the far side the band is [614, 620): 619 is on the right edge, while 613.9, 6.1 away,
        // is inside.
        QTest::newRow("right") << QPointF(619, 300) << Qt::Edges(Qt::RightEdge) << Qt::SizeHorCursor;
        QTest::newRow("inside the right") << QPointF(613.9, 300) << none << Qt::ArrowCursor;
        QTest::newRow("top") << QPointF(300, 2) << Qt::Edges(Qt::TopEdge) << Qt::SizeVerCursor;
        // 614 is exactly 620 − 6, the first pixel of the bottom band.
        QTest::newRow("bottom") << QPointF(300, 614) << Qt::Edges(Qt::BottomEdge) << Qt::SizeVerCursor;
        QTest::newRow("top left") << QPointF(0, 0) << (Qt::TopEdge | Qt::LeftEdge) << Qt::SizeFDiagCursor;
        // A corner reaches 12 along its edges: x 11.9 on the top band is still the corner, and 12
        // is the top alone.
        QTest::newRow("top left, along the top") << QPointF(11.9, 1) << (Qt::TopEdge | Qt::LeftEdge)
                                                 << Qt::SizeFDiagCursor;
        QTest::newRow("past the top left") << QPointF(12, 1) << Qt::Edges(Qt::TopEdge) << Qt::SizeVerCursor;
        QTest::newRow("top left, down the left") << QPointF(1, 11) << (Qt::TopEdge | Qt::LeftEdge)
                                                 << Qt::SizeFDiagCursor;
        QTest::newRow("bottom right") << QPointF(619.5, 619.5) << (Qt::BottomEdge | Qt::RightEdge)
                                      << Qt::SizeFDiagCursor;
        // Top right and bottom left take the other diagonal cursor.
        QTest::newRow("top right") << QPointF(615, 3) << (Qt::TopEdge | Qt::RightEdge) << Qt::SizeBDiagCursor;
        QTest::newRow("bottom left") << QPointF(2, 610) << (Qt::BottomEdge | Qt::LeftEdge) << Qt::SizeBDiagCursor;
        QTest::newRow("middle") << QPointF(310, 310) << none << Qt::ArrowCursor;
        // The window covers [0, 620) on each axis, so −1 and 620 both lie outside.
        QTest::newRow("left of the window") << QPointF(-1, 300) << none << Qt::ArrowCursor;
        QTest::newRow("below the window") << QPointF(300, 620) << none << Qt::ArrowCursor;
    }

    void resizeEdgesAtPoints()
    {
        QFETCH(QPointF, point);
        QFETCH(Qt::Edges, edges);
        QFETCH(Qt::CursorShape, cursor);
        // Pure functions on a 620 × 620 size and a border of 6; no window is needed.
        QCOMPARE(resizeEdgesAt(point, QSizeF(620, 620), 6), edges);
        QCOMPARE(resizeCursorFor(edges), cursor);
    }

    // A resize the window carries out itself: the grabbed edges follow the pointer, the others
    // stay, and the window keeps its minimum size.
    void resizedGeometryMovesTheGrabbedEdges_data()
    {
        QTest::addColumn<Qt::Edges>("edges");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("geometry");
        const QRect start(100, 50, 1000, 720);
        // A right edge takes only the x part of the delta: 1000 + 120 gives 1120, and the 30 down
        // is ignored.
        QTest::newRow("right, wider") << Qt::Edges(Qt::RightEdge) << QPoint(120, 30) << QRect(100, 50, 1120, 720);
        // The left edge moves by 80, from 100 to 180, and the width shrinks to 920.
        QTest::newRow("left, narrower") << Qt::Edges(Qt::LeftEdge) << QPoint(80, 0) << QRect(180, 50, 920, 720);
        // A width of 1000 − 900 would be 100, so it is held at 620. The right edge stays at 1100,
        // which puts the left edge at 480.
        QTest::newRow("left, past the minimum") << Qt::Edges(Qt::LeftEdge) << QPoint(900, 0)
                                                << QRect(480, 50, 620, 720);
        // A height of 720 − 500 would be 220, so it is held at 620, and the top stays at 50.
        QTest::newRow("bottom, past the minimum") << Qt::Edges(Qt::BottomEdge) << QPoint(0, -500)
                                                  << QRect(100, 50, 1000, 620);
        // Both grabbed edges move out: x goes to 80 and y to 40, giving 1020 × 730.
        QTest::newRow("top left, larger") << (Qt::TopEdge | Qt::LeftEdge) << QPoint(-20, -10)
                                          << QRect(80, 40, 1020, 730);
    }

    void resizedGeometryMovesTheGrabbedEdges()
    {
        QFETCH(Qt::Edges, edges);
        QFETCH(QPoint, delta);
        QFETCH(QRect, geometry);
        // 620 × 620 is the minimum size passed in.
        QCOMPARE(resizedGeometry(QRect(100, 50, 1000, 720), edges, delta, QSize(620, 620)), geometry);
    }

    void minimizeOrHide_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("minimizeToTray");
        QTest::addColumn<bool>("hidden"); // otherwise minimised and still visible
        QTest::newRow("no tray") << false << true << false;
        // Only a tray together with minimise to tray hides the window; every other row minimises
        // it.
        QTest::newRow("tray") << true << true << true;
        QTest::newRow("tray, minimising chosen") << true << false << false;
    }

    void minimizeOrHide()
    {
        QFETCH(bool, tray);
        QFETCH(bool, minimizeToTray);
        QFETCH(bool, hidden);
        QQuickWindow window;
        auto shell = startShell(nullptr, &window, tray);
        QVERIFY(shell);
        // Set explicitly, so the row decides rather than the default.
        QVERIFY(testing::awaitFuture(shell->setMinimizeToTray(minimizeToTray)));
        QVERIFY(window.isVisible());
        shell->minimizeOrHide();
        // A hidden window is neither visible nor minimised; otherwise it is both visible and
        // minimised.
        QCOMPARE(window.isVisible(), !hidden);
        QCOMPARE(bool(window.windowStates() & Qt::WindowMinimized), !hidden);

        // The tray's "Show" brings it back whole, from either state.
        shell->showWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    }
};

// Runs the private slots in declaration order, each _data slot feeding the test of the same name.
QTEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
