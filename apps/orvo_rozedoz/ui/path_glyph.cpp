/*
 * Paints one of two line glyphs in the middle square of its item with one round-capped pen. The
 * ring is an arc drawn directly. The magnifier is a path on a 24-unit grid, mapped onto the
 * square. Each setter repaints only when the value changes, and `lineWidth` is compared with
 * `qFuzzyCompare`.
 */
#include "ui/path_glyph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvo {

namespace {
// On the 24 grid.
QPainterPath magnifier()
{
    QPainterPath path;
    path.addEllipse(QPointF(10, 10), 6.5, 6.5);
    path.moveTo(14.8, 14.8);
    path.lineTo(20.5, 20.5);
    return path;
}
} // namespace

PathGlyph::PathGlyph(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PathGlyph::setKind(Kind kind)
{
    if (kind == _kind)
        return;
    _kind = kind;
    emit glyphChanged();
    update();
}

void PathGlyph::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    emit glyphChanged();
    update();
}

void PathGlyph::setLineWidth(qreal width)
{
    if (qFuzzyCompare(width, _lineWidth))
        return;
    _lineWidth = width;
    emit glyphChanged();
    update();
}

void PathGlyph::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF origin((width() - side) / 2, (height() - side) / 2);
    QPen pen(_color, _lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    if (_kind == Kind::Ring) {
        // Pulling the box in by half the pen width keeps the stroke inside the item; a width of 2
        // pulls it in by 1 on each side.
        const qreal inset = _lineWidth / 2;
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Qt counts angles anticlockwise from three o'clock, in sixteenths of a degree.
        painter->drawArc(QRectF(origin, QSizeF(side, side)).adjusted(inset, inset, -inset, -inset), 90 * 16, -270 * 16);
        return;
    }

    const qreal scale = side / 24;
    QTransform grid;
    grid.translate(origin.x(), origin.y());
    grid.scale(scale, scale);
    // The path is mapped, not the painter, so the pen keeps `lineWidth` at any size. With a side
    // of 48 the scale is 2, and the lens centre lands 20 units past the origin on each axis.
    painter->strokePath(grid.map(magnifier()), pen);
}

} // namespace orvo
