#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace orvo {

// A soft shadow or glow cast by a rounded rectangle (a circle when the corner radius is half the
// side): the shape grown by `spread` on every edge, moved by `offset`, blurred with a Gaussian of
// deviation blur × 0.57735 + 0.5 (the usual reading of a shadow's blur radius).
struct SoftShadow
{
    QColor color;
    qreal blur = 0;
    qreal spread = 0;
    QPointF offset;

    // Gaussian deviation in logical pixels; 0 for a sharp shadow.
    qreal sigma() const;
    // How far the shadow reaches beyond the shape on its farthest side.
    qreal reach() const;
    // Paints the shadow of `shape` (logical coordinates) at the painter's device pixel ratio.
    void paint(QPainter &painter, const QRectF &shape, qreal cornerRadius) const;
};

} // namespace orvo
