#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "endpoints.h"

namespace orvo::testing {

// The local station as a child process on free loopback ports, with the program's station file
// for them. It ends with the test: it stops when its standard input closes, and after a time
// limit in any case.
class LocalStation
{
public:
    explicit LocalStation(QStringList extraArguments = {})
    {
        QStringList arguments{QStringLiteral(ORVO_SOURCE_DIR "/tools/local_station/local_station.py"),
                              QStringLiteral("--ports"), QStringLiteral("0"),
                              QStringLiteral("--station-file"), stationFile(),
                              QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--max-seconds"),
                              QStringLiteral("900")};
        arguments += extraArguments;
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("python3"), arguments);
        QDeadlineTimer deadline(120000); // the first start encodes the audio
        while (!_process.canReadLine() && !deadline.hasExpired() && _process.state() != QProcess::NotRunning)
            _process.waitForReadyRead(200);
        _ready = QJsonDocument::fromJson(_process.readLine()).object();
    }
    ~LocalStation()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    bool isReady() const { return !_ready.isEmpty(); }
    // The program's station file for this station (orvo-rozedoz --station FILE), once it is ready.
    QString stationFile() const { return _folder.filePath(QStringLiteral("station.json")); }
    QString site() const { return _ready.value(QStringLiteral("site")).toString(); }
    QString stream(int index) const { return _ready.value(QStringLiteral("streams")).toArray().at(index).toString(); }

    // The station's four endpoints with the real ids and order.
    QList<RadioEndpoint> catalogue() const { return radioOrvoEndpoints(StreamOrigins(stream(0), stream(1), stream(2))); }

    // One call of the control API, e.g. control("fault", "path=/orvo&mode=refuse").
    bool control(const QString &what, const QString &query = {}) const
    {
        QNetworkAccessManager manager;
        QNetworkReply *reply =
            manager.get(QNetworkRequest(QUrl(site() + QStringLiteral("/control/") + what + u'?' + query)));
        QDeadlineTimer deadline(10000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QTest::qWait(10);
        const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        delete reply;
        return ok;
    }

private:
    QTemporaryDir _folder;
    QProcess _process;
    QJsonObject _ready;
};

} // namespace orvo::testing
