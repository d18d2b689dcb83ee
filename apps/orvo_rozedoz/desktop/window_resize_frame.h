#pragma once

#include <QPointF>
#include <QRect>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// The edges of a frameless window that a point in it grabs for resizing: those it lies within
// `border` of. A corner reaches twice as far along its two edges, so that it is easy to hit.
// None inside the border and outside the window.
Qt::Edges resizeEdgesAt(QPointF point, QSizeF size, qreal border);

// The pointer over a grab: arrows along the edge's axis, a diagonal in a corner.
Qt::CursorShape resizeCursorFor(Qt::Edges edges);

// `start` with the grabbed edges moved by `delta`, no smaller than `minimum`; the edges not
// grabbed stay where they are.
QRect resizedGeometry(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum);

// The grabs along the edges of a frameless window, laid over its content: the pointer shows the
// resize arrows over them, and a press there asks for a resize by `resizeRequested`, which the
// window system then carries out. Everywhere else the frame is not there: the pointer, clicks
// and wheels reach the content. Disabled, it grabs nothing (a maximised window).
class WindowResizeFrame : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal border READ border WRITE setBorder NOTIFY borderChanged FINAL)

public:
    explicit WindowResizeFrame(QQuickItem *parent = nullptr);

    qreal border() const { return _border; }
    void setBorder(qreal border);

    bool contains(const QPointF &point) const override;

signals:
    void borderChanged();
    void resizeRequested(Qt::Edges edges);

protected:
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _showCursorAt(QPointF point);

    qreal _border = 6;
};

} // namespace orvo
