#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// A clock that runs from 0 to 1 once every `period` milliseconds and starts over, stepping at
// most once every `interval` milliseconds. Its value follows real time, so late steps do not slow
// the turn. Stopped, it keeps its value; started again, it goes on from there.
class TurnClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged FINAL)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged FINAL)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged FINAL)

public:
    explicit TurnClock(QObject *parent = nullptr);

    bool running() const { return _timer.isActive(); }
    void setRunning(bool running);
    int period() const { return _period; }
    void setPeriod(int milliseconds);
    int interval() const { return _timer.interval(); }
    void setInterval(int milliseconds);
    qreal progress() const { return _progress; }

signals:
    void runningChanged();
    void periodChanged();
    void intervalChanged();
    void progressChanged();

private:
    void _step();
    void _restartFromHere();

    QTimer _timer;
    QElapsedTimer _since;
    qreal _startProgress = 0;
    qreal _progress = 0;
    int _period = 6200;
};

} // namespace orvo
