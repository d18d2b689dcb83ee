/*
 * Builds and sends the requests of two listening-history services and turns each HTTP answer into
 * a ScrobbleReply. Every call goes through exchange, which bounds the body, parses it as JSON and
 * marks network failures, 429 and 5xx as retry with any wait the server names. A per-service
 * classify callback then refines the outcome from the status and the service's own error fields.
 * Last.fm calls are form-encoded, signed with an md5 over the sorted parameters and the secret,
 * and sent by GET or POST. ListenBrainz calls carry the user token in a header and a compact JSON
 * body.
 */
#include "scrobbling/scrobble_clients.h"

#include "orvo_build_settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>

#include <algorithm>
#include <memory>

namespace orvo {
namespace {
// A download is aborted once it passes this many bytes, and at most this much is read when it
// finishes, so a body is cut off at this size.
constexpr qint64 maxBodyBytes = 256 * 1024;
// Set on every request through request(); a transfer that stalls this long is aborted by Qt's
// network layer and ends through finished like any other failure.
constexpr int transferTimeoutMs = 30000;

using Outcome = ScrobbleReply::Outcome;

// Sends the request and settles with what came back; never fails.
QFuture<ScrobbleReply> exchange(QNetworkReply *reply,
                                std::function<void(ScrobbleReply &, int status)> classify)
{
    // Shared so the finished handler, which outlives this call, can settle the same promise;
    // start() puts the future in the running state before it is returned.
    auto promise = std::make_shared<QPromise<ScrobbleReply>>();
    promise->start();
    // Aborting still makes the reply emit finished, so the promise settles through the handler
    // below.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received) {
        if (received > maxBodyBytes)
            reply->abort();
    });
    // Both handlers use the reply as their context object, so they are disconnected when
    // deleteLater destroys it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, classify] {
        // Deferred deletion: the reply is still read below and in classify.
        reply->deleteLater();
        ScrobbleReply result;
        // The attribute reads as 0 when no HTTP status was received, as when the connection fails
        // or times out before any headers.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->read(maxBodyBytes);
        // A body that is empty or not a JSON object gives an empty object, so the classify
        // callbacks can look up fields without checks.
        result.body = QJsonDocument::fromJson(bytes).object();
        if (status == 0) {
            result.outcome = Outcome::retry;
            result.error = reply->errorString();
        } else if (status == 429 || status >= 500) {
            // 429 and 5xx are marked retry before classify runs, so a service's callback may keep
            // that or replace it from its own error code.
            result.outcome = Outcome::retry;
            // A Retry-After of "120" gives 120000 ms; an absent or unreadable header gives -1,
            // leaving the wait to the caller's backoff.
            result.retryAfterMs = detail::retryAfterMs(reply->rawHeader("Retry-After"),
                                                       QDateTime::currentMSecsSinceEpoch());
            result.error = QStringLiteral("HTTP %1").arg(status);
        }
        // classify runs only when an HTTP status came back; a network failure keeps retry with
        // Qt's error string.
        if (status != 0)
            classify(result, status);
        // One result, then finish, so continuations attached to the future run once with it.
        promise->addResult(result);
        promise->finish();
    });
    return promise->future();
}

// Every request of both clients is built here, so each gets the same transfer timeout.
QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest r(url);
    r.setTransferTimeout(transferTimeoutMs);
    return r;
}
} // namespace

int detail::retryAfterMs(const QByteArray &header, qint64 nowMs)
{
    // Surrounding whitespace is dropped; an empty header means the server named no wait.
    const QByteArray text = header.trimmed();
    if (text.isEmpty())
        return -1;
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    // Seconds: "30" gives 30000; a negative number gives -1; anything over a day is cut to 86400
    // s, so "90000" gives 86400000, which still fits an int.
    if (number)
        return seconds < 0 ? -1 : int(std::min<qint64>(seconds, 24 * 3600) * 1000);
    // Not a plain integer, such as "1.5": the text is tried as an RFC 2822 date, and a failed
    // parse gives -1.
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    // A date already past gives 0, and one more than a day ahead gives the one-day cap.
    return int(std::clamp<qint64>(when.toMSecsSinceEpoch() - nowMs, 0, 24 * 3600 * 1000));
}

// Last.fm

QString LastFmClient::signature(QList<std::pair<QString, QString>> params, const QString &secret)
{
    // Sorted by the UTF-8 bytes of the names, so "api_key" comes before "method"; values play no
    // part in the order.
    std::sort(params.begin(), params.end(),
              [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    QByteArray text;
    for (const auto &[name, value] : params) {
        // Left out of the signed text even if present; _call adds format only after signing.
        if (name == QLatin1String("format") || name == QLatin1String("callback"))
            continue;
        // Name and value with no separator: api_key=K and method=auth.getToken give
        // "api_keyKmethodauth.getToken", and the secret follows below.
        text += name.toUtf8() + value.toUtf8();
    }
    text += secret.toUtf8();
    // Lowercase hex of the 16-byte digest, 32 characters.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QFuture<ScrobbleReply> LastFmClient::_call(QList<std::pair<QString, QString>> params, bool post)
{
    // api_key goes in before signing so the signature covers it; api_sig is computed over
    // everything so far and appended after.
    params.append({QStringLiteral("api_key"), _config.apiKey});
    params.append({QStringLiteral("api_sig"), signature(params, _config.secret)});
    // format comes last and signature() skips it anyway; it asks for the JSON body that the
    // classify callback reads.
    params.append({QStringLiteral("format"), QStringLiteral("json")});
    QByteArray form;
    // Names and values are percent-encoded and joined as a=b&c=d in list order, the same text for
    // a POST body or a GET query.
    for (const auto &[name, value] : params) {
        if (!form.isEmpty())
            form += '&';
        form += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = _config.apiRoot;
    QNetworkReply *reply = nullptr;
    if (post) {
        QNetworkRequest r = request(url);
        r.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = _network.post(r, form);
    } else {
        // StrictMode expects text that is already percent-encoded, which the form is.
        url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
        reply = _network.get(request(url));
    }
    // Last.fm can report an error in the JSON body whatever the status, so the body's "error" code
    // is checked as well as the HTTP status.
    return exchange(reply, [](ScrobbleReply &result, int status) {
        // A missing "error" field reads as 0; with a status under 400 the reply stays ok, as
        // exchange left it.
        const int code = result.body.value(QLatin1String("error")).toInt();
        const QString message = result.body.value(QLatin1String("message")).toString();
        if (code == 0 && status < 400)
            return;
        // The service's message, cut to 200 characters, wins over exchange's text; without one,
        // the HTTP status is named if no error was set yet.
        if (!message.isEmpty())
            result.error = message.left(200);
        else if (result.error.isEmpty())
            result.error = QStringLiteral("HTTP %1").arg(status);
        // 9: the session is no longer valid; 4, 15: the token is bad or expired; 14: the
        // listener has not approved the token yet; 11, 16, 29: offline or too many calls.
        if (code == 9 || code == 4 || code == 15 || code == 10 || code == 26 || status == 401)
            result.outcome = Outcome::unauthorized;
        else if (code == 14)
            result.outcome = Outcome::pending;
        else if (code == 11 || code == 16 || code == 29 || status == 429 || status >= 500)
            result.outcome = Outcome::retry;
        else
            result.outcome = Outcome::rejected;
    });
}

// First step of desktop sign-in: a signed GET whose body carries "token", which approvalUrl and
// then fetchSession take.
QFuture<ScrobbleReply> LastFmClient::requestToken()
{
    return _call({{QStringLiteral("method"), QStringLiteral("auth.getToken")}}, false);
}

QUrl LastFmClient::approvalUrl(const QString &token) const
{
    // api_key and token are added as query items on the configured auth page; this URL is not
    // signed.
    QUrl url = _config.authPage;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("api_key"), _config.apiKey);
    query.addQueryItem(QStringLiteral("token"), token);
    url.setQuery(query);
    return url;
}

// Signed GET that exchanges an approved token for a session.
QFuture<ScrobbleReply> LastFmClient::fetchSession(const QString &token)
{
    return _call({{QStringLiteral("method"), QStringLiteral("auth.getSession")},
                  {QStringLiteral("token"), token}},
                 false);
}

QFuture<ScrobbleReply> LastFmClient::updateNowPlaying(const QString &sessionKey,
                                                      const QString &artist, const QString &title,
                                                      std::optional<qint64> durationMs)
{
    QList<std::pair<QString, QString>> params{
        {QStringLiteral("method"), QStringLiteral("track.updateNowPlaying")},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("track"), title},
        {QStringLiteral("sk"), sessionKey}};
    // Duration is sent in whole seconds, truncated: 215900 ms gives 215; without a known length
    // the parameter is left out.
    if (durationMs)
        params.append({QStringLiteral("duration"), QString::number(*durationMs / 1000)});
    return _call(params, true);
}

QFuture<ScrobbleReply> LastFmClient::scrobble(const QString &sessionKey,
                                              const ScrobbleItems &listens)
{
    QList<std::pair<QString, QString>> params{
        {QStringLiteral("method"), QStringLiteral("track.scrobble")},
        {QStringLiteral("sk"), sessionKey}};
    // Only the first maxBatch items are indexed, [0] to [49]; _call then signs them all together.
    for (qsizetype i = 0; i < std::min<qsizetype>(listens.size(), maxBatch); ++i) {
        const auto &listen = listens[i];
        const QString n = QStringLiteral("[%1]").arg(i);
        params.append({QStringLiteral("artist") + n, listen.artist});
        params.append({QStringLiteral("track") + n, listen.title});
        // listenedAt is in milliseconds; the service takes whole seconds.
        params.append({QStringLiteral("timestamp") + n, QString::number(listen.listenedAt / 1000)});
        // The station chose it, not the listener.
        params.append({QStringLiteral("chosenByUser") + n, QStringLiteral("0")});
        if (listen.durationMs)
            params.append(
                {QStringLiteral("duration") + n, QString::number(*listen.durationMs / 1000)});
    }
    return _call(params, true);
}

QFuture<ScrobbleReply> LastFmClient::love(const QString &sessionKey, const QString &artist,
                                          const QString &title, bool love)
{
    // One call shape for both directions; only the method name differs.
    return _call({{QStringLiteral("method"),
                   love ? QStringLiteral("track.love") : QStringLiteral("track.unlove")},
                  {QStringLiteral("artist"), artist},
                  {QStringLiteral("track"), title},
                  {QStringLiteral("sk"), sessionKey}},
                 true);
}

// ListenBrainz

QFuture<ScrobbleReply> ListenBrainzClient::_send(const QString &path, const QString &token,
                                                 const QByteArray *body)
{
    QUrl url = _root;
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + path);
    QNetworkRequest r = request(url);
    // The user token goes in the Authorization header as "Token <token>" on every call, the GET
    // included.
    r.setRawHeader("Authorization", "Token " + token.toUtf8());
    QNetworkReply *reply = nullptr;
    // A body means a JSON POST; without one the call is a GET.
    if (body) {
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = _network.post(r, *body);
    } else {
        reply = _network.get(r);
    }
    const QByteArray resetIn = QByteArrayLiteral("X-RateLimit-Reset-In");
    // The reply pointer is read only inside exchange's finished handler, before its deferred
    // deletion takes effect.
    return exchange(reply, [reply, resetIn](ScrobbleReply &result, int status) {
        // When a 429 named no Retry-After, the reset header is tried; it holds seconds, and for a
        // number the nowMs of 0 plays no part.
        if (status == 429 && result.retryAfterMs < 0)
            result.retryAfterMs = detail::retryAfterMs(reply->rawHeader(resetIn), 0);
        // Success, or a retry already set by exchange, is left as it is; only the remaining 4xx
        // answers are classified here.
        if (status < 400 || result.outcome == Outcome::retry)
            return;
        const QString message = result.body.value(QLatin1String("error")).toString();
        result.error =
            message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message.left(200);
        // Only 401 asks the listener to sign in again; every other 4xx refuses the items for good.
        result.outcome = status == 401 ? Outcome::unauthorized : Outcome::rejected;
    });
}

QFuture<ScrobbleReply> ListenBrainzClient::validateToken(const QString &token)
{
    // A 200 alone is not enough: the body's "valid" flag must be true, else the reply becomes
    // unauthorized with the service's message.
    return _send(QStringLiteral("/1/validate-token"), token, nullptr).then([](ScrobbleReply reply) {
        if (reply.outcome == Outcome::ok && !reply.body.value(QLatin1String("valid")).toBool()) {
            reply.outcome = Outcome::unauthorized;
            reply.error = reply.body.value(QLatin1String("message")).toString().left(200);
        }
        return reply;
    });
}

QFuture<ScrobbleReply> ListenBrainzClient::submit(const QString &token, const QString &listenType,
                                                  const ScrobbleItems &items)
{
    // One listen object per item, all in one request; unlike the Last.fm scrobble call, the list
    // is not cut here.
    QJsonArray payload;
    for (const auto &item : items) {
        QJsonObject info{
            {QStringLiteral("submission_client"), QStringLiteral("ORVO Rozedoz")},
            {QStringLiteral("submission_client_version"), QString::fromLatin1(build::appVersion)},
            {QStringLiteral("media_player"), QStringLiteral("ORVO Rozedoz")}};
        // Optional fields are left out when unknown rather than sent as null.
        if (item.durationMs)
            info.insert(QStringLiteral("duration_ms"), *item.durationMs);
        if (item.recordingMbid)
            info.insert(QStringLiteral("recording_mbid"), *item.recordingMbid);
        QJsonObject listen{{QStringLiteral("track_metadata"),
                            QJsonObject{{QStringLiteral("artist_name"), item.artist},
                                        {QStringLiteral("track_name"), item.title},
                                        {QStringLiteral("additional_info"), info}}}};
        // playing_now carries no listen time; the other types get listenedAt in whole seconds.
        if (listenType != QLatin1String("playing_now"))
            listen.insert(QStringLiteral("listened_at"), item.listenedAt / 1000);
        payload.append(listen);
    }
    // The list type and the payload array make up the whole body.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("listen_type"), listenType},
                                                      {QStringLiteral("payload"), payload}})
                                .toJson(QJsonDocument::Compact);
    return _send(QStringLiteral("/1/submit-listens"), token, &body);
}

QFuture<ScrobbleReply> ListenBrainzClient::feedback(const QString &token,
                                                    const QString &recordingMbid, bool love)
{
    // score 1 marks the recording loved; 0 is how an unlove is sent.
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("recording_mbid"), recordingMbid},
                                  {QStringLiteral("score"), love ? 1 : 0}})
            .toJson(QJsonDocument::Compact);
    return _send(QStringLiteral("/1/feedback/recording-feedback"), token, &body);
}

} // namespace orvo
