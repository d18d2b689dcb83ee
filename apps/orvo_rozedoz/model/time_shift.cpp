// The rewind delay: the step control, a delay chosen directly, the buffer behind live, and the
// jump back to the start of the song heard.
#include "model/time_shift.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>
#include <QMetaEnum>

#include <algorithm>
#include <cmath>

namespace orvo {
namespace {
const QString keyRewindDelaySeconds = QStringLiteral("rewindDelaySeconds");
const QString keyRewindFollowsBuffer = QStringLiteral("rewindFollowsBuffer");
// The gauge's scale: the memory window.
constexpr double maxRewindSeconds = 60;
constexpr double rewindStepSeconds = 15;

} // namespace

TimeShift::TimeShift(PlayerModel &model) : QObject(&model), _model(model) {}

qint64 TimeShift::rewindOffsetBytes(int bitrateKbps, double seconds)
{
    // Byte rate times seconds: at 128 kbps and 15 s, 128000 / 8 = 16000 bytes a second, times 15
    // gives 240000 bytes.
    return std::llround(bitrateKbps * 1000.0 / 8.0 * seconds);
}

QString TimeShift::restartBlockName(RestartBlock block)
{
    if (block == RestartBlock::None)
        return QString();
    // The enum's key with a small first letter: "StartGone" is "startGone".
    QString name =
        QLatin1String(QMetaEnum::fromType<RestartBlock>().valueToKey(static_cast<int>(block)));
    name[0] = name[0].toLower();
    return name;
}

void TimeShift::_announce()
{
    const Announced now = _currentValues();
    // `exchange` stores the new tuple and returns the old one, so `changed` fires only when the
    // delay, the buffer, the follow flag or the restart block actually differs.
    if (std::exchange(_announced, now) != now)
        emit changed();
}

void TimeShift::_restore(double delaySeconds, bool followsBuffer)
{
    // Only the fields are set. Nothing is written or announced, and the player is not touched.
    _rewindDelaySeconds = delaySeconds;
    _rewindFollowsBuffer = followsBuffer;
}

void TimeShift::_resetRewindToLive()
{
    _rewindFollowsBuffer = true;
    _rewindDelaySeconds = 0;
    _rewindBufferSeconds = 0;
}

void TimeShift::_startBufferTicker()
{
    // The first start time is kept across repeated calls, and the timer is created only once, so
    // calling this again does not restart the measurement.
    if (!_playingSince)
        _playingSince = _model._config.nowMs();
    if (!_bufferTicker) {
        _bufferTicker = new QTimer(this);
        connect(_bufferTicker, &QTimer::timeout, this, &TimeShift::_updateRewindBufferSeconds);
        _bufferTicker->start(_model._config.bufferTickMs);
    }
}

void TimeShift::_stopBufferTicker()
{
    if (_bufferTicker) {
        _bufferTicker->stop();
        // `deleteLater` leaves destruction to the event loop rather than deleting the timer in
        // place.
        _bufferTicker->deleteLater();
        _bufferTicker = nullptr;
    }
    // Cleared so the next start measures from its own moment.
    _playingSince.reset();
}

qint64 TimeShift::_rewindOffsetBytesFor(int bitrateKbps) const
{
    return rewindOffsetBytes(bitrateKbps, _rewindDelaySeconds);
}

void TimeShift::_updateRewindBufferSeconds()
{
    if (!_playingSince)
        return;
    // Without a disk buffer, the buffer's length is the wall time since play began.
    double elapsed = static_cast<double>(_model._config.nowMs() - *_playingSince) / 1000.0;
    // With a disk buffer, what the source holds: it goes on recording through a pause.
    const auto source = _model._playback->audioSource();
    const int bitrate = _model._playback->currentEndpoint().bitrateKbps();
    if (source && source->diskBuffer() && bitrate > 0)
        elapsed = double(source->bufferedBytes()) / (bitrate * 1000.0 / 8.0);
    if (_updateSegmentSeconds())
        elapsed = _rewindBufferSeconds;
    // Only changes of a quarter second or more are stored and announced. Smaller drift between
    // ticks stays silent.
    if (std::abs(elapsed - _rewindBufferSeconds) >= 0.25) {
        _rewindBufferSeconds = std::clamp(elapsed, 0.0, maxDelaySeconds());
        _model._notify();
    }
    // The playhead crosses track starts, and starts leave the buffer, as the audio goes on.
    _notifyIfHeardChanged();
}

QFuture<void> TimeShift::_cycleRewindDelay()
{
    // Not a number counts as more than half a second.
    auto aboveHalf = [](double value) { return std::isnan(value) || value > 0.5; };
    // While following the buffer, the delay is the whole buffer. A press steps 15 s back from it,
    // capped at the minute. A 40 s buffer gives a fixed 25 s; a buffer of 0.3 s only refreshes the
    // display.
    if (_rewindFollowsBuffer) {
        if (aboveHalf(_rewindBufferSeconds))
            return _setRewindDelaySeconds(std::min(_rewindBufferSeconds, maxRewindSeconds) -
                                              rewindStepSeconds,
                                          false);
        _model._notify();
        return QtFuture::makeReadyFuture();
    }
    // Further back than the gauge's minute, a step lands on its scale again.
    if (aboveHalf(_rewindDelaySeconds))
        return _setRewindDelaySeconds(std::min(_rewindDelaySeconds, maxRewindSeconds) -
                                          rewindStepSeconds,
                                      false);
    return _setRewindDelaySeconds(0, true);
}

QFuture<void> TimeShift::_setRewindDelaySeconds(double seconds, bool followsBuffer)
{
    // Not a number becomes 0. Anything else is held between 0 and the most the buffer can reach.
    const double clamped =
        std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, maxDelaySeconds());
    _rewindFollowsBuffer = followsBuffer;
    // Paused while recording: the choice says where play will go on ("Back to live": at live).
    Playback &playback = *_model._playback;
    // While paused and recording, only the resume position moves. Following the buffer at live
    // clears it, so play resumes at live; any other choice sets it that many bytes behind the live
    // edge.
    if (playback._recordingPaused && playback.audioSource()) {
        const auto &kept = playback.audioSource();
        playback._pausedSource = kept;
        if (followsBuffer && clamped < 0.01)
            playback._pausedAt.reset();
        else
            playback._pausedAt =
                kept->liveEdge() - rewindOffsetBytes(playback.currentEndpoint().bitrateKbps(), clamped);
    }
    // The follow flag is written first, and the delay change waits until the store has accepted
    // it.
    return _model._writeFlag(keyRewindFollowsBuffer, followsBuffer)
        .then(this,
              [this, clamped] {
                  // A delay within 0.01 s of the current one needs no restart. Only the
                  // notification goes out, since the flag may still have changed.
                  if (std::abs(clamped - _rewindDelaySeconds) < 0.01) {
                      _model._notify();
                      return QtFuture::makeReadyFuture();
                  }
                  // Read before the source is replaced, so play resumes only if it was going
                  // before.
                  const bool wasPlaying = _model._playback->isPlayingOrBuffering();
                  _rewindDelaySeconds = clamped;
                  return _model._writeReal(keyRewindDelaySeconds, clamped)
                      .then(this,
                            [this, wasPlaying] {
                                auto source = _model._playback->audioSource();
                                // Paused and recording: the sound stays off until play.
                                if (!source || _model._playback->_recordingPaused)
                                    return QtFuture::makeReadyFuture();
                                AudioPlayer &player = *_model._player;
                                const int bitrate =
                                    _model._playback->currentEndpoint().bitrateKbps();
                                // The same source again: its next request starts at the new offset.
                                return source->setRewindOffsetBytes(_rewindOffsetBytesFor(bitrate))
                                    .then(this,
                                          [&player, source] { return player.setSource(source); })
                                    .unwrap()
                                    .then(this,
                                          [&player, wasPlaying] {
                                              return wasPlaying ? player.play()
                                                                : QtFuture::makeReadyFuture();
                                          })
                                    .unwrap();
                            })
                      .unwrap()
                      .then(this, [this] { _model._notify(); });
              })
        .unwrap();
}

QFuture<void> TimeShift::restartCurrentSong()
{
    return reportFailures(_restartCurrentSong(), this);
}

QFuture<void> TimeShift::_restartCurrentSong()
{
    // A blocked restart is logged and completes normally, with no error.
    const RestartBlock block = restartBlock();
    if (block != RestartBlock::None) {
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("restart song unavailable: ") + restartBlockName(block);
        return QtFuture::makeReadyFuture();
    }
    // The dereference relies on `restartBlock` returning None only when a restart mark exists.
    const TrackMark mark = *_restartMark();
    const auto source = _markSource(_restartMark());
    // A mark whose source is not the current one lies in a past segment.
    if (source != _model._playback->audioSource()) {
        // In a past segment: played from there, the later segments following.
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("restart song track=") + mark.key.value_or(QString()) +
                   QStringLiteral(" start=") + QString::number(mark.offset);
        return _model._playback->_playSegmentFrom(source, mark.offset);
    }
    const double bytesPerSecond = _model._playback->currentEndpoint().bitrateKbps() * 1000.0 / 8.0;
    // For example, 480000 bytes behind the live edge at 128 kbps (16000 bytes a second) gives 30
    // s, held within the buffer's reach.
    const double seconds = std::clamp(double(source->liveEdge() - mark.offset) / bytesPerSecond,
                                      0.0, maxDelaySeconds());
    qCInfo(lcTimeShift).noquote() << QStringLiteral("restart song track=") +
                                         mark.key.value_or(QString()) + QStringLiteral(" start=") +
                                         QString::number(mark.offset) + QStringLiteral(" delay=") +
                                         QString::number(seconds, 'f', 1) + QStringLiteral("s");
    const bool wasPlaying = _model._playback->isPlayingOrBuffering();
    // The delay becomes fixed, no longer following the buffer, so later ticks leave it in place.
    _rewindFollowsBuffer = false;
    _rewindDelaySeconds = seconds;
    // Announced before the audio restarts, so the display shows the new delay at once.
    _model._notify();
    AudioPlayer &player = *_model._player;
    // The start by its byte, not by the delay at the nominal rate: a burst at connection puts
    // more bytes in a second than the rate says.
    return source->setRewindStart(mark.offset)
        .then(this,
              [this, &player, source] {
                  // The player's source may have changed while this was pending. The player is
                  // only reset, and play only resumed, while it is still this source.
                  return _model._playback->audioSource() == source ? player.setSource(source)
                                                                   : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this,
              [this, &player, source, wasPlaying] {
                  return wasPlaying && _model._playback->audioSource() == source
                             ? player.play()
                             : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this,
              [this, seconds] {
                  _model._notify();
                  // The settings are written after the audio has moved: the flag first, then the
                  // delay.
                  return _model._writeFlag(keyRewindFollowsBuffer, false)
                      .then(this,
                            [this, seconds] {
                                return _model._writeReal(keyRewindDelaySeconds, seconds);
                            })
                      .unwrap();
              })
        .unwrap();
}

} // namespace orvo
