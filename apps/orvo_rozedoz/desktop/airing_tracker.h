#pragma once

#include "now_playing.h"

#include <QString>

#include <optional>

namespace orvo {

// Tells one airing from the next as the history records them: a track other than the last one
// reported begins a new airing; the same track again, even after a report with no track between,
// goes on with the one before. Artist and title are compared trimmed and without case.
class AiringTracker
{
public:
    // Takes the next report; true when it begins a new airing.
    bool update(const NowPlaying &record)
    {
        if (!record.hasTrack())
            return false;
        const QString key = record.artist().trimmed().toLower() + QChar(u'\0') + record.title().trimmed().toLower();
        if (key == _lastKey)
            return false;
        _lastKey = key;
        ++_serial;
        return true;
    }

    // Counts the airings seen so far: 0 before the first.
    int serial() const { return _serial; }

private:
    std::optional<QString> _lastKey;
    int _serial = 0;
};

} // namespace orvo
