#include "ui/path_glyph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvo {

namespace {
// On the 24 grid.
QPainterPath heart()
{
    QPainterPath path(QPointF(12, 20.6));
    path.cubicTo(12, 20.6, 2.5, 14.6, 2.5, 8.6);
    path.cubicTo(2.5, 5.6, 4.8, 3.4, 7.6, 3.4);
    path.cubicTo(9.5, 3.4, 11.1, 4.5, 12, 6.1);
    path.cubicTo(12.9, 4.5, 14.5, 3.4, 16.4, 3.4);
    path.cubicTo(19.2, 3.4, 21.5, 5.6, 21.5, 8.6);
    path.cubicTo(21.5, 14.6, 12, 20.6, 12, 20.6);
    path.closeSubpath();
    return path;
}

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
    switch (_kind) {
    case Kind::Heart:
        painter->fillPath(grid.map(heart()), _color);
        break;
    case Kind::HeartOutline:
        painter->strokePath(grid.map(heart()), pen);
        break;
    case Kind::Search:
        painter->strokePath(grid.map(magnifier()), pen);
        break;
    case Kind::Ring:
        break;
    }
}

} // namespace orvo
