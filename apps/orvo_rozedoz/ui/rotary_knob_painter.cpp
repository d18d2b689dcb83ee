#include "ui/rotary_knob_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo {

namespace {

constexpr qreal startDegrees = -135;
constexpr qreal sweepDegrees = 270;

// Degrees of sweep for a level in percent. Levels outside 0…100 would wrap the arc over itself
// and a level that is not a number has no place: both are held to the range, NaN as 0.
qreal sweepFor(qreal percent)
{
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent, qreal(0), qreal(100)) / 100 * sweepDegrees;
}

// Angles here run clockwise on screen (y grows downwards); QPainter's arcs run the other way.
void strokeArc(QPainter &painter, const QRectF &circle, qreal sweep, const QColor &color,
               qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(circle, int(std::lround(-startDegrees * 16)), int(std::lround(-sweep * 16)));
}

} // namespace

RotaryKnobPainter::RotaryKnobPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// A value that is not a number never equals the previous one, so it always repaints.
void RotaryKnobPainter::setValue(qreal value)
{
    if (value == _value)
        return;
    _value = value;
    emit valueChanged();
    update();
}

void RotaryKnobPainter::setPointerValue(qreal value)
{
    if (value == _pointerValue)
        return;
    _pointerValue = value;
    emit pointerValueChanged();
    update();
}

void RotaryKnobPainter::setValueColor(const QColor &color)
{
    if (color == _valueColor)
        return;
    _valueColor = color;
    emit valueColorChanged();
    update();
}

void RotaryKnobPainter::setPointerArcColor(const QColor &color)
{
    if (color == _pointerArcColor)
        return;
    _pointerArcColor = color;
    emit pointerArcColorChanged();
    update();
}

void RotaryKnobPainter::setPointerColor(const QColor &color)
{
    if (color == _pointerColor)
        return;
    _pointerColor = color;
    emit pointerColorChanged();
    update();
}

void RotaryKnobPainter::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QPointF centre(width() / 2, height() / 2);
    const qreal stroke = 0.07 * side;
    const qreal r = (side - stroke) / 2;
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    painter->setRenderHint(QPainter::Antialiasing);

    const qreal a1 = sweepFor(_value);
    const qreal a2 = sweepFor(_pointerValue);
    if (a1 > 0)
        strokeArc(*painter, circle, a1, _valueColor, stroke);
    constexpr qreal radiansPerDegree = std::numbers::pi / 180;
    if (a2 > 0 && std::abs(a2 - a1) * radiansPerDegree > 0.01)
        strokeArc(*painter, circle, a2, _pointerArcColor, stroke);

    // The pointer: a bar along the tangent, just inside the arcs.
    const qreal theta = startDegrees + a2;
    const qreal distance = r - 0.5 * stroke - 2;
    painter->save();
    painter->translate(centre.x() + distance * std::cos(theta * radiansPerDegree),
                       centre.y() + distance * std::sin(theta * radiansPerDegree));
    painter->rotate(theta + 90);
    painter->setPen(Qt::NoPen);
    painter->setBrush(_pointerColor);
    painter->drawRoundedRect(QRectF(-7, -1.5, 14, 3), 1.5, 1.5);
    painter->restore();
}

} // namespace orvo
