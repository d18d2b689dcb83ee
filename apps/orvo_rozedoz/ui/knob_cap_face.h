#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// The dark round cap in the middle of the knob and of the rewind gauge: a radial gradient lit
// from the upper right, with an optional border inside its edge. Its shadow is a BoxShadow beside
// it (see KnobCap.qml).
class KnobCapFace : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderChanged FINAL)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderChanged FINAL)

public:
    explicit KnobCapFace(QQuickItem *parent = nullptr);

    QColor borderColor() const { return _borderColor; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return _borderWidth; }
    void setBorderWidth(qreal width);

    void paint(QPainter *painter) override;

signals:
    void borderChanged();

private:
    QColor _borderColor{0x2A, 0x2A, 0x2A};
    qreal _borderWidth = 0;
};

} // namespace orvo
