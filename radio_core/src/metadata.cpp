/*
 * Fetches what is on air. The client builds its endpoint URLs once from the configuration and
 * sends each GET through sendBoundedGet with the configuration's limits. The response then goes to
 * _nowPlayingFromResponse, in a continuation tied to this object. close refuses later requests and
 * aborts the running ones by walking the replies that are children of its HTTP client.
 */
#include "metadata.h"

#include "failed_future.h"
#include "http_client_factory.h"
#include "log_categories.h"
#include "metadata_answers.h"
#include "station.h"

#include <QDebug>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>


namespace orvo {
namespace {

QUrl serviceUrl(QString origin, const QString &path)
{
    // Trailing slashes are dropped so an origin ending in "//" and the path "/covers.php" join
    // with exactly one slash.
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return QUrl(origin + path, QUrl::StrictMode);
}

} // namespace

RadioMetadataConfig::RadioMetadataConfig()
{
    const StationOrigins station = currentStation();
    siteOrigin = station.siteOrigin;
    coverServiceOrigin = station.coverServiceOrigin;
    musicBrainzOrigin = station.musicBrainzOrigin;
    coverArtArchiveOrigin = station.coverArtArchiveOrigin;
}

RadioMetadataClient::RadioMetadataClient(QObject *parent)
    : RadioMetadataClient(RadioMetadataConfig(), parent)
{
}

RadioMetadataClient::RadioMetadataClient(const RadioMetadataConfig &config, QObject *parent)
    : QObject(parent), _config(config), _httpClient(createRadioMetadataHttpClient(this)),
      _releaseSearches(new ReleaseSearchLimiter(config.releaseSearch, this)),
      _nowPlayingUri(serviceUrl(config.siteOrigin, QStringLiteral("/player/getRds"))),
      _coverServiceUri(serviceUrl(config.coverServiceOrigin, QStringLiteral("/covers.php")))
{
}

RadioMetadataClient::~RadioMetadataClient() = default;

void RadioMetadataClient::close()
{
    // A second call returns here, so the limiter is closed and the replies aborted only once.
    if (_closed)
        return;
    _closed = true;
    _releaseSearches->close(QStringLiteral("the metadata client is closed"));
    // Replies are children of the HTTP client, so this finds every request still running; each
    // abort fails its future through the finished handler that sendBoundedGet installed.
    const QList<QNetworkReply *> running = _httpClient->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : running)
        reply->abort();
    _httpClient->clearConnectionCache();
}

QNetworkRequest RadioMetadataClient::_request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Set on the request itself, so it goes out even before installDefaults, and the client's
    // createRequest leaves it as it is.
    request.setRawHeader("User-Agent", HttpClientFactory::userAgent().toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    return request;
}

QFuture<HttpResponse> RadioMetadataClient::_get(const QUrl &url,
                                                std::chrono::milliseconds timeLimit)
{
    // The refusal comes back as an already failed future, so callers handle it like any other
    // transport failure.
    if (_closed)
        return failedFuture<HttpResponse>(
            TransportException(QStringLiteral("GET ") + url.toString(QUrl::FullyEncoded) +
                               QStringLiteral(": the metadata client is closed")));
    BoundedGetLimits limits;
    limits.timeLimit = timeLimit;
    limits.maxBodyBytes = _config.maxBodyBytes;
    limits.lateRequestGrace = _config.lateRequestGrace;
    return sendBoundedGet(_httpClient, _request(url), limits);
}

QFuture<NowPlaying> RadioMetadataClient::fetchNowPlaying()
{
    qCInfo(lcMetadata).noquote() << QStringLiteral("rds request ") +
                                        _nowPlayingUri.toString(QUrl::FullyEncoded);
    // The continuation runs in this object's thread; a non-200 status or bad JSON thrown there
    // fails the returned future.
    return _get(_nowPlayingUri, _config.nowPlayingTimeLimit)
        .then(this, [](const HttpResponse &response) { return _nowPlayingFromResponse(response); });
}

} // namespace orvo
