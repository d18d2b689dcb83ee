#pragma once

#include <QNetworkAccessManager>
#include <QString>

class QNetworkRequest;

namespace orvo {

// The HTTP client of the program. Every request it sends carries its User-Agent unless the
// request names one itself, and follows at most five redirects (never from https to http).
// Server certificates are verified the ordinary way; nothing here relaxes that.
class OrvoNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    static constexpr int maxRedirects = 5;

    explicit OrvoNetworkAccessManager(QObject *parent = nullptr);

    // Empty: requests go out with the platform's own agent.
    void setUserAgent(const QString &userAgent);
    QString userAgent() const { return _userAgent; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QString _userAgent;
};

// The one place where HTTP clients of the program are made.
class HttpClientFactory
{
public:
    // "ORVO Rozedoz/1.0 (" + the station's site origin + ")".
    static QString userAgent();

    // Process-wide defaults, installed once at start-up: every client made afterwards carries the
    // User-Agent on every request without setting it itself. Safe to call more than once.
    static void installDefaults();
    static bool defaultsInstalled();

    // A new client (an OrvoNetworkAccessManager). The caller or `parent` owns it. Thread-safe, so
    // it can back a QQmlNetworkAccessManagerFactory (see qml_network_access_manager_factory.h).
    static QNetworkAccessManager *create(QObject *parent = nullptr);

    // Sets the User-Agent and the redirect rules on a request, for code that wants them explicit.
    static void prepare(QNetworkRequest &request);
};

// Client of the now-playing and cover-art lookups: a client from the factory with the
// User-Agent set on it once more, so it carries it even before the defaults are installed.
QNetworkAccessManager *createRadioMetadataHttpClient(QObject *parent = nullptr);

} // namespace orvo
