/*
 * Paints a round cap in the middle square of its item, filled with a radial gradient whose centre
 * lies off the middle. When `borderWidth` is positive it adds a border that lies wholly inside the
 * circle. Each setter repaints only on a real change, and both border setters emit the same
 * signal.
 */
#include "ui/knob_cap_face.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace orvo {

KnobCapFace::KnobCapFace(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void KnobCapFace::setBorderColor(const QColor &color)
{
    if (color == _borderColor)
        return;
    _borderColor = color;
    emit borderChanged();
    update();
}

void KnobCapFace::setBorderWidth(qreal width)
{
    if (width == _borderWidth)
        return;
    _borderWidth = width;
    emit borderChanged();
    update();
}

void KnobCapFace::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    // On a 60 × 40 item the side is 40, so the circle starts at x = 10, y = 0.
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    const QPointF centre = circle.center();
    // Centre of the light at (0.32, −0.28) of the half-extent, radius 0.9 of the side.
    QRadialGradient light(QPointF(centre.x() + 0.32 * side / 2, centre.y() - 0.28 * side / 2),
                          0.9 * side);
    light.setColorAt(0, QColor(0x3C, 0x3C, 0x40));
    light.setColorAt(0.72, QColor(0x17, 0x17, 0x1A));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(light);
    painter->drawEllipse(circle);
    if (_borderWidth > 0) {
        // The pen is centred on the path, so pulling the ellipse in by half its width keeps the
        // stroke inside the circle: a border of 2 on a side of 40 strokes an ellipse of 38.
        const qreal inset = _borderWidth / 2;
        painter->setPen(QPen(_borderColor, _borderWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
}

} // namespace orvo
