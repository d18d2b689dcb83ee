// The sleep timer: the minutes left, the fade-out at the end, and the pause.
#include "model/sleep_timer.h"

#include "model/player_model.h"

#include "base/error_hooks.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace orvo {

namespace {
// Requests are capped at one day, so setMinutes(2000) runs for 1440 minutes and minutes() then
// reports 1440.
constexpr int maxSleepMinutes = 24 * 60;
// During the fade the volume is recomputed every 100 ms, so a 3000 ms fade takes about 30 steps.
constexpr int fadeStepMs = 100;

} // namespace

SleepTimer::SleepTimer(PlayerModel &model) : QObject(&model), _model(model) {}

int SleepTimer::remainingMinutes() const
{
    if (_sleepMinutes <= 0)
        return 0;
    const qint64 left = std::max<qint64>(0, _sleepDeadline.remainingTime());
    // This rounds up, so any part of a minute counts as a whole one: with 60000 ms minutes and
    // 61000 ms left, (61000 + 59999) / 60000 gives 2. Only 0 ms left gives 0.
    return int((left + _model._config.sleepMinuteMs - 1) / _model._config.sleepMinuteMs);
}

void SleepTimer::setMinutes(int minutes)
{
    // Every call starts from scratch. Cancelling emits changed only if a timer was running, and
    // this method emits once more at its end.
    _cancelSleepTimer();
    if (minutes > 0) {
        // The three timers are made on the first positive request and are reused after that.
        // _cancelSleepTimer touches them only when _sleepMinutes > 0, and that can only be true
        // once they exist.
        if (!_sleepTimer) {
            _sleepTimer = new QTimer(this);
            _sleepTimer->setSingleShot(true);
            connect(_sleepTimer, &QTimer::timeout, this, &SleepTimer::_sleepTimerExpired);
            _sleepTicker = new QTimer(this);
            connect(_sleepTicker, &QTimer::timeout, this, &SleepTimer::changed);
            _sleepFade = new QTimer(this);
            _sleepFade->setInterval(fadeStepMs);
            connect(_sleepFade, &QTimer::timeout, this, &SleepTimer::_sleepFadeStep);
        }
        _sleepMinutes = std::min(minutes, maxSleepMinutes);
        const qint64 total = qint64(_sleepMinutes) * _model._config.sleepMinuteMs;
        _sleepDeadline.setRemainingTime(total, Qt::PreciseTimer);
        // QTimer takes an int, so the interval is clamped to that range. The deadline keeps the
        // full total, and remainingMinutes reads it from there.
        _sleepTimer->start(int(std::min<qint64>(total, std::numeric_limits<int>::max())));
        // The minutes left change on the minute boundaries counted from now.
        _sleepTicker->start(_model._config.sleepMinuteMs);
        qCInfo(lcPlayer).noquote()
            << QStringLiteral("sleep timer set minutes=") + QString::number(_sleepMinutes);
    }
    emit changed();
}

void SleepTimer::_cancelSleepTimer()
{
    if (_sleepMinutes <= 0)
        return;
    // This is read before the stops below, because stopping clears isActive.
    const bool fading = _sleepFade->isActive();
    _sleepTimer->stop();
    _sleepTicker->stop();
    _sleepFade->stop();
    _sleepMinutes = 0;
    // A fade cut short: the listener hears the volume they chose.
    if (fading)
        catchUncaught(_model._applyPlayerVolume(), this);
    qCInfo(lcPlayer).noquote() << QStringLiteral("sleep timer cancelled");
    emit changed();
}

void SleepTimer::_sleepTimerExpired()
{
    _sleepTicker->stop();
    // The fade and the pause are skipped when playback is idle.
    if (_model._playback->status() == PlaybackStatus::idle) {
        // Nothing to put to sleep.
        _sleepMinutes = 0;
        qCInfo(lcPlayer).noquote() << QStringLiteral("sleep timer ended; nothing was playing");
        emit changed();
        return;
    }
    qCInfo(lcPlayer).noquote() << QStringLiteral("sleep timer ended; fading out");
    _sleepFadeClock.start();
    _sleepFade->start();
    emit changed();
}

void SleepTimer::_sleepFadeStep()
{
    // This is the fraction of the fade done so far; max(1, …) keeps a zero fade length from
    // dividing by zero. With sleepFadeMs 3000 and 1500 ms elapsed, done is 0.5 and the player
    // plays at half the chosen volume.
    const double done =
        std::min(1.0, double(_sleepFadeClock.elapsed()) / std::max(1, _model._config.sleepFadeMs));
    if (done < 1.0) {
        // Not stored: the chosen volume stays the listener's, for the next play.
        if (!_model._muted)
            catchUncaught(_model._player->setVolume(_model._volume * (1.0 - done)), this);
        return;
    }
    _sleepFade->stop();
    _sleepMinutes = 0;
    // The flag marks the pause that follows as the timer's own. It is set before the pause is
    // asked for and cleared once that pause settles.
    _sleepPausing = true;
    emit changed();
    catchUncaught(
        _model._playback->_pause().then(
            this,
            [this](QFuture<void> paused) {
                // This runs once the pause settles, whether it succeeded or failed.
                _sleepPausing = false;
                catchUncaught(_model._applyPlayerVolume(), this);
                paused.waitForFinished(); // a failed pause still reports, with the volume back
            }),
        this);
}

} // namespace orvo
