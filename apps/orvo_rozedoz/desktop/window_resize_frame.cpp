/*
 * Provides pure geometry helpers, plus a QQuickItem that uses two of them. resizeEdgesAt sorts a
 * point into the window edges it grabs, and resizeCursorFor maps those edges to a pointer shape.
 * resizedGeometry computes the rectangle a drag of those edges would give. The item overrides
 * contains() so that Qt Quick hit testing only claims the border band. It updates its cursor on
 * hover and emits resizeRequested on a left press inside the band.
 */
#include "desktop/window_resize_frame.h"

#include <QCursor>
#include <QHoverEvent>
#include <QMouseEvent>

#include <algorithm>

namespace orvo {

Qt::Edges resizeEdgesAt(QPointF point, QSizeF size, qreal border)
{
    const qreal x = point.x();
    const qreal y = point.y();
    const qreal width = size.width();
    const qreal height = size.height();
    // A non-positive border, or a point outside the window, grabs nothing.
    if (border <= 0 || x < 0 || y < 0 || x >= width || y >= height)
        return {};
    // The interior strictly inside the border band grabs nothing.
    if (x >= border && x < width - border && y >= border && y < height - border)
        return {};
    // Example with border 6 and width 200: at x 3 the point grabs Left; at x 10, y 2 it grabs Left
    // and Top, since 10 < 12; at x 100, y 2 it grabs only Top.
    const qreal corner = 2 * border;
    Qt::Edges edges;
    // The else-if means a window narrower than four borders favours the left and top edges over
    // the right and bottom.
    if (x < corner)
        edges |= Qt::LeftEdge;
    else if (x >= width - corner)
        edges |= Qt::RightEdge;
    if (y < corner)
        edges |= Qt::TopEdge;
    else if (y >= height - corner)
        edges |= Qt::BottomEdge;
    return edges;
}

Qt::CursorShape resizeCursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top left and bottom right share one diagonal, top right and bottom left the other.
        const bool falling = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

QRect resizedGeometry(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum)
{
    QRect geometry = start;
    // QRect's right() is left + width - 1, hence the +1 and -1. Example: left 100, right 399
    // (width 300), minimum width 200, delta.x 150 gives min(250, 200), so left becomes 200 and the
    // width stays 200.
    if (edges & Qt::LeftEdge)
        geometry.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minimum.width()));
    else if (edges & Qt::RightEdge)
        geometry.setRight(std::max(start.right() + delta.x(), start.left() + minimum.width() - 1));
    // The same clamp applies vertically: a moved top edge never comes closer than minimum.height()
    // to the fixed bottom.
    if (edges & Qt::TopEdge)
        geometry.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minimum.height()));
    else if (edges & Qt::BottomEdge)
        geometry.setBottom(std::max(start.bottom() + delta.y(), start.top() + minimum.height() - 1));
    return geometry;
}

WindowResizeFrame::WindowResizeFrame(QQuickItem *parent) : QQuickItem(parent)
{
    // Hover events are needed to switch the cursor while the pointer moves over the band.
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::ArrowCursor);
}

void WindowResizeFrame::setBorder(qreal border)
{
    if (qFuzzyCompare(border, _border))
        return;
    _border = border;
    emit borderChanged();
}

bool WindowResizeFrame::contains(const QPointF &point) const
{
    // Returns false when disabled or over the interior, so Qt Quick delivers hover and presses
    // there to the items beneath.
    return isEnabled() && resizeEdgesAt(point, size(), _border);
}

void WindowResizeFrame::_showCursorAt(QPointF point)
{
    const Qt::CursorShape shape = resizeCursorFor(resizeEdgesAt(point, size(), _border));
    // The cursor is set only on a change, since hover moves arrive continuously.
    if (cursor().shape() != shape)
        setCursor(shape);
}

void WindowResizeFrame::hoverEnterEvent(QHoverEvent *event)
{
    _showCursorAt(event->position());
}

void WindowResizeFrame::hoverMoveEvent(QHoverEvent *event)
{
    _showCursorAt(event->position());
}

void WindowResizeFrame::mousePressEvent(QMouseEvent *event)
{
    const Qt::Edges edges =
        isEnabled() ? resizeEdgesAt(event->position(), size(), _border) : Qt::Edges();
    // Ignoring the event lets the press propagate to the content below.
    if (!edges) {
        event->ignore();
        return;
    }
    // The cursor is set here as well, in case no hover event preceded the press.
    _showCursorAt(event->position());
    emit resizeRequested(edges);
}

} // namespace orvo
