/*
 * Implements a painted shadow whose colour, blur, spread and offset live in a SoftShadow value,
 * with the corner radius held beside it. Every setter ignores an unchanged value; otherwise it
 * stores the value and calls _changed, which emits the one shared shadowChanged signal and
 * schedules a repaint. paint draws into the bounding rect shrunk by margin on every side.
 */
#include "ui/box_shadow.h"

#include <QPainter>

namespace orvo {

BoxShadow::BoxShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Black at alpha 0x80 (128 of 255) unless QML sets a colour.
    _shadow.color = QColor(0, 0, 0, 0x80);
}

void BoxShadow::_changed()
{
    emit shadowChanged();
    update();
}

void BoxShadow::setColor(const QColor &color)
{
    if (color == _shadow.color)
        return;
    _shadow.color = color;
    _changed();
}

void BoxShadow::setBlur(qreal blur)
{
    if (blur == _shadow.blur)
        return;
    _shadow.blur = blur;
    _changed();
}

void BoxShadow::setSpread(qreal spread)
{
    if (spread == _shadow.spread)
        return;
    _shadow.spread = spread;
    _changed();
}

void BoxShadow::setOffsetX(qreal x)
{
    if (x == _shadow.offset.x())
        return;
    _shadow.offset.setX(x);
    _changed();
}

void BoxShadow::setOffsetY(qreal y)
{
    if (y == _shadow.offset.y())
        return;
    _shadow.offset.setY(y);
    _changed();
}

void BoxShadow::setRadius(qreal radius)
{
    if (radius == _radius)
        return;
    _radius = radius;
    _changed();
}

void BoxShadow::paint(QPainter *painter)
{
    const qreal m = margin();
    _shadow.paint(*painter, boundingRect().adjusted(m, m, -m, -m), _radius);
}

} // namespace orvo
