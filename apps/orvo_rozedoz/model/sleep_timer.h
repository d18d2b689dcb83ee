#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace orvo {

class PlayerModel;

// The sleep timer: after the minutes chosen the sound fades out, playback pauses, and the volume
// is back for the next play. A pause by the listener cancels it.
class SleepTimer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // The minutes chosen (0: off), and the whole minutes still to go.
    Q_PROPERTY(int minutes READ minutes NOTIFY changed FINAL)
    Q_PROPERTY(int remainingMinutes READ remainingMinutes NOTIFY changed FINAL)

public:
    explicit SleepTimer(PlayerModel &model);

    int minutes() const { return _sleepMinutes; }
    int remainingMinutes() const;
    // Starts the timer afresh for `minutes`; 0 turns it off.
    Q_INVOKABLE void setMinutes(int minutes);

signals:
    // Also each minute while it runs, for the minutes left.
    void changed();

private:
    friend class Playback; // the listener's pause ends the timer; the timer's own pause is its last
                           // step

    void _sleepTimerExpired();
    void _sleepFadeStep();
    void _cancelSleepTimer();

    PlayerModel &_model;
    int _sleepMinutes = 0;
    QDeadlineTimer _sleepDeadline;
    QTimer *_sleepTimer = nullptr;  // the end
    QTimer *_sleepTicker = nullptr; // each minute, for the minutes left
    QTimer *_sleepFade = nullptr;   // the steps of the fade-out
    QElapsedTimer _sleepFadeClock;
    bool _sleepPausing = false;
};

} // namespace orvo
