/*
 * Turns PlaybackStatus values into text through Qt's enum metadata, as the bare key name or
 * prefixed with "PlaybackStatus.".
 */
#include "model/playback_status.h"

#include <QMetaEnum>

namespace orvo {

QString playbackStatusName(PlaybackStatus status)
{
    return QLatin1String(QMetaEnum::fromType<PlaybackStatus>().valueToKey(static_cast<int>(status)));
}

QString playbackStatusText(PlaybackStatus status)
{
    return QStringLiteral("PlaybackStatus.") + playbackStatusName(status);
}

} // namespace orvo
