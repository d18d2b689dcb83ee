// The sleep timer: the minutes left, the fade-out at the end, and the pause.
#include "model/player_model.h"

#include "base/error_hooks.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace orvo {

namespace {
constexpr int maxSleepMinutes = 24 * 60;
constexpr int fadeStepMs = 100;

void log(const QString &line)
{
    qInfo().noquote() << line;
}
} // namespace

int PlayerModel::sleepTimerRemainingMinutes() const
{
    if (_sleepMinutes <= 0)
        return 0;
    const qint64 left = std::max<qint64>(0, _sleepDeadline.remainingTime());
    return int((left + _config.sleepMinuteMs - 1) / _config.sleepMinuteMs);
}

void PlayerModel::setSleepTimer(int minutes)
{
    _cancelSleepTimer();
    if (minutes > 0) {
        if (!_sleepTimer) {
            _sleepTimer = new QTimer(this);
            _sleepTimer->setSingleShot(true);
            connect(_sleepTimer, &QTimer::timeout, this, &PlayerModel::_sleepTimerExpired);
            _sleepTicker = new QTimer(this);
            connect(_sleepTicker, &QTimer::timeout, this, &PlayerModel::sleepTimerChanged);
            _sleepFade = new QTimer(this);
            _sleepFade->setInterval(fadeStepMs);
            connect(_sleepFade, &QTimer::timeout, this, &PlayerModel::_sleepFadeStep);
        }
        _sleepMinutes = std::min(minutes, maxSleepMinutes);
        const qint64 total = qint64(_sleepMinutes) * _config.sleepMinuteMs;
        _sleepDeadline.setRemainingTime(total, Qt::PreciseTimer);
        _sleepTimer->start(int(std::min<qint64>(total, std::numeric_limits<int>::max())));
        // The minutes left change on the minute boundaries counted from now.
        _sleepTicker->start(_config.sleepMinuteMs);
        log(QStringLiteral("[player] sleep timer set minutes=") + QString::number(_sleepMinutes));
    }
    emit sleepTimerChanged();
}

void PlayerModel::_cancelSleepTimer()
{
    if (_sleepMinutes <= 0)
        return;
    const bool fading = _sleepFade->isActive();
    _sleepTimer->stop();
    _sleepTicker->stop();
    _sleepFade->stop();
    _sleepMinutes = 0;
    // A fade cut short: the listener hears the volume they chose.
    if (fading)
        catchUncaught(_applyPlayerVolume(), this);
    log(QStringLiteral("[player] sleep timer cancelled"));
    emit sleepTimerChanged();
}

void PlayerModel::_sleepTimerExpired()
{
    _sleepTicker->stop();
    if (_status == PlaybackStatus::idle) {
        // Nothing to put to sleep.
        _sleepMinutes = 0;
        log(QStringLiteral("[player] sleep timer ended; nothing was playing"));
        emit sleepTimerChanged();
        return;
    }
    log(QStringLiteral("[player] sleep timer ended; fading out"));
    _sleepFadeClock.start();
    _sleepFade->start();
    emit sleepTimerChanged();
}

void PlayerModel::_sleepFadeStep()
{
    const double done = std::min(1.0, double(_sleepFadeClock.elapsed()) / std::max(1, _config.sleepFadeMs));
    if (done < 1.0) {
        // Not stored: the chosen volume stays the listener's, for the next play.
        if (!_muted)
            catchUncaught(_player->setVolume(_volume * (1.0 - done)), this);
        return;
    }
    _sleepFade->stop();
    _sleepMinutes = 0;
    _sleepPausing = true;
    emit sleepTimerChanged();
    catchUncaught(pause().then(this, [this](QFuture<void> paused) {
        _sleepPausing = false;
        catchUncaught(_applyPlayerVolume(), this);
        paused.waitForFinished(); // a failed pause still reports, with the volume back
    }), this);
}

} // namespace orvo
