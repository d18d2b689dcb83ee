#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

Q_MOC_INCLUDE("model/player_model.h")

namespace orvo {

class PlayerModel;
class SettingsStore;
class TrayHostWatch;

// Ties the program to the desktop: styles the main window (the title bar is our own), keeps an
// icon with a context menu in the notification area in step with the player and the language,
// hides to the tray or minimises, maximises, drags and quits, and holds the desktop settings.
// The application root creates one, gives it the window and the shared settings store and calls
// `init` after the window's first frame; the tray goes with the controller. The tray menu speaks
// the language in force and follows a change at once.
class DesktopShellController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the application root")

    Q_PROPERTY(bool minimizeToTray READ minimizeToTray NOTIFY changed FINAL)
    Q_PROPERTY(bool trayOnlyMode READ trayOnlyMode NOTIFY changed FINAL)
    // Whether a track change while the window is away shows a desktop notification.
    Q_PROPERTY(bool trackNotifications READ trackNotifications NOTIFY changed FINAL)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY changed FINAL)

public:
    // Follows `model` (none: a shell without a player, in tests).
    explicit DesktopShellController(PlayerModel *model = nullptr, QObject *parent = nullptr);
    // Removes the tray and its menu.
    ~DesktopShellController() override;

    PlayerModel *playerModel() const { return _playerModel; }
    QQuickWindow *window() const { return _window; }
    // The window to style; without one, `init` takes the application's main window.
    void setWindow(QQuickWindow *window);
    // The settings store to read and write, opened elsewhere; without one, `init` opens the
    // user's own.
    void setSettings(QFuture<std::shared_ptr<SettingsStore>> opening);

    bool minimizeToTray() const { return _minimizeToTray; }
    bool trayOnlyMode() const { return _trayOnlyMode; }
    bool trackNotifications() const { return _trackNotifications; }
    bool trayAvailable() const { return _trayAvailable; }

    // Whether the platform can show a tray icon; Qt's answer unless replaced (tests). A
    // StatusNotifierItem watcher on the session bus has the last word while it runs.
    void setTraySupportCheck(std::function<bool()> check) { _traySupported = std::move(check); }
    // What follows the tray hosts, made by `init`; for tests.
    TrayHostWatch *trayHostWatch() const { return _trayHosts.get(); }

    // Once, after the first frame: reads the settings, styles the window, sets up the tray,
    // applies tray-only mode and shows the window. A failure is also reported as uncaught.
    QFuture<void> init();

    Q_INVOKABLE void showWindow();
    Q_INVOKABLE void hideToTray();
    Q_INVOKABLE void minimizeOrHide();
    Q_INVOKABLE void toggleMaximize();
    // Each hands the drag to the window system (the compositor under Wayland) and says whether
    // it took it; where it refuses (an X11 window manager without _NET_WM_MOVERESIZE), the
    // window follows the pointer itself until the button is released.
    Q_INVOKABLE bool startDragging();
    // A resize by the grabbed edges; not while maximised or full screen.
    Q_INVOKABLE bool startResizing(Qt::Edges edges);
    // Hides the tray icon and ends the event loop with code 0 on its next turn; once only.
    Q_INVOKABLE void quit();

    // Each completes after the settings store accepted the value and listeners were notified;
    // a failure is also reported as uncaught.
    Q_INVOKABLE QFuture<void> setMinimizeToTray(bool value);
    Q_INVOKABLE QFuture<void> setTrayOnlyMode(bool value);
    Q_INVOKABLE QFuture<void> setTrackNotifications(bool value);

    // The tray's parts, for tests; none before `init` and without a tray.
    QSystemTrayIcon *trayIcon() const { return _trayIcon.get(); }
    QMenu *trayMenu() const { return _trayMenu.get(); }
    bool isQuitting() const { return _quitting; }

    // "Volume 70%": the label, a blank, the volume as a whole percentage.
    static QString volumeLine(const QString &label, double volume);

signals:
    void changed();

protected:
    // Relabels the tray menu when the language changes (Qt tells every top-level widget), and
    // follows the pointer during a move or resize the window system refused.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _styleWindow();
    void _setupTray();
    void _removeTray();
    void _onTrayAvailabilityChanged(bool available);
    void _refreshTrayMenuLabels();
    void _applyTrayOnlyMode();
    void _notify();
    void _followPointer(Qt::Edges edges);
    QAction *_addItem(const QString &label, std::function<void()> onClick);

    QPointer<PlayerModel> _playerModel;
    QPointer<QQuickWindow> _window;
    std::optional<QFuture<std::shared_ptr<SettingsStore>>> _settingsOpening;
    std::shared_ptr<SettingsStore> _settings;
    std::function<bool()> _traySupported;
    std::unique_ptr<TrayHostWatch> _trayHosts;
    std::unique_ptr<QSystemTrayIcon> _trayIcon;
    std::unique_ptr<QMenu> _trayMenu;
    QList<QAction *> _menuItems; // all eight, owned by the menu
    QAction *_playItem = nullptr;
    QAction *_volumeItem = nullptr;
    QAction *_volumeUpItem = nullptr;
    QAction *_volumeDownItem = nullptr;
    QAction *_muteItem = nullptr;
    QAction *_showItem = nullptr;
    QAction *_hideItem = nullptr;
    QAction *_quitItem = nullptr;
    // The sleep timer's submenu: one checkable entry per choice of minutes (0: off).
    QMenu *_sleepMenu = nullptr;
    QList<QPair<int, QAction *>> _sleepItems;
    QMetaObject::Connection _modelSubscription;
    QMetaObject::Connection _sleepSubscription;
    // A move (no edges) or resize the window carries out itself, from where the pointer was
    // first seen moving.
    struct HandDrag
    {
        Qt::Edges edges;
        QRect start;
        std::optional<QPointF> origin;
    };
    std::optional<HandDrag> _handDrag;
    bool _quitting = false;
    bool _minimizeToTray = true;
    bool _trayOnlyMode = false;
    bool _trackNotifications = true;
    bool _trayAvailable = false;
};

} // namespace orvo
