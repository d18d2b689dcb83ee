/*
 * Sends one GET with a time limit and a body cap, and settles its future at most once. It also
 * turns a response into text and JSON values. Every signal handler of the reply shares one
 * ExchangeState, and whichever of the size check, the deadline or the finished signal settles
 * first wins; later outcomes are ignored. After finished the reply deletes itself, taking the
 * deadline timer it parents with it. Text decoding follows the Content-Type charset, and JSON
 * parsing accepts any top-level value.
 */
#include "http_client_factory_io.h"

#include "radio_core_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace orvo {
namespace {

// The settled flag makes the first call of fail or succeed final; every later call returns at
// once, so the promise is finished only once.
struct ExchangeState
{
    QPromise<HttpResponse> promise;
    QByteArray body;
    bool settled = false;

    void fail(const RadioCoreException &error)
    {
        if (settled)
            return;
        settled = true;
        promise.setException(error);
        promise.finish();
    }

    void succeed(HttpResponse response)
    {
        if (settled)
            return;
        settled = true;
        promise.addResult(std::move(response));
        promise.finish();
    }
};

QString describe(const QNetworkRequest &request)
{
    return QStringLiteral("GET ") + request.url().toString(QUrl::FullyEncoded);
}

// Qt turns every status of 400 and above into an error code from one of several ranges (400 and
// 418 become protocol errors, 407 a proxy error), and that code stays even if the connection fails
// later; such a reply is an answer and the caller judges its status. Below 400 an error is a
// transport failure even after a status line: a body cut off, a redirect loop.
bool isAnswer(const QVariant &status, QNetworkReply::NetworkError error)
{
    // A 503 counts as an answer whatever the error code says; a reply with no status and a
    // host-lookup error does not.
    return error == QNetworkReply::NoError || (status.isValid() && status.toInt() >= 400);
}

QString tooLargeMessage(const QNetworkRequest &request, qint64 limit)
{
    return describe(request) + QStringLiteral(": response body larger than ") +
           QString::number(limit) + QStringLiteral(" bytes");
}

} // namespace

QFuture<HttpResponse> sendBoundedGet(QNetworkAccessManager *client, const QNetworkRequest &request,
                                     const BoundedGetLimits &limits)
{
    // Shared by every handler below, so the state stays alive as long as any of their connections
    // can still run.
    auto state = std::make_shared<ExchangeState>();
    state->promise.start();
    QFuture<HttpResponse> future = state->promise.future();

    QNetworkReply *reply = client->get(request);
    const qint64 maxBody = limits.maxBodyBytes;

    // Fails the future first, then aborts; the finished signal the abort brings then finds the
    // state settled and does nothing more.
    auto abortTooLarge = [state, reply, request, maxBody] {
        state->fail(TransportException(tooLargeMessage(request, maxBody)));
        reply->abort();
    };

    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBody, abortTooLarge] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // Checks the declared length before any body byte is buffered: with a cap of 1048576,
            // a Content-Length of 2000000 fails at once. A missing length leaves the check to
            // readyRead.
            if (length.isValid() && length.toLongLong() > maxBody)
                abortTooLarge();
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [state, reply, maxBody, abortTooLarge] {
                         if (state->settled) {
                             reply->readAll(); // a late answer: drained and dropped, never buffered
                             return;
                         }
                         state->body += reply->readAll();
                         // Checked on the running total, so a body without a Content-Length still
                         // stops as soon as it passes the cap.
                         if (state->body.size() > maxBody)
                             abortTooLarge();
                     });

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    QObject::connect(deadline, &QTimer::timeout, reply, [state, reply, request, limits] {
        state->fail(
            TimeoutException(describe(request) + QStringLiteral(" did not complete within ") +
                             QString::number(limits.timeLimit.count()) + QStringLiteral(" ms")));
        // Failing the future does not abort the request yet: it gets lateRequestGrace (30000 ms by
        // default) to finish, while readyRead drains whatever it still sends.
        QTimer::singleShot(limits.lateRequestGrace, reply, [reply] { reply->abort(); });
    });
    deadline->start(limits.timeLimit);

    QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, request, deadline] {
        // Stopped first so the timeout cannot fire once the exchange has ended.
        deadline->stop();
        reply->deleteLater();
        if (state->settled)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!isAnswer(status, reply->error())) {
            state->fail(TransportException(describe(request) + QStringLiteral(": ") +
                                           reply->errorString()));
            return;
        }
        // Picks up bytes that arrived with the finished signal but were not yet read in readyRead.
        state->body += reply->readAll();
        HttpResponse response;
        response.url = reply->url();
        response.statusCode = status.toInt();
        response.contentType = reply->rawHeader("Content-Type");
        response.retryAfter = reply->rawHeader("Retry-After");
        response.body = std::move(state->body);
        state->succeed(std::move(response));
    });
    return future;
}

QString HttpResponse::text() const
{
    // Content-Type: type/subtype *( ";" name "=" value ), names and type case-insensitive.
    const QList<QByteArray> parts = contentType.split(';');
    // For "Text/HTML; Charset=\"utf-8\"" the media type becomes "text/html", and the loop below
    // finds the charset utf-8 with its quotes stripped.
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        charset = parameter.mid(equals + 1).trimmed();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
    }
    if (charset.isEmpty())
        charset = mediaType == "application/json" ? QByteArrayLiteral("UTF-8")
                                                  : QByteArrayLiteral("ISO-8859-1");

    // The whole body is decoded in one call, so the stateless decoder's error flag afterwards
    // covers every byte.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        throw FormatException(
            QStringLiteral("unsupported charset \"%1\" from %2")
                .arg(QString::fromLatin1(charset), url.toString(QUrl::FullyEncoded)));
    QString decoded = decoder.decode(body);
    if (decoder.hasError())
        throw FormatException(
            QStringLiteral("body from %1 is not valid %2")
                .arg(url.toString(QUrl::FullyEncoded), QString::fromLatin1(charset)));
    return decoded;
}

bool tryParseJsonValue(const QString &text, QJsonValue *value, QString *parseError)
{
    // QJsonDocument takes only objects and arrays at the top level; wrapping the text in an array
    // lets scalars (null, numbers, strings) through so that they count as the wrong type, not as
    // malformed JSON. Offsets are reported against the original text.
    const QByteArray wrapped = '[' + text.toUtf8() + "\n]";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // Offsets count the added '[', so one is taken off; an error at that bracket itself is
    // reported as offset 0.
    if (error.error != QJsonParseError::NoError) {
        *parseError = error.errorString() + QStringLiteral(" at offset ") +
                      QString::number(qMax(0, error.offset - 1));
        return false;
    }
    const QJsonArray array = document.array();
    // Text "1, 2" parses into two elements and is reported as garbage at the end; empty or blank
    // text gives an empty array, reported as an illegal value at offset 0.
    if (array.size() != 1) {
        *parseError = array.isEmpty() ? QStringLiteral("illegal value at offset 0")
                                      : QStringLiteral("garbage at the end of the document");
        return false;
    }
    *value = array.at(0);
    return true;
}

QJsonValue parseJsonValue(const QString &text)
{
    QJsonValue value;
    QString parseError;
    if (!tryParseJsonValue(text, &value, &parseError))
        throw FormatException(QStringLiteral("invalid JSON: ") + parseError);
    return value;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

} // namespace orvo
