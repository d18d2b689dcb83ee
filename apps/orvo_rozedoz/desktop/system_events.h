#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace orvo {

class Playback;

// What the machine says on the system bus about the stream's fate: logind's going to sleep and
// waking, and NetworkManager's connectivity and primary connection. The bus address comes from
// DBUS_SYSTEM_BUS_ADDRESS, as for any D-Bus program. Without a bus, logind or NetworkManager it
// logs so once and says nothing of that source.
//
// While it listens it holds a logind delay lock, so that the machine waits for the sound to
// stop before it sleeps; the holder releases it once the sound has stopped.
class SystemEvents : public QObject
{
    Q_OBJECT

public:
    explicit SystemEvents(QObject *parent = nullptr);
    ~SystemEvents() override;

    // Connects and starts listening; what is missing is logged once.
    void start();
    bool isConnected() const { return _bus.isConnected(); }
    bool holdsSleepLock() const { return _sleepLock.isValid(); }

    // Lets the machine sleep now.
    void releaseSleepLock();
    // Hands what it hears to `playback`: the sleep lock goes once its sound has stopped.
    void drive(Playback *playback);

signals:
    // Going to sleep (true) or woken (false).
    void sleepChanged(bool sleeping);
    // Whether the network reaches the internet.
    void connectivityChanged(bool online);
    void primaryConnectionChanged();

private slots:
    void _onPrepareForSleep(bool sleeping);
    void _onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                              const QStringList &invalidated);
    void _onManagerPropertiesChanged(const QVariantMap &changed);

private:
    void _takeSleepLock();
    void _checkService(const QString &service, const QString &missing);
    void _readNetworkState();
    void _applyNetwork(const QVariantMap &changed, bool initial);

    QString _connectionName;
    QDBusConnection _bus{QString()};
    QDBusUnixFileDescriptor _sleepLock;
    bool _online = true;
    QString _primaryConnection;
};

} // namespace orvo
