/*
 * Turns processing states into lowercase names, and keeps the state the player reports. The
 * constructor registers AudioPlayerState so it can travel through queued signals. The setters
 * change one field each and emit stateChanged only when the whole state differs from the last one
 * reported, so setting a value it already has stays silent.
 */
#include "audio/audio_player.h"

namespace orvo {

QString processingStateName(ProcessingState state)
{
    switch (state) {
    case ProcessingState::idle:
        return QStringLiteral("idle");
    case ProcessingState::loading:
        return QStringLiteral("loading");
    case ProcessingState::buffering:
        return QStringLiteral("buffering");
    case ProcessingState::ready:
        return QStringLiteral("ready");
    case ProcessingState::completed:
        return QStringLiteral("completed");
    }
    // Only reached for a value outside the listed cases; it gives an empty name.
    return QString();
}

AudioPlayer::AudioPlayer(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<AudioPlayerState>();
}

void AudioPlayer::_setProcessing(ProcessingState processing)
{
    _state.processing = processing;
    _emitState();
}

void AudioPlayer::_setPlaying(bool playing)
{
    _state.playing = playing;
    _emitState();
}

void AudioPlayer::_emitState()
{
    if (_state == _reported)
        return;
    _reported = _state;
    emit stateChanged(_state);
}

} // namespace orvo
