#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// A heart, filled or outlined, in one colour, drawn in the middle square of its item.
class HeartGlyph : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY filledChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit HeartGlyph(QQuickItem *parent = nullptr);

    bool filled() const { return _filled; }
    void setFilled(bool filled);
    QColor color() const { return _color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // The heart's outline in a square of `side` at the origin.
    static QPainterPath heartPath(qreal side);

signals:
    void filledChanged();
    void colorChanged();

private:
    bool _filled = true;
    QColor _color = Qt::white;
};

} // namespace orvo
