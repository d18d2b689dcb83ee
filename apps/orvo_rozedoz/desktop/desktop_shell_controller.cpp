/*
 * Runs the desktop side of the player: it styles the frameless main window, keeps a tray icon and
 * menu while a tray host exists, stores three flags and moves or resizes the window. init must run
 * first. It opens the settings, then starts a tray-host watch. Next, on this object's thread, it
 * styles the window, builds the tray, subscribes to model changes and shows the window. Tray
 * availability changes later rebuild or remove the tray and reapply tray-only mode. Menu labels
 * are refreshed on model, sleep timer and language changes, and changed() follows each settings
 * change.
 */
#include "desktop/desktop_shell_controller.h"

#include "base/asset_paths.h"
#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "desktop/tray_host_watch.h"
#include "desktop/window_effects.h"
#include "desktop/window_resize_frame.h"
#include "log_categories.h"
#include "model/player_model.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace orvo {
namespace {
// Settings keys of the three stored flags.
const QString appTitle = QStringLiteral("ORVO Rozedoz");
const QString keyMinimizeToTray = QStringLiteral("minimizeToTray");
const QString keyTrayOnlyMode = QStringLiteral("trayOnlyMode");
const QString keyTrackNotifications = QStringLiteral("trackNotifications");
// A tray item moves the volume by a tenth of the scale: two presses of a volume key.
constexpr int trayVolumeSteps = 2;

// The application's main window: the first top-level Qt Quick window that belongs to no other.
QQuickWindow *applicationWindow()
{
    // Windows with a transient parent, such as dialogs, are skipped; the result is null when no Qt
    // Quick window is found.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *candidate : windows) {
        if (auto *quickWindow = qobject_cast<QQuickWindow *>(candidate); quickWindow && !candidate->transientParent())
            return quickWindow;
    }
    return nullptr;
}
} // namespace

// The tray support check is kept as a function that asks Qt later, and is handed to the
// TrayHostWatch that init creates.
DesktopShellController::DesktopShellController(PlayerModel *model, QObject *parent)
    : QObject(parent), _playerModel(model), _traySupported([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
}

DesktopShellController::~DesktopShellController()
{
    disconnect(_modelSubscription);
    disconnect(_sleepSubscription);
    _removeTray();
}

void DesktopShellController::setWindow(QQuickWindow *window)
{
    // Setting the same window again emits nothing.
    if (window == _window)
        return;
    _window = window;
    _notify();
}

// The stored future is used once, by the next init, in place of opening the settings there.
void DesktopShellController::setSettings(QFuture<std::shared_ptr<SettingsStore>> opening)
{
    _settingsOpening = std::move(opening);
}

// Gives the label, a space, the percent PlayerModel::volumePercentOf reports and a percent sign.
QString DesktopShellController::volumeLine(const QString &label, double volume)
{
    // As the title bar shows it.
    return label + u' ' + QString::number(PlayerModel::volumePercentOf(volume)) + u'%';
}

bool DesktopShellController::eventFilter(QObject *watched, QEvent *event)
{
    // A language change reaches the menu, which is filtered, and its labels are translated again.
    if (watched == _trayMenu.get() && event->type() == QEvent::LanguageChange)
        _refreshTrayMenuLabels();
    // A drag that the system could not take is followed by hand. The window's geometry is set from
    // the geometry at the start plus the pointer's offset since the first move. Example: start at
    // (100,100), first move at (500,300), pointer now at (520,290): delta (20,-10) puts the window
    // at (120,90).
    if (watched == _window && _handDrag) {
        if (event->type() == QEvent::MouseMove) {
            const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
            if (!_handDrag->origin)
                _handDrag->origin = at;
            const QPoint delta = (at - *_handDrag->origin).toPoint();
            _window->setGeometry(_handDrag->edges
                                     ? resizedGeometry(_handDrag->start, _handDrag->edges, delta, _window->minimumSize())
                                     : _handDrag->start.translated(delta));
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Releasing the button ends the drag and removes the filter, so later moves no longer
            // move the window.
            _handDrag.reset();
            _window->removeEventFilter(this);
        }
    }
    // Events are passed on as the base class decides and are never swallowed here.
    return QObject::eventFilter(watched, event);
}

QFuture<void> DesktopShellController::init()
{
    QFuture<std::shared_ptr<SettingsStore>> opening =
        _settingsOpening ? *std::exchange(_settingsOpening, std::nullopt) : SettingsStore::open();
    QFuture<void> done = opening
        .then(this, [this](std::shared_ptr<SettingsStore> store) {
            _settings = std::move(store);
            // With no stored value, minimise to tray and track notifications are on and tray-only
            // mode is off.
            _minimizeToTray = _settings->flag(keyMinimizeToTray).value_or(true);
            _trayOnlyMode = _settings->flag(keyTrayOnlyMode).value_or(false);
            _trackNotifications = _settings->flag(keyTrackNotifications).value_or(true);
            // The watcher is made once. Its start future is returned, and unwrap makes the next
            // step wait for it; later inits get a ready future.
            if (!_trayHosts) {
                _trayHosts = std::make_unique<TrayHostWatch>(_traySupported);
                connect(_trayHosts.get(), &TrayHostWatch::availableChanged, this,
                        &DesktopShellController::_onTrayAvailabilityChanged);
                return _trayHosts->start(QDBusConnection::sessionBus());
            }
            return QtFuture::makeReadyFuture();
        })
        .unwrap()
        .then(this, [this] {
            // A window given through setWindow wins over the search.
            if (!_window)
                _window = applicationWindow();
            _styleWindow();
            _setupTray();
            // Subscribes only once, however often init runs.
            if (_playerModel && !_modelSubscription) {
                _modelSubscription = connect(_playerModel, &PlayerModel::changed, this,
                                             &DesktopShellController::_refreshTrayMenuLabels);
                _sleepSubscription = connect(_playerModel->sleepTimer(), &SleepTimer::changed, this,
                                             &DesktopShellController::_refreshTrayMenuLabels);
            }
            // Tray-only mode is applied after the tray is built, because it needs _trayAvailable.
            // The window is shown after that, so its hints are set first.
            _applyTrayOnlyMode();
            showWindow();
            _notify();
        });
    catchUncaught(done, this);
    return done;
}

void DesktopShellController::_styleWindow()
{
    if (!_window)
        return;
    _window->setTitle(appTitle);
    // Our own title bar replaces the system's, buttons included.
    _window->setFlags(_window->flags() | Qt::Window | Qt::FramelessWindowHint);
    _window->setColor(QColor(5, 5, 5));
    applyWindowBlur(_window);
    // The hand-followed resize also keeps to this size, because it passes the window's minimum
    // size on.
    _window->setMinimumSize(QSize(620, 620));
}

void DesktopShellController::_setupTray()
{
    // While a tray icon exists it is not built again.
    if (_trayIcon)
        return;
    // Without a tray host there is no tray, and _trayAvailable stays false for tray-only mode.
    _trayAvailable = _trayHosts && _trayHosts->available();
    if (!_trayAvailable)
        return;
    _trayIcon = std::make_unique<QSystemTrayIcon>();
    _trayIcon->setToolTip(appTitle);
    const QIcon picture(assetPath(QStringLiteral("icons/tray_icon.png")));
    // The icon is set only when the file gives a picture; otherwise the tray icon has none.
    if (!picture.availableSizes().isEmpty())
        _trayIcon->setIcon(picture);

    _trayMenu = std::make_unique<QMenu>();
    _trayMenu->installEventFilter(this);
    _playItem = _addItem(tr("Play"), [this] {
        if (_playerModel)
            _playerModel->togglePlayback();
    });
    _trayMenu->addSeparator();
    // 0.7 only fills the line until the refresh at the end sets the real volume.
    _volumeItem = _addItem(volumeLine(tr("Volume"), 0.7), {});
    _volumeItem->setEnabled(false); // a display line
    _volumeUpItem = _addItem(tr("Volume up"), [this] {
        if (_playerModel)
            _playerModel->stepVolume(trayVolumeSteps);
    });
    _volumeDownItem = _addItem(tr("Volume down"), [this] {
        if (_playerModel)
            _playerModel->stepVolume(-trayVolumeSteps);
    });
    _muteItem = _addItem(tr("Mute"), [this] {
        if (_playerModel)
            _playerModel->toggleMute();
    });
    _trayMenu->addSeparator();
    _showItem = _addItem(tr("Show ORVO Rozedoz"), [this] { showWindow(); });
    _hideItem = _addItem(tr("Hide to tray"), [this] { hideToTray(); });
    _sleepMenu = _trayMenu->addMenu(tr("Sleep timer"));
    // The group makes the sleep choices exclusive; the submenu owns it.
    auto *sleepChoices = new QActionGroup(_sleepMenu);
    // 0 is the entry that turns the timer off.
    for (const int minutes : {0, 15, 30, 45, 60, 90}) {
        QAction *item = _sleepMenu->addAction(QString());
        item->setCheckable(true);
        sleepChoices->addAction(item);
        connect(item, &QAction::triggered, this, [this, minutes] {
            if (_playerModel)
                _playerModel->sleepTimer()->setMinutes(minutes);
        });
        _sleepItems.append({minutes, item});
    }
    _trayMenu->addSeparator();
    _quitItem = _addItem(tr("Quit"), [this] { quit(); });

    _trayIcon->setContextMenu(_trayMenu.get()); // opens on a right click
    // A left click opens the same menu, so either button reaches it.
    connect(_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the left click; the context menu already handles the right.
        if (reason == QSystemTrayIcon::Trigger && _trayMenu)
            _trayMenu->popup(QCursor::pos());
    });
    _trayIcon->setVisible(true);
    _refreshTrayMenuLabels();
}

void DesktopShellController::_removeTray()
{
    // Each item is disconnected from this and the pointers are cleared, because resetting the menu
    // destroys the actions and the submenu.
    for (QAction *item : std::as_const(_menuItems))
        item->disconnect(this);
    _menuItems.clear();
    _sleepItems.clear();
    _playItem = _volumeItem = _volumeUpItem = _volumeDownItem = _muteItem = _showItem = _hideItem = _quitItem = nullptr;
    _sleepMenu = nullptr;
    if (_trayIcon)
        _trayIcon->hide();
    _trayIcon.reset();
    _trayMenu.reset(); // its actions and the sleep submenu go with it
}

void DesktopShellController::_onTrayAvailabilityChanged(bool available)
{
    qCInfo(lcDesktop).noquote() << (available ? QStringLiteral("tray host available")
                                              : QStringLiteral("tray host gone: the window stays on screen"));
    if (available) {
        _setupTray();
    } else {
        _trayAvailable = false;
        _removeTray();
        // Hidden to a tray that is no more, the window would have no way back.
        if (_window && !_window->isVisible() && !_quitting)
            showWindow();
    }
    // Tray-only mode depends on tray availability, so it is applied again either way.
    _applyTrayOnlyMode();
    _notify();
}

QAction *DesktopShellController::_addItem(const QString &label, std::function<void()> onClick)
{
    QAction *item = _trayMenu->addAction(label);
    // Display lines get no handler.
    if (onClick)
        connect(item, &QAction::triggered, this, std::move(onClick));
    _menuItems.append(item);
    return item;
}

void DesktopShellController::_refreshTrayMenuLabels()
{
    if (!_trayMenu)
        return;
    // Buffering counts as playing, so the item offers Pause while a stream connects.
    const bool playing = _playerModel && _playerModel->playback()->isPlayingOrBuffering();
    _playItem->setText(playing ? tr("Pause") : tr("Play"));
    _volumeItem->setText(volumeLine(tr("Volume"), _playerModel ? _playerModel->volume() : 0.7));
    _muteItem->setText(_playerModel && _playerModel->muted() ? tr("Unmute") : tr("Mute"));
    _volumeUpItem->setText(tr("Volume up"));
    _volumeDownItem->setText(tr("Volume down"));
    _showItem->setText(tr("Show ORVO Rozedoz"));
    _hideItem->setText(tr("Hide to tray"));
    _quitItem->setText(tr("Quit"));
    const int sleepMinutes = _playerModel ? _playerModel->sleepTimer()->minutes() : 0;
    // The title gains the remaining time while a timer runs. For example, with 12 minutes left:
    // "Sleep timer (Sleeps in 12 min)". Reaching that branch needs sleepMinutes > 0, which needs a
    // model.
    _sleepMenu->setTitle(sleepMinutes > 0 ? tr("Sleep timer") + QStringLiteral(" (") +
                                                tr("Sleeps in %n min", nullptr,
                                                   _playerModel->sleepTimer()->remainingMinutes()) +
                                                QStringLiteral(")")
                                          : tr("Sleep timer"));
    for (const auto &[minutes, item] : std::as_const(_sleepItems)) {
        //: The sleep timer is off.
        item->setText(minutes == 0 ? tr("Off") : tr("%n min", nullptr, minutes));
        // Only the entry equal to the timer's minutes is checked; a value not in the list checks
        // none.
        item->setChecked(minutes == sleepMinutes);
    }
}

void DesktopShellController::_applyTrayOnlyMode()
{
    if (!_window)
        return;
    // Without a tray a minimised window would have no way back but its taskbar entry: keep it.
    const bool hide = _trayOnlyMode && _trayAvailable;
    QString reason;
    if (_trayOnlyMode && !_trayAvailable)
        reason = QStringLiteral("no tray on this desktop");
    // Called whether hiding or not, so turning the mode off shows the entry again. A failure is
    // logged only while the mode is on, and "no tray" takes precedence.
    const QString failure = setTaskbarEntryHidden(_window, hide);
    if (reason.isEmpty() && _trayOnlyMode)
        reason = failure;
    if (!reason.isEmpty())
        qCInfo(lcDesktop).noquote() << QStringLiteral("tray-only mode unavailable: ") + reason;
}

void DesktopShellController::showWindow()
{
    if (!_window)
        return;
    // The window manager forgets a hidden window's hints; give them again before it maps.
    if (!_window->isVisible() && _trayOnlyMode && _trayAvailable)
        setTaskbarEntryHidden(_window, true);
    // Clears only the minimised state and keeps others, such as maximised.
    if (_window->windowStates() & Qt::WindowMinimized)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->requestActivate();
}

void DesktopShellController::hideToTray()
{
    if (!_window)
        return;
    // Without a tray icon the window is minimised instead, so it stays reachable.
    if (_trayIcon)
        _window->hide();
    else
        _window->showMinimized();
}

void DesktopShellController::minimizeOrHide()
{
    if (!_window)
        return;
    // Hides only when the setting is on and a tray icon exists.
    if (_minimizeToTray && _trayIcon)
        hideToTray();
    else
        _window->showMinimized();
}

void DesktopShellController::toggleMaximize()
{
    if (!_window)
        return;
    if (_window->windowStates() & Qt::WindowMaximized)
        _window->showNormal();
    else
        _window->showMaximized();
}

bool DesktopShellController::startDragging()
{
    if (!_window)
        return false;
    // The system move is tried first. When it is refused the pointer is followed by hand, and
    // false tells the caller so.
    if (_window->startSystemMove())
        return true;
    _followPointer({});
    return false;
}

bool DesktopShellController::startResizing(Qt::Edges edges)
{
    // Nothing happens when no edge is given or the window is maximised or full screen.
    if (!_window || !edges || (_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return false;
    if (_window->startSystemResize(edges))
        return true;
    _followPointer(edges);
    return false;
}

void DesktopShellController::_followPointer(Qt::Edges edges)
{
    // The origin stays empty until the first move event.
    _handDrag = HandDrag{edges, _window->geometry(), std::nullopt};
    _window->installEventFilter(this);
}

void DesktopShellController::quit()
{
    // A second quit while the first is pending does nothing.
    if (_quitting)
        return;
    _quitting = true;
    qCInfo(lcDesktop).noquote() << QStringLiteral("quit");
    if (_trayIcon)
        _trayIcon->hide();
    // On the next turn, so that the icon is gone first. The entry point then takes the interface
    // down, stops the player, closes the history and writes out the log.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                              Qt::QueuedConnection);
}

QFuture<void> DesktopShellController::setMinimizeToTray(bool value)
{
    // The value takes effect at once. changed() follows only after the write completes; without
    // settings the write is an already-ready future.
    _minimizeToTray = value;
    QFuture<void> written = _settings ? _settings->setFlag(keyMinimizeToTray, value) : QtFuture::makeReadyFuture();
    return reportFailures(written.then(this, [this] { _notify(); }), this);
}

QFuture<void> DesktopShellController::setTrayOnlyMode(bool value)
{
    _trayOnlyMode = value;
    QFuture<void> written = _settings ? _settings->setFlag(keyTrayOnlyMode, value) : QtFuture::makeReadyFuture();
    // Tray-only mode is reapplied only after the flag has been written.
    return reportFailures(written.then(this,
                                       [this] {
                                           _applyTrayOnlyMode();
                                           _notify();
                                       }),
                          this);
}

QFuture<void> DesktopShellController::setTrackNotifications(bool value)
{
    _trackNotifications = value;
    QFuture<void> written = _settings ? _settings->setFlag(keyTrackNotifications, value) : QtFuture::makeReadyFuture();
    return reportFailures(written.then(this, [this] { _notify(); }), this);
}

void DesktopShellController::_notify()
{
    // One signal stands for every change: window, flags and tray availability.
    emit changed();
}

} // namespace orvo
