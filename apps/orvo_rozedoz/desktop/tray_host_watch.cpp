/*
 * Tracks whether a tray icon can be shown by combining the host property of a status-notifier
 * watcher on the session bus with a platform check callback. start() creates a one-shot promise,
 * subscribes to owner changes of the watcher name and to host register and unregister signals, and
 * then asks the bus whether that name is owned. Every answer passes through _watcherOwnerChanged
 * and _askHost into _settle, the single place that computes availability. The first _settle stores
 * the value and completes the promise without emitting. Later calls emit availableChanged only
 * when the value flips. While no watcher is present, a timer re-runs _settle.
 */
#include "desktop/tray_host_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace orvo {
namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that does not answer within this is taken for one without a host.
constexpr int busTimeoutMs = 3000;
constexpr int platformPollMs = 5000;
} // namespace

TrayHostWatch::TrayHostWatch(std::function<bool()> platformTray, QObject *parent)
    : QObject(parent), _platformTray(std::move(platformTray))
{
    // The timer is only configured here. _settle starts and stops it depending on whether a
    // watcher owns the name.
    _platformPoll.setInterval(platformPollMs);
    connect(&_platformPoll, &QTimer::timeout, this, &TrayHostWatch::_settle);
}

TrayHostWatch::~TrayHostWatch()
{
    // Finishes an outstanding promise so that a future handed out by start() is completed when the
    // object goes away before any answer arrived.
    if (_firstAnswer)
        _firstAnswer->finish();
}

QFuture<void> TrayHostWatch::start(const QDBusConnection &bus)
{
    // Each start() gets a fresh promise, and _settle resets the pointer after the first answer.
    _firstAnswer = std::make_unique<QPromise<void>>();
    _firstAnswer->start();
    // The future is taken before any branch, because _settle may finish and reset _firstAnswer
    // synchronously, as in the disconnected case just below.
    QFuture<void> answered = _firstAnswer->future();
    _bus = bus;
    if (!_bus.isConnected()) {
        // Without a bus the watcher stays absent, so _settle decides from the platform alone,
        // completes the future at once and starts the poll timer.
        _settle();
        return answered;
    }
    // The owner argument is the new owner of the name; an empty one means the name was released.
    _serviceWatcher = new QDBusServiceWatcher(watcherService, _bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                _watcherOwnerChanged(!owner.isEmpty());
            });
    // Either signal may leave other hosts behind: the property has the last word.
    _bus.connect(watcherService, watcherPath, watcherInterface,
                 QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(_askHost()));
    _bus.connect(watcherService, watcherPath, watcherInterface,
                 QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(_askHost()));

    // NameHasOwner covers a watcher that was already running before these subscriptions, since
    // serviceOwnerChanged only reports later changes.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << watcherService;
    auto *call = new QDBusPendingCallWatcher(_bus.asyncCall(ask, busTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<bool> reply = *finished;
                // An error or a timeout counts as no watcher, so the first answer still arrives
                // within busTimeoutMs.
                _watcherOwnerChanged(!reply.isError() && reply.value());
            });
    return answered;
}

void TrayHostWatch::_watcherOwnerChanged(bool present)
{
    _watcherPresent = present;
    // Cleared so that a newly appeared watcher's host state is read afresh before it can count as
    // available.
    _hostRegistered = false;
    if (present)
        _askHost();
    else
        _settle();
}

void TrayHostWatch::_askHost()
{
    // Host signals arriving while no watcher is known are ignored.
    if (!_watcherPresent)
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    ask << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *call = new QDBusPendingCallWatcher(_bus.asyncCall(ask, busTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // _watcherPresent is read again because the watcher may have vanished while this
                // call was in flight; a late reply must not revive the host flag.
                _hostRegistered =
                    _watcherPresent && !reply.isError() && reply.value().variant().toBool();
                _settle();
            });
}

void TrayHostWatch::_settle()
{
    // With a watcher the platform must still agree: Qt decides once whether it draws through
    // one, and a watcher that came later finds it drawing nowhere (no tray under Wayland).
    const bool platform = _platformTray && _platformTray();
    // Example: with a watcher, a registered host and a platform check returning false, the result
    // is unavailable; with no watcher and the platform check true, it is available.
    const bool available = _watcherPresent ? _hostRegistered && platform : platform;
    if (_watcherPresent)
        _platformPoll.stop();
    else if (!_platformPoll.isActive())
        _platformPoll.start();
    // On the first answer the value is recorded without emitting availableChanged; completion of
    // the future is the notice.
    if (_firstAnswer) {
        _available = available;
        _firstAnswer->finish();
        _firstAnswer.reset();
        return;
    }
    // Repeated settles with an unchanged result, as the poll timer produces, emit nothing.
    if (available == _available)
        return;
    _available = available;
    emit availableChanged(available);
}

} // namespace orvo
