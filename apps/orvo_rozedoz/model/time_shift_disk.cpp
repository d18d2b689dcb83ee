// "Keep behind live": the disk buffer's length, what it allows the delay to reach, and the notice
// when the disk cannot take it.
#include "model/time_shift.h"

#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>

namespace orvo {
namespace {
const QString keyKeepBehindLiveMinutes = QStringLiteral("keepBehindLiveMinutes");
const QString keyGoOnAfterSleep = QStringLiteral("goOnAfterSleep");
constexpr double memoryWindowSeconds = 60;
constexpr int noticeMs = 15000;
} // namespace

qint64 TimeShift::diskKeepSeconds() const
{
    // A keep of one minute or less, or a failed disk, gives no disk buffer; for example 30 minutes
    // gives 1800 seconds.
    return _keepMinutes > 1 && !_diskFailed ? qint64(_keepMinutes) * 60 : 0;
}

double TimeShift::maxDelaySeconds() const
{
    // The in-memory window of 60 seconds is the floor: a keep of 1 gives 60, a keep of 30 gives
    // 1800.
    return std::max(memoryWindowSeconds, double(diskKeepSeconds()));
}

void TimeShift::_restoreKeep(const SettingsStore &store)
{
    // A missing value reads as 1, and a stored real is truncated. A whole number that is not in
    // keepChoices falls back to 1.
    const int whole = int(store.real(keyKeepBehindLiveMinutes).value_or(1));
    _keepMinutes = std::find(std::begin(keepChoices), std::end(keepChoices), whole) !=
                           std::end(keepChoices)
                       ? whole
                       : 1;
    _goOnAfterSleep = store.flag(keyGoOnAfterSleep).value_or(false);
}

QFuture<void> TimeShift::setKeepBehindLiveMinutes(int minutes)
{
    // A value outside keepChoices changes nothing and is not written.
    if (std::find(std::begin(keepChoices), std::end(keepChoices), minutes) == std::end(keepChoices))
        return QtFuture::makeReadyFuture();
    if (minutes != _keepMinutes) {
        _keepMinutes = minutes;
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("keep behind live minutes=") + QString::number(minutes);
        // The running connections follow at once; a shorter keep drops what is beyond it.
        for (const auto &source :
             {_model._playback->audioSource(), _model._playback->standbySource()}) {
            if (source)
                source->setDiskKeepSeconds(diskKeepSeconds());
        }
        // With no disk keep, every past segment goes. Otherwise the past segments are cut back to
        // the new bound.
        if (diskKeepSeconds() == 0)
            _model._playback->_dropPastSegments();
        else
            _model._playback->_boundPastSegments();
        emit diskChanged();
    }
    // The setting is written even when it is unchanged.
    return reportFailures(_model._writeReal(keyKeepBehindLiveMinutes, minutes), this);
}

QFuture<void> TimeShift::setGoOnAfterSleep(bool on)
{
    if (on != _goOnAfterSleep) {
        _goOnAfterSleep = on;
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("after sleep go on=") + QString::fromLatin1(on ? "true" : "false");
        emit diskChanged();
    }
    return reportFailures(_model._writeFlag(keyGoOnAfterSleep, on), this);
}

void TimeShift::_onDiskBufferFailed(const QString &why)
{
    // Only the first failure acts, since nothing here clears _diskFailed.
    if (_diskFailed)
        return;
    _diskFailed = true;
    Q_UNUSED(why); // the source has logged it
    _model._playback->_dropPastSegments();
    for (const auto &source : {_model._playback->audioSource(), _model._playback->standbySource()}) {
        if (source)
            source->setDiskKeepSeconds(0);
    }
    // The notice shows for noticeMs (15 seconds). When the single-shot timer fires, it clears the
    // notice and emits diskChanged again.
    _diskNotice = true;
    // The timer is made once and then reused on later calls.
    if (!_noticeTimer) {
        _noticeTimer = new QTimer(this);
        _noticeTimer->setSingleShot(true);
        connect(_noticeTimer, &QTimer::timeout, this, [this] {
            _diskNotice = false;
            emit diskChanged();
        });
    }
    _noticeTimer->start(noticeMs);
    emit diskChanged();
    _model._notify();
}

} // namespace orvo
