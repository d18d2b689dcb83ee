#include "ui/rounded_cover.h"

#include <QBuffer>
#include <QCache>
#include <QHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace orvo {

// One download of a picture, shared by every item that waits for the same address.
class CoverFetch : public QObject
{
    Q_OBJECT
public:
    CoverFetch(const QUrl &url, QNetworkAccessManager *network)
    {
        _reply = network->get(QNetworkRequest(url));
        // The download lives as long as its reply, which its manager owns.
        setParent(_reply);
        connect(_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received > RoundedCover::maxCoverBytes || total > RoundedCover::maxCoverBytes)
                _finish(false);
        });
        connect(_reply, &QNetworkReply::finished, this, [this] {
            _finish(_reply->error() == QNetworkReply::NoError);
        });
    }

signals:
    void done(const QByteArray &body, bool ok);

private:
    void _finish(bool ok)
    {
        if (_finished)
            return;
        _finished = true;
        QByteArray body;
        if (ok && _reply->bytesAvailable() <= RoundedCover::maxCoverBytes)
            body = _reply->readAll();
        else
            ok = false;
        emit done(body, ok);
        _reply->disconnect(this);
        if (_reply->isRunning())
            _reply->abort();
        _reply->deleteLater();
    }

    QNetworkReply *_reply = nullptr;
    bool _finished = false;
};

namespace {
// Decoded pictures by address and pixel side (a failed address holds a null picture), bounded
// by their bytes; and the downloads under way.
QCache<QString, QImage> &decodedCovers()
{
    static QCache<QString, QImage> cache(32 * 1024 * 1024);
    return cache;
}
QHash<QUrl, QPointer<CoverFetch>> &fetchesUnderWay()
{
    static QHash<QUrl, QPointer<CoverFetch>> fetches;
    return fetches;
}

QString failedKey(const QUrl &url)
{
    return QStringLiteral("failed ") + url.toString();
}

// The picture decoded to cover a square of `side` pixels, cut to its middle; null when it does
// not decode. Large pictures are decoded at a reduced size straight away.
QImage decodeSquare(const QByteArray &body, int side)
{
    QBuffer buffer;
    buffer.setData(body);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        const double scale = std::max(double(side) / full.width(), double(side) / full.height());
        if (scale < 1)
            reader.setScaledSize(QSize(std::max(side, int(std::ceil(full.width() * scale))),
                                       std::max(side, int(std::ceil(full.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

RoundedCover::RoundedCover(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

RoundedCover::~RoundedCover()
{
    disconnect(_fetchConnection);
}

void RoundedCover::clearCache()
{
    decodedCovers().clear();
}

void RoundedCover::setSource(const QUrl &source)
{
    if (source == _source)
        return;
    _source = source;
    emit sourceChanged();
    if (isComponentComplete())
        _load();
}

void RoundedCover::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, _radius))
        return;
    _radius = radius;
    emit radiusChanged();
    update();
}

void RoundedCover::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    emit colorChanged();
    update();
}

void RoundedCover::_setStatus(Status status)
{
    if (status == _status)
        return;
    _status = status;
    emit statusChanged();
}

void RoundedCover::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    _load();
}

void RoundedCover::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A picture decoded for a smaller square would look soft: decode again for the new one.
    if (isComponentComplete() && _status == Status::Ready && _pixelSide() > _pictureSide)
        _load();
}

// The decoded side for this item: its pixels rounded up to a power of two, so that squares of
// about the same size share one decoded picture.
int RoundedCover::_pixelSide() const
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = int(std::ceil(std::min(width(), height()) * dpr));
    int side = 32;
    while (side < pixels && side < 2048)
        side *= 2;
    return side;
}

QString RoundedCover::_cacheKey() const
{
    return _source.toString() + u'@' + QString::number(_pixelSide());
}

void RoundedCover::_load()
{
    disconnect(_fetchConnection);
    _fetch = nullptr;
    _picture = QImage();
    _pictureSide = 0;
    update();
    if (_source.isEmpty()) {
        _setStatus(Status::None);
        return;
    }
    const QString scheme = _source.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        _setStatus(Status::Failed);
        return;
    }
    if (decodedCovers().contains(failedKey(_source))) {
        _setStatus(Status::Failed);
        return;
    }
    if (const QImage *decoded = decodedCovers().object(_cacheKey())) {
        _picture = *decoded;
        _pictureSide = decoded->width();
        _setStatus(Status::Ready);
        return;
    }
    _setStatus(Status::Loading);
    QPointer<CoverFetch> &fetch = fetchesUnderWay()[_source];
    if (!fetch) {
        QQmlEngine *engine = qmlEngine(this);
        QNetworkAccessManager *network = engine ? engine->networkAccessManager() : nullptr;
        if (!network) {
            fetchesUnderWay().remove(_source);
            _setStatus(Status::Failed);
            return;
        }
        fetch = new CoverFetch(_source, network);
        const QUrl url = _source;
        connect(fetch, &CoverFetch::done, fetch, [url] { fetchesUnderWay().remove(url); });
    }
    _fetch = fetch;
    _fetchConnection = connect(fetch, &CoverFetch::done, this, &RoundedCover::_fetched);
}

void RoundedCover::_fetched(const QByteArray &body, bool ok)
{
    disconnect(_fetchConnection);
    _fetch = nullptr;
    const int side = _pixelSide();
    const QString key = _cacheKey();
    // Another square of the same size may have decoded it already.
    if (const QImage *decoded = decodedCovers().object(key)) {
        _picture = *decoded;
    } else {
        _picture = ok ? decodeSquare(body, side) : QImage();
        if (_picture.isNull())
            decodedCovers().insert(failedKey(_source), new QImage(), 1);
        else
            decodedCovers().insert(key, new QImage(_picture), std::max<qsizetype>(1, _picture.sizeInBytes()));
    }
    _pictureSide = _picture.isNull() ? 0 : _picture.width();
    _setStatus(_picture.isNull() ? Status::Failed : Status::Ready);
    update();
}

void RoundedCover::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(square, _radius, _radius);
    painter->fillPath(shape, _color);
    if (_picture.isNull())
        return;
    // The picture as the brush of the rounded shape: its edge is antialiased like any other.
    QBrush brush(_picture);
    const qreal scale = side / _picture.width();
    QTransform transform;
    transform.translate(square.x(), square.y());
    transform.scale(scale, scale);
    brush.setTransform(transform);
    painter->fillPath(shape, brush);
}

} // namespace orvo

#include "rounded_cover.moc"
