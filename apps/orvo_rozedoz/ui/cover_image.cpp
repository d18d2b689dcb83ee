#include "ui/cover_image.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace orvo {

CoverImage::CoverImage(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(_fetch, &CoverFetch::loaded, this, [this](const QImage &image) {
        _takeCover(image);
        _setStatus(Status::Ready);
        _repaint();
    });
    connect(_fetch, &CoverFetch::failed, this, [this] { _setStatus(Status::Failed); });
}

CoverImage::~CoverImage() = default;

void CoverImage::setSource(const QUrl &url)
{
    if (url == _source)
        return;
    _source = url;
    emit sourceChanged();
    if (isComponentComplete())
        _load();
}

void CoverImage::setRadius(qreal radius)
{
    if (radius == _radius)
        return;
    _radius = radius;
    emit radiusChanged();
    if (!_cover.isNull())
        _repaint();
}

void CoverImage::componentComplete()
{
    QQuickItem::componentComplete();
    _load();
}

void CoverImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size() || _cover.isNull())
        return;
    // Grown past the picture kept for the old size: take the cover again (kept decoded by the
    // fetch, so at once).
    if (_coverReduced && _neededSide() > std::min(_cover.width(), _cover.height()))
        _load();
    else
        _repaint();
}

// The picture's shorter side that this item needs: its longer side in pixels, twice over for a
// sharp result, in steps of powers of two so that a slight resize does not fetch again.
int CoverImage::_neededSide() const
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = int(std::ceil(std::max(width(), height()) * dpr * 2));
    int side = 64;
    while (side < pixels)
        side *= 2;
    return side;
}

void CoverImage::_takeCover(const QImage &image)
{
    const int needed = _neededSide();
    // Not laid out yet: no size to keep it for.
    _coverReduced = width() > 0 && height() > 0 && std::min(image.width(), image.height()) > needed;
    _cover = _coverReduced ? image.scaled(needed, needed, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                           : image;
}

void CoverImage::_setStatus(Status status)
{
    if (status == _status)
        return;
    _status = status;
    emit statusChanged();
}

void CoverImage::_load()
{
    _fetch->abort();
    // The old cover goes at once: it never stands for the next one while that loads.
    if (!_cover.isNull()) {
        _cover = QImage();
        _repaint();
    }
    if (_source.isEmpty()) {
        _setStatus(Status::None);
        return;
    }
    _setStatus(Status::Loading);
    _fetch->fetch(_source);
}

void CoverImage::_repaint()
{
    _pictureStale = true;
    polish();
}

void CoverImage::updatePolish()
{
    if (!_pictureStale)
        return;
    _pictureStale = false;
    if (_cover.isNull()) {
        _picture.clear(*this);
        return;
    }
    _picture.repaint(*this, [this](QPainter &painter, const QRectF &area) {
        paint(painter, area, _cover, _radius);
    });
}

QSGNode *CoverImage::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    return _picture.updateNode(*this, node);
}

void CoverImage::paint(QPainter &painter, const QRectF &area, const QImage &cover, qreal radius)
{
    if (area.isEmpty() || cover.isNull())
        return;
    // A clip path would leave jagged corners: the rounded shape is drawn first and the cover laid
    // over it with source-in, in a picture of its own.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setRenderHint(QPainter::SmoothPixmapTransform);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(Qt::white);
        const qreal r = std::clamp(radius * dpr, 0.0, std::min(pixels.width(), pixels.height()) / 2.0);
        shapePainter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), r, r);
        shapePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QSizeF scaled = QSizeF(cover.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding);
        shapePainter.drawImage(QRectF((pixels.width() - scaled.width()) / 2,
                                      (pixels.height() - scaled.height()) / 2, scaled.width(),
                                      scaled.height()),
                               cover);
    }
    painter.drawImage(area, shape);
}

} // namespace orvo
