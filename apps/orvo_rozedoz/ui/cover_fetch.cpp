/*
 * Fetches cover pictures over the network, decodes them, shrinks large ones and keeps them in a
 * cache shared by the whole process, keyed by the address asked for. `fetch` cancels any running
 * reply, then answers from the cache at once when it can, or else starts a GET. That request has a
 * progress handler that cancels it past `maxBytes` and a finished handler that decodes it.
 * `_reply` marks the one reply whose results count: both handlers check against it, so a reply
 * dropped by `abort` or by a newer fetch emits nothing.
 */
#include "ui/cover_fetch.h"

#include <QCache>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>

#include <algorithm>

namespace orvo {

namespace {
// Decoded pictures by the address asked for; the UI thread is the only one that fetches.
QCache<QUrl, QImage> &decodedCovers()
{
    // The cost limit is in bytes, because `insert` is given each image's byte size as its cost.
    static QCache<QUrl, QImage> cache(CoverFetch::cacheBytes);
    return cache;
}
} // namespace

CoverFetch::CoverFetch(QObject *item) : QObject(item), _item(item) {}

CoverFetch::~CoverFetch()
{
    abort();
}

QNetworkAccessManager *CoverFetch::_network()
{
    if (QQmlEngine *engine = qmlEngine(_item)) {
        if (QNetworkAccessManager *manager = engine->networkAccessManager())
            return manager;
    }
    if (!_ownNetwork)
        _ownNetwork = std::make_unique<QNetworkAccessManager>();
    return _ownNetwork.get();
}

void CoverFetch::abort()
{
    if (!_reply)
        return;
    QNetworkReply *reply = _reply;
    _reply = nullptr;
    // `abort()` may emit `finished` straight away; disconnecting first keeps both handlers from
    // running for a reply that was given up.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void CoverFetch::fetch(const QUrl &url)
{
    abort();
    if (const QImage *kept = decodedCovers().object(url)) {
        emit loaded(*kept);
        return;
    }
    QNetworkReply *reply = _network()->get(QNetworkRequest(url));
    _reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // The check against `_reply` keeps a late progress signal from an older reply from
        // cancelling the current one.
        if (received > maxBytes && reply == _reply) {
            abort();
            emit failed();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { _finished(reply); });
}

void CoverFetch::_finished(QNetworkReply *reply)
{
    if (reply != _reply)
        return;
    _reply = nullptr;
    reply->deleteLater();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= maxBytes)
        image.loadFromData(reply->readAll());
    if (image.isNull()) {
        emit failed();
        return;
    }
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // The cost is the image's byte size, at least 1; a 500 × 500 ARGB32 picture costs 1,000,000
    // bytes of the 48 MiB.
    decodedCovers().insert(reply->request().url(), new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    emit loaded(image);
}

} // namespace orvo
