/*
 * Draws a vinyl record in layers: a face that is either the cover picture cut to a circle or a
 * dark gradient, faint groove rings, a sheen, and a yellow label with a soft shadow, a dark border
 * and an SVG logo. Painting runs in updatePolish through _picture.repaint with paint as the
 * callback, and updatePaintNode hands the node to _picture.updateNode. A size change, or a cover
 * that arrives or is dropped, calls _repaint, which marks the picture stale and asks for a polish.
 * The cover comes through _fetch, whose loaded and failed signals set the cover status.
 */
#include "ui/vinyl_disc.h"

#include "ui/soft_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const QColor labelYellow(0xFF, 0xF2, 0x00);

// A radial gradient placed as an alignment of the square (−1…1 on each axis, y downwards) with a
// radius as a fraction of its side.
QRadialGradient gradientIn(const QRectF &square, qreal alignX, qreal alignY, qreal radius)
{
    // With alignment (0.32, −0.28) on a 200-pixel square the centre sits 32 px right of the middle
    // and 28 px above it, and radius 0.95 gives 190 px.
    const QPointF centre = square.center();
    return QRadialGradient(QPointF(centre.x() + alignX * square.width() / 2,
                                   centre.y() + alignY * square.height() / 2),
                           radius * square.width());
}

} // namespace

void VinylGroovePainter::paint(QPainter &painter, const QRectF &area)
{
    const qreal r = std::min(area.width(), area.height()) / 2;
    const QPointF centre = area.center();
    const QColor lighter(32, 31, 34, int(std::lround(0.22 * 255)));
    const QColor darker(19, 18, 20, int(std::lround(0.18 * 255)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 32; ++i) {
        // Rings start at 0.18 of the radius and step out by 0.021 of it; on a disc of radius 100
        // they are 18, 20.1, 22.2 and so on, lighter and darker in turn.
        const qreal ring = (0.18 + 0.021 * i) * r;
        if (ring >= 0.98 * r)
            break;
        painter.setPen(QPen(i % 2 == 0 ? lighter : darker, 1));
        painter.drawEllipse(centre, ring, ring);
    }
    painter.restore();
}

VinylDisc::VinylDisc(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // A loaded picture replaces the face, so the disc is repainted; a failure only changes the
    // status, since _loadCover has already dropped the old cover.
    connect(_fetch, &CoverFetch::loaded, this, [this](const QImage &image) {
        _cover = image;
        _setCoverStatus(CoverStatus::Ready);
        _repaint();
    });
    connect(_fetch, &CoverFetch::failed, this, [this] { _setCoverStatus(CoverStatus::Failed); });
}

VinylDisc::~VinylDisc() = default;

void VinylDisc::setCoverUrl(const QUrl &url)
{
    if (url == _coverUrl)
        return;
    _coverUrl = url;
    emit coverUrlChanged();
    if (isComponentComplete())
        _loadCover();
}

void VinylDisc::componentComplete()
{
    QQuickItem::componentComplete();
    _loadCover();
}

void VinylDisc::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a new size changes the drawing; a move alone keeps the painted picture.
    if (newGeometry.size() != oldGeometry.size())
        _repaint();
}

void VinylDisc::_repaint()
{
    // Several requests before the next polish collapse into one paint, since updatePolish clears
    // the flag.
    _pictureStale = true;
    polish();
}

// Painting happens here, on the GUI thread, before the frame is synchronised.
void VinylDisc::updatePolish()
{
    if (!_pictureStale)
        return;
    _pictureStale = false;
    _picture.repaint(*this, [this](QPainter &painter, const QRectF &area) { paint(painter, area); });
}

QSGNode *VinylDisc::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    return _picture.updateNode(*this, node);
}

void VinylDisc::_setCoverStatus(CoverStatus status)
{
    if (status == _coverStatus)
        return;
    _coverStatus = status;
    emit coverStatusChanged();
}

void VinylDisc::_loadCover()
{
    // The fetch for the previous address is aborted before its cover is dropped.
    _fetch->abort();
    const bool hadCover = !_cover.isNull();
    _cover = QImage();
    // Without a cover the face is the gradient, so a repaint is needed only if a cover was
    // showing.
    if (hadCover)
        _repaint();
    if (_coverUrl.isEmpty()) {
        _setCoverStatus(CoverStatus::None);
        return;
    }
    _setCoverStatus(CoverStatus::Loading);
    _fetch->fetch(_coverUrl);
}

void VinylDisc::paint(QPainter &painter, const QRectF &area)
{
    const qreal side = std::min(area.width(), area.height());
    if (side <= 0)
        return;
    // The disc is the centred square of the shorter side; a 100 × 60 area gives a 60-pixel disc
    // starting at x 20.
    const QRectF disc(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2,
                      side, side);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Layers in order: face, grooves, sheen and label, each drawn over the ones before.
    _paintFace(painter, disc);
    VinylGroovePainter::paint(painter, disc);

    // A white highlight right of the centre and a little below it, 10 % opaque near its middle and
    // clear from 0.42 of its radius outwards.
    QRadialGradient sheen = gradientIn(disc, 0.32, 0.26, 0.95);
    sheen.setColorAt(0.1, QColor(255, 255, 255, int(std::lround(0.1 * 255))));
    sheen.setColorAt(0.42, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheen);
    painter.drawEllipse(disc);

    _paintLabel(painter, disc);
}

void VinylDisc::_paintFace(QPainter &painter, const QRectF &disc)
{
    if (_cover.isNull()) {
        QRadialGradient face = gradientIn(disc, 0.32, -0.28, 0.95);
        face.setColorAt(0, QColor(0x20, 0x1F, 0x22));
        face.setColorAt(1, QColor(0x13, 0x12, 0x14));
        painter.setPen(Qt::NoPen);
        painter.setBrush(face);
        painter.drawEllipse(disc);
        return;
    }
    // The cover fills the circle, cut to its middle; a clip path would leave a jagged edge, so
    // the circle is drawn first and the cover laid over it with source-in.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The face is built in device pixels so the cover stays sharp; drawImage onto disc scales it
    // back to logical size.
    const int pixels = int(std::ceil(disc.width() * dpr));
    QImage face(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    {
        QPainter facePainter(&face);
        facePainter.setRenderHint(QPainter::Antialiasing);
        facePainter.setRenderHint(QPainter::SmoothPixmapTransform);
        facePainter.setPen(Qt::NoPen);
        facePainter.setBrush(Qt::white);
        facePainter.drawEllipse(QRectF(0, 0, pixels, pixels));
        facePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Scaled to cover the whole square and centred; a 400 × 300 cover on a 200-pixel face
        // becomes 266.7 × 200 drawn from x −33.3, so its sides are cut.
        const QSizeF cover = QSizeF(_cover.size()).scaled(QSizeF(pixels, pixels),
                                                          Qt::KeepAspectRatioByExpanding);
        facePainter.drawImage(QRectF((pixels - cover.width()) / 2, (pixels - cover.height()) / 2,
                                     cover.width(), cover.height()),
                              _cover);
    }
    painter.drawImage(disc, face);
}

void VinylDisc::_paintLabel(QPainter &painter, const QRectF &disc)
{
    const qreal side = disc.width();
    // The label is 0.34 of the disc's side, centred on the disc.
    const qreal diameter = 0.34 * side;
    const QRectF label(disc.center().x() - diameter / 2, disc.center().y() - diameter / 2,
                       diameter, diameter);

    SoftShadow shadow;
    shadow.color = QColor(0, 0, 0, 0xC0);
    shadow.blur = 12;
    shadow.offset = QPointF(0, 4);
    // A corner radius of half the diameter makes the shadow a circle; blur 12 and offset (0, 4)
    // set it 4 pixels below the label.
    shadow.paint(painter, label, diameter / 2);

    painter.setPen(Qt::NoPen);
    painter.setBrush(labelYellow);
    painter.drawEllipse(label);
    constexpr qreal border = 3;
    painter.setPen(QPen(QColor(0, 0, 0, int(std::lround(0.75 * 255))), border));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width so the 3-pixel border lies wholly inside the label's edge.
    painter.drawEllipse(label.adjusted(border / 2, border / 2, -border / 2, -border / 2));

    // The logo renderer is created on the first paint and kept; if the resource does not load, the
    // label is drawn without a logo.
    if (!_logo)
        _logo = std::make_unique<QSvgRenderer>(
            QStringLiteral(":/assets/icons/radio_orvo_logo_black.svg"));
    if (!_logo->isValid())
        return;
    const qreal margin = 0.05 * side;
    const QRectF room = label.adjusted(margin, margin, -margin, -margin);
    QSizeF logoSize = _logo->viewBoxF().size();
    // The view box gives the logo's proportions; without one its default size is used, and with
    // neither nothing is drawn.
    if (logoSize.isEmpty())
        logoSize = QSizeF(_logo->defaultSize());
    if (logoSize.isEmpty() || room.isEmpty())
        return;
    // Fitted, keeping proportions, inside the label less a margin of 0.05 of the side on each
    // edge; a 300-pixel disc has a 102-pixel label and a 72-pixel square for the logo.
    logoSize.scale(room.size(), Qt::KeepAspectRatio);
    _logo->render(&painter, QRectF(room.center().x() - logoSize.width() / 2,
                                   room.center().y() - logoSize.height() / 2, logoSize.width(),
                                   logoSize.height()));
}

} // namespace orvo
