/*
 * Follows logind and NetworkManager over its own connection to the system bus and turns what they
 * say into sleepChanged, connectivityChanged and primaryConnectionChanged. start() opens the
 * connection and subscribes to the signals. It then asks the bus whether each service has an
 * owner. An owned logind leads to taking the sleep delay lock, and an owned NetworkManager to a
 * first read of its state. The lock is taken again on each wake, and drive() releases it once
 * Playback's future for going to sleep has finished. Network properties from both
 * PropertiesChanged subscriptions and from the first GetAll all pass through _applyNetwork, which
 * emits only when a value changes.
 */
#include "desktop/system_events.h"

#include "base/error_hooks.h"
#include "model/playback.h"

#include "log_categories.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>

namespace orvo {
namespace {
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString networkService = QStringLiteral("org.freedesktop.NetworkManager");
const QString networkPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString keyConnectivity = QStringLiteral("Connectivity");
const QString keyPrimary = QStringLiteral("PrimaryConnection");

// NetworkManager's NMConnectivityState: none, behind a portal and limited reach no internet;
// unknown (no check configured) is taken for connected.
bool reachesInternet(uint connectivity)
{
    // Any other value, 0 and 4 included, counts as online: 3 gives false, 4 gives true.
    return connectivity != 1 && connectivity != 2 && connectivity != 3;
}

// Takes a value holding either a QDBusObjectPath or anything convertible to a string, and gives
// the path text either way.
QString objectPathOf(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// Counts instances so that each gets its own connection name, since connectToBus hands back the
// existing connection when a name is already in use.
int g_connections = 0;
} // namespace

// The second instance, for example, uses orvo-system-events-2, so disconnecting in one destructor
// never closes another instance's connection.
SystemEvents::SystemEvents(QObject *parent)
    : QObject(parent), _connectionName(QStringLiteral("orvo-system-events-%1").arg(++g_connections))
{
}

SystemEvents::~SystemEvents()
{
    // _bus is pointed at an unnamed, unconnected connection first, so it holds no reference to the
    // named one when that is closed.
    _bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(_connectionName);
}

void SystemEvents::start()
{
    // When the variable is unset, the usual system bus socket path is used.
    const QString address = qEnvironmentVariable(
        "DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=/run/dbus/system_bus_socket"));
    _bus = QDBusConnection::connectToBus(address, _connectionName);
    // Without a bus, nothing is subscribed and no service check runs, so this object never emits
    // and holdsSleepLock stays false.
    if (!_bus.isConnected()) {
        qCInfo(lcDesktop).noquote()
            << QStringLiteral("no system bus (") + _bus.lastError().message() +
                   QStringLiteral("): sleep, wake and network changes are not followed");
        return;
    }
    // Subscribing before the ownership checks means signals are received from here on, even while
    // those checks are still waiting for their answers.
    _bus.connect(logindService, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(_onPrepareForSleep(bool)));
    // The standard properties signal names the changed interface, and _onPropertiesChanged filters
    // on that name.
    _bus.connect(networkService, networkPath, propertiesInterface,
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(_onPropertiesChanged(QString, QVariantMap, QStringList)));
    // Older NetworkManagers say it on their own interface only.
    _bus.connect(networkService, networkPath, networkService, QStringLiteral("PropertiesChanged"),
                 this, SLOT(_onManagerPropertiesChanged(QVariantMap)));
    _checkService(logindService, QStringLiteral("no logind on the system bus: sleep and wake are "
                                                "not followed"));
    _checkService(networkService, QStringLiteral("no NetworkManager on the system bus: network "
                                                 "changes are not followed"));
}

// Asks the bus daemon's NameHasOwner about `service`. An error or false logs `missing` and stops.
// True takes the sleep lock for logind, or reads the network state for any other service.
void SystemEvents::_checkService(const QString &service, const QString &missing)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << service;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, service, missing](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<bool> reply = *call;
                if (reply.isError() || !reply.value()) {
                    qCInfo(lcDesktop).noquote() << missing;
                    return;
                }
                if (service == logindService)
                    _takeSleepLock();
                else
                    _readNetworkState();
            });
}

// Asks logind for an inhibitor on sleep. The reply is a file descriptor, and while it stays open,
// logind waits before sleeping.
void SystemEvents::_takeSleepLock()
{
    // A lock already held is kept, so that no second descriptor is stored over it.
    if (_sleepLock.isValid())
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(logindService, logindPath, logindManager,
                                                      QStringLiteral("Inhibit"));
    // The arguments follow Inhibit's order (what, who, why, mode); "delay" means sleep goes ahead
    // once the descriptor is closed.
    ask << QStringLiteral("sleep") << QStringLiteral("ORVO Rozedoz")
        << QStringLiteral("Stopping the sound before sleep") << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
                if (reply.isError()) {
                    qCInfo(lcDesktop).noquote()
                        << QStringLiteral("no sleep delay lock: ") + reply.error().message();
                    return;
                }
                _sleepLock = reply.value();
            });
}

void SystemEvents::releaseSleepLock()
{
    // Closing the descriptor is what lets logind go on.
    _sleepLock = QDBusUnixFileDescriptor();
}

void SystemEvents::drive(Playback *playback)
{
    // When going to sleep, the lock is released only after the future returned by Playback
    // finishes, in a continuation on this object's thread. On waking nothing is released, because
    // _onPrepareForSleep has already asked for a new lock.
    connect(this, &SystemEvents::sleepChanged, playback, [this, playback](bool sleeping) {
        QFuture<void> stopped = playback->onSleepChanged(sleeping);
        if (sleeping)
            catchUncaught(stopped.then(this, [this] { releaseSleepLock(); }), this);
    });
    connect(this, &SystemEvents::connectivityChanged, playback, &Playback::onConnectivityChanged);
    connect(this, &SystemEvents::primaryConnectionChanged, playback,
            &Playback::onPrimaryConnectionChanged);
}

// logind sends true before sleeping and false after waking. The lock the last sleep used up is
// requested again on waking, so that the next sleep is delayed too.
void SystemEvents::_onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        _takeSleepLock(); // for the next sleep
    emit sleepChanged(sleeping);
}

// Reads all of NetworkManager's properties once. An error is dropped without a log line; later
// changes still arrive through the subscriptions.
void SystemEvents::_readNetworkState()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        networkService, networkPath, propertiesInterface, QStringLiteral("GetAll"));
    ask << networkService;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *call;
                if (!reply.isError())
                    _applyNetwork(reply.value(), true);
            });
}

// The list of invalidated properties is ignored, and only NetworkManager's own interface is
// applied; other interfaces on the same path are skipped.
void SystemEvents::_onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                        const QStringList &)
{
    if (interface == networkService)
        _applyNetwork(changed, false);
}

void SystemEvents::_onManagerPropertiesChanged(const QVariantMap &changed)
{
    _applyNetwork(changed, false);
}

// `initial` is true only for the GetAll result. Connectivity may still emit then, because _online
// starts true and an offline first reading must reach Playback. For example, a GetAll with
// Connectivity 4 emits nothing, while one with 1 emits connectivityChanged(false).
void SystemEvents::_applyNetwork(const QVariantMap &changed, bool initial)
{
    // Both signals may carry the same change: only a change of value counts.
    if (changed.contains(keyConnectivity)) {
        const bool online = reachesInternet(changed.value(keyConnectivity).toUInt());
        if (std::exchange(_online, online) != online)
            emit connectivityChanged(online);
    }
    if (changed.contains(keyPrimary)) {
        const QString primary = objectPathOf(changed.value(keyPrimary));
        // The stored path starts empty, so any first value differs from it; without the `initial`
        // test, that first reading would look like a switch of connection.
        if (std::exchange(_primaryConnection, primary) != primary && !initial)
            emit primaryConnectionChanged();
    }
}

} // namespace orvo
