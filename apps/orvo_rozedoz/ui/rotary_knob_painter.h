#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// The arcs and pointer of the volume knob and of the rewind gauge. The first arc shows `value`,
// the second arc and the pointer show `pointerValue`; both in percent of a 270° sweep that starts
// at −135° (clockwise from the positive x axis). Paints into the centred square of the shorter
// side.
class RotaryKnobPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal value READ value WRITE setValue NOTIFY valueChanged FINAL)
    Q_PROPERTY(qreal pointerValue READ pointerValue WRITE setPointerValue NOTIFY pointerValueChanged FINAL)
    Q_PROPERTY(QColor valueColor READ valueColor WRITE setValueColor NOTIFY valueColorChanged FINAL)
    Q_PROPERTY(QColor pointerArcColor READ pointerArcColor WRITE setPointerArcColor NOTIFY pointerArcColorChanged FINAL)
    Q_PROPERTY(QColor pointerColor READ pointerColor WRITE setPointerColor NOTIFY pointerColorChanged FINAL)

public:
    explicit RotaryKnobPainter(QQuickItem *parent = nullptr);

    qreal value() const { return _value; }
    void setValue(qreal value);
    qreal pointerValue() const { return _pointerValue; }
    void setPointerValue(qreal value);
    QColor valueColor() const { return _valueColor; }
    void setValueColor(const QColor &color);
    QColor pointerArcColor() const { return _pointerArcColor; }
    void setPointerArcColor(const QColor &color);
    QColor pointerColor() const { return _pointerColor; }
    void setPointerColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void valueChanged();
    void pointerValueChanged();
    void valueColorChanged();
    void pointerArcColorChanged();
    void pointerColorChanged();

private:
    qreal _value = 0;
    qreal _pointerValue = 0;
    QColor _valueColor{0xFF, 0xF2, 0x00};
    QColor _pointerArcColor{0xFF, 0xF2, 0x00};
    QColor _pointerColor{0xFF, 0xF2, 0x00};
};

} // namespace orvo
