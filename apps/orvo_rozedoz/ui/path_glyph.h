#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// A small line glyph (magnifier, open ring) painted with antialiasing into the item's own
// picture, so that it looks the same on the software and the OpenGL scene graph (a Shape is not
// antialiased on OpenGL without multisampling). Drawn on a 24 grid scaled to the item's shorter
// side, centred.
class PathGlyph : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY glyphChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY glyphChanged FINAL)
    // Stroke width of the outlined kinds, in the item's own units.
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY glyphChanged FINAL)

public:
    // Ring: three quarters of a circle from the top, clockwise, touching the item's edges.
    enum class Kind { Search, Ring };
    Q_ENUM(Kind)

    explicit PathGlyph(QQuickItem *parent = nullptr);

    Kind kind() const { return _kind; }
    void setKind(Kind kind);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal lineWidth() const { return _lineWidth; }
    void setLineWidth(qreal width);

    void paint(QPainter *painter) override;

signals:
    void glyphChanged();

private:
    Kind _kind = Kind::Search;
    QColor _color = Qt::white;
    qreal _lineWidth = 2;
};

} // namespace orvo
