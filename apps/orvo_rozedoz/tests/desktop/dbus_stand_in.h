#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace orvo::testing {

// One python-dbusmock template on the private bus standing in for the system bus. It ends with
// the test, and with the bus in any case.
class StandIn
{
public:
    StandIn(const QString &templateName, const QString &service, const QString &path)
        : _service(service), _path(path)
    {
        // Its trace of every call goes nowhere; its complaints reach the test's output.
        _process.setStandardOutputFile(QProcess::nullDevice());
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(ORVO_DBUSMOCK_PYTHON),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                        QStringLiteral("--system"), QStringLiteral("--template"), templateName});
        QDeadlineTimer deadline(20000);
        while (!bus().interface()->isServiceRegistered(service) && !deadline.hasExpired())
            QTest::qWait(50);
    }
    ~StandIn()
    {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }
    bool isReady() const { return bus().interface()->isServiceRegistered(_service); }

    // A call on the stand-in's own control interface.
    bool mock(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            _service, _path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return bus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    static QDBusConnection bus()
    {
        return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"),
                                             QStringLiteral("test-observer"));
    }

private:
    QString _service;
    QString _path;
    QProcess _process;
};

} // namespace orvo::testing
