#pragma once

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

namespace orvo {

// One complete HTTP answer, body read into memory.
struct HttpResponse
{
    QUrl url; // after redirects
    int statusCode = 0;
    QByteArray contentType; // the Content-Type header as received, empty when none
    QByteArray retryAfter;  // the Retry-After header as received, empty when none
    QByteArray body;

    // The body as text: by the charset of the Content-Type; without one, UTF-8 for
    // application/json and ISO-8859-1 for anything else. Throws FormatException for a charset
    // this platform cannot decode or bytes that are invalid in it.
    QString text() const;
};

struct BoundedGetLimits
{
    // The whole exchange, up to the last byte of the body, must finish within this time.
    std::chrono::milliseconds timeLimit{5000};
    // A body larger than this fails the request (checked against Content-Length and while reading).
    qint64 maxBodyBytes = 1024 * 1024;
    // After the time limit the request is left to finish in the background (its result is
    // dropped); one that is still running this much later is aborted, so a server that never
    // answers cannot hold connections of the shared client for ever.
    std::chrono::milliseconds lateRequestGrace{30000};
};

// Sends a GET through `client` and answers the complete response, whatever its status.
// Fails with TimeoutException past the time limit and with TransportException for connection,
// name resolution, TLS and redirect failures, a body cut off or larger than allowed, or an
// aborted request. A status of 400 or above is always answered: its body may then be incomplete,
// as Qt no longer reports a later failure. Runs on the calling thread's event loop; never blocks.
QFuture<HttpResponse> sendBoundedGet(QNetworkAccessManager *client, const QNetworkRequest &request,
                                     const BoundedGetLimits &limits);

// Parses any JSON value at the top level (objects, arrays and also scalars such as null).
// On failure answers false and puts the parser's error text into `parseError`.
bool tryParseJsonValue(const QString &text, QJsonValue *value, QString *parseError);
// The same, throwing FormatException.
QJsonValue parseJsonValue(const QString &text);

// "object", "array", "string", "number", "bool", "null" or "undefined".
QString jsonTypeName(const QJsonValue &value);

} // namespace orvo
