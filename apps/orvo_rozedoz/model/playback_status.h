#pragma once

#include <QObject>
#include <QString>

namespace orvo {
Q_NAMESPACE

enum class PlaybackStatus { idle, connecting, playing, buffering, reconnecting };
Q_ENUM_NS(PlaybackStatus)

// "PlaybackStatus." + the value's name, as log lines show it.
QString playbackStatusText(PlaybackStatus status);

// The value's own name ("idle", "playing", ...), for the interface.
QString playbackStatusName(PlaybackStatus status);

} // namespace orvo
