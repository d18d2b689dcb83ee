#include "ui/heart_glyph.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo {

HeartGlyph::HeartGlyph(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void HeartGlyph::setFilled(bool filled)
{
    if (filled == _filled)
        return;
    _filled = filled;
    emit filledChanged();
    update();
}

void HeartGlyph::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    emit colorChanged();
    update();
}

// Two overlapping round lobes and the lines from them down to the tip, on a grid of 24: one
// closed outline, so that the outlined heart has no seams.
QPainterPath HeartGlyph::heartPath(qreal side)
{
    const qreal unit = side / 24;
    const qreal r = 5 * unit;
    const QPointF left(7.5 * unit, 8.5 * unit);
    const QPointF right(16.5 * unit, 8.5 * unit);
    const QPointF tip(12 * unit, 20.5 * unit);
    const QPointF dip(12 * unit, left.y() - std::sqrt(r * r - std::pow(12 * unit - left.x(), 2)));

    // Where the line from the tip touches the left lobe on its outer side.
    const QPointF toTip = tip - left;
    const qreal distance = std::hypot(toTip.x(), toTip.y());
    const qreal touch = std::atan2(toTip.y(), toTip.x()) + std::acos(r / distance);
    const QPointF leftTouch = left + r * QPointF(std::cos(touch), std::sin(touch));
    const QPointF rightTouch(side - leftTouch.x(), leftTouch.y());

    // Angles as QPainterPath counts them: degrees, counter-clockwise on screen.
    const auto angleOf = [](const QPointF &centre, const QPointF &point) {
        return std::atan2(centre.y() - point.y(), point.x() - centre.x()) * 180 / std::numbers::pi;
    };
    const auto box = [r](const QPointF &centre) { return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r); };
    const qreal leftStart = angleOf(left, leftTouch);
    const qreal leftEnd = angleOf(left, dip);
    const qreal rightStart = angleOf(right, dip);
    const qreal rightEnd = angleOf(right, rightTouch);

    QPainterPath heart(tip);
    heart.lineTo(leftTouch);
    // Over the top of each lobe, clockwise on screen.
    heart.arcTo(box(left), leftStart, -(leftStart - leftEnd + 360 * (leftStart < leftEnd)));
    heart.arcTo(box(right), rightStart, -(rightStart - rightEnd + 360 * (rightStart < rightEnd)));
    heart.closeSubpath();
    return heart;
}

void HeartGlyph::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate((width() - side) / 2, (height() - side) / 2);
    const QPainterPath heart = heartPath(side);
    if (_filled) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(_color);
    } else {
        painter->setPen(QPen(_color, side / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPath(heart);
}

} // namespace orvo
