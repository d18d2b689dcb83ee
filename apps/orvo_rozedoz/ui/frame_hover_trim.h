#pragma once

#include <QObject>
#include <QPointF>

class QQuickWindow;

namespace orvo {

// Qt Quick 6.4 keeps, per pointing device, a list of the pointer handlers an event has visited,
// emptied only when a pointer event from outside is delivered. The hover it sends itself on each
// frame with a dirty item (so that items moving under a still pointer see it) appends every hover
// and tap handler under the pointer to that list and never empties it: with the record turning
// under a parked pointer the list grows by some 3 KB a second for as long as the program runs.
// Every `everyFrames` frames drawn with the pointer over the window, this posts a move to the
// place where the pointer last was: delivered like any move, it empties the list, and nothing
// under the pointer changes.
class FrameHoverTrim : public QObject
{
    Q_OBJECT
public:
    explicit FrameHoverTrim(QQuickWindow *window, int everyFrames = 300);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onFrame();

    QQuickWindow *_window;
    const int _everyFrames;
    int _frames = 0;
    bool _pointerInside = false;
    QPointF _scenePos;
    QPointF _globalPos;
};

} // namespace orvo
