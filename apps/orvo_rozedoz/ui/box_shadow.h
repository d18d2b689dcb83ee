#pragma once

#include "ui/soft_shadow.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// A shadow or glow painted once into the item's own picture, so it looks the same on every scene
// graph renderer (the software one draws no shader effects). The item reaches `margin` beyond the
// shape on every side; place it with `anchors { fill: shape; margins: -margin }`.
class BoxShadow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged FINAL)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shadowChanged FINAL)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY shadowChanged FINAL)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged FINAL)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged FINAL)
    // Corner radius of the shape; half its side makes a circle.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shadowChanged FINAL)
    Q_PROPERTY(qreal margin READ margin NOTIFY shadowChanged FINAL)

public:
    explicit BoxShadow(QQuickItem *parent = nullptr);

    QColor color() const { return _shadow.color; }
    void setColor(const QColor &color);
    qreal blur() const { return _shadow.blur; }
    void setBlur(qreal blur);
    qreal spread() const { return _shadow.spread; }
    void setSpread(qreal spread);
    qreal offsetX() const { return _shadow.offset.x(); }
    void setOffsetX(qreal x);
    qreal offsetY() const { return _shadow.offset.y(); }
    void setOffsetY(qreal y);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    qreal margin() const { return _shadow.reach(); }

    void paint(QPainter *painter) override;

signals:
    void shadowChanged();

private:
    void _changed();

    SoftShadow _shadow;
    qreal _radius = 0;
};

} // namespace orvo
