/*
 * Keeps a looping progress from 0 to 1 derived from real elapsed time: a QTimer calls _step every
 * interval, and _step adds the turns elapsed since the last restart to the progress held at that
 * restart. Starting, and changing the period while running, rebase that point first, so the value
 * never jumps.
 */
#include "ui/turn_clock.h"

#include <algorithm>
#include <cmath>

namespace orvo {

TurnClock::TurnClock(QObject *parent) : QObject(parent)
{
    _timer.setInterval(33);
    connect(&_timer, &QTimer::timeout, this, &TurnClock::_step);
}

void TurnClock::setRunning(bool running)
{
    if (running == _timer.isActive())
        return;
    if (running) {
        // Rebasing on the current progress resumes from where it stopped, not from the last start.
        _restartFromHere();
        _timer.start();
    } else {
        _step(); // keep the angle of the moment it stopped
        _timer.stop();
    }
    emit runningChanged();
}

void TurnClock::setPeriod(int milliseconds)
{
    // At least 1 ms, since the period divides the elapsed time.
    milliseconds = std::max(milliseconds, 1);
    if (milliseconds == _period)
        return;
    if (_timer.isActive()) {
        // Takes the progress reached under the old period before the new one applies.
        _step();
        _restartFromHere();
    }
    _period = milliseconds;
    emit periodChanged();
}

void TurnClock::setInterval(int milliseconds)
{
    milliseconds = std::max(milliseconds, 1);
    if (milliseconds == _timer.interval())
        return;
    _timer.setInterval(milliseconds);
    emit intervalChanged();
}

void TurnClock::_restartFromHere()
{
    _startProgress = _progress;
    _since.start();
}

void TurnClock::_step()
{
    // Before the first start there is no elapsed time, so progress stays put.
    if (!_since.isValid())
        return;
    const qreal turns = qreal(_since.nsecsElapsed()) / 1e6 / _period;
    // From 0.9, 1240 ms into a 6200 ms period adds 0.2 turns, and fmod wraps 1.1 to 0.1.
    const qreal next = std::fmod(_startProgress + turns, 1.0);
    if (next == _progress)
        return;
    _progress = next;
    emit progressChanged();
}

} // namespace orvo
