#include "ui/frame_hover_trim.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

namespace orvo {

FrameHoverTrim::FrameHoverTrim(QQuickWindow *window, int everyFrames)
    : QObject(window), _window(window), _everyFrames(std::max(1, everyFrames))
{
    window->installEventFilter(this);
    // Emitted on the UI thread once per frame, after the frame's own hover was delivered.
    connect(window, &QQuickWindow::afterAnimating, this, &FrameHoverTrim::_onFrame);
}

bool FrameHoverTrim::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove: {
        const auto *pointer = static_cast<QSinglePointEvent *>(event);
        _pointerInside = true;
        _scenePos = pointer->scenePosition();
        _globalPos = pointer->globalPosition();
        break;
    }
    case QEvent::Leave:
        _pointerInside = false;
        break;
    default:
        break;
    }
    return false;
}

void FrameHoverTrim::_onFrame()
{
    if (!_pointerInside || ++_frames < _everyFrames)
        return;
    _frames = 0;
    // A held button means a press or drag in progress: its own moves empty the list.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    QCoreApplication::postEvent(_window, new QMouseEvent(QEvent::MouseMove, _scenePos, _scenePos, _globalPos,
                                                         Qt::NoButton, Qt::NoButton,
                                                         QGuiApplication::keyboardModifiers()));
}

} // namespace orvo
