#pragma once

#include <QDBusConnection>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace orvo {

// Whether a tray host answers, and when that changes. Two kinds count: a StatusNotifierItem host
// known to the watcher (org.kde.StatusNotifierWatcher) on the session bus, and the platform's own
// tray (the X11 system tray). While a watcher runs, its word decides: a watcher without a host
// shows no icon, though Qt would take its presence for a tray. Without one, the platform decides;
// it is asked again every few seconds, as the X11 tray tells nobody when it comes or goes.
// Every bus call is asynchronous.
class TrayHostWatch : public QObject
{
    Q_OBJECT

public:
    // `platformTray` answers whether the platform can show an icon (Qt's own check in the
    // program).
    explicit TrayHostWatch(std::function<bool()> platformTray, QObject *parent = nullptr);
    ~TrayHostWatch() override;

    // Listens on `bus`; completes once the first answer is known (at once without a bus).
    QFuture<void> start(const QDBusConnection &bus);
    bool available() const { return _available; }
    // Asks the platform again; the timer does it while no watcher runs.
    void recheck() { _settle(); }

signals:
    void availableChanged(bool available);

private slots:
    void _askHost();

private:
    void _watcherOwnerChanged(bool present);
    void _settle();

    std::function<bool()> _platformTray;
    QDBusConnection _bus{QString()};
    QDBusServiceWatcher *_serviceWatcher = nullptr;
    QTimer _platformPoll;
    std::unique_ptr<QPromise<void>> _firstAnswer;
    bool _watcherPresent = false;
    bool _hostRegistered = false;
    bool _available = false;
};

} // namespace orvo
