#pragma once

#include "history/song_history_store.h"
#include "test_support.h"

#include <QList>
#include <QString>

#include <optional>

#include <ctime>

namespace orvo::testing {

// Sets the process's local time zone (a null `zone`: the system's own) for what follows.
inline void useTimeZone(const QByteArray &zone)
{
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

// The values the model writes for a play of `artist` - `title` at `playedAt` (milliseconds since
// the epoch).
inline SongHistoryStore::PlayValues play(const QString &artist, const QString &title,
                                         qint64 playedAt, const QString &reportedAt = {},
                                         const std::optional<QString> &cover = std::nullopt)
{
    return {artist + QChar(u'\0') + title,
            artist,
            title,
            reportedAt,
            cover,
            detail::playedDateSearchString(playedAt),
            playedAt};
}

// Records `plays`, in order, in the history database at `databasePath` through the store, and
// closes it; false when one was not recorded.
inline bool seedHistory(const QString &databasePath,
                        const QList<SongHistoryStore::PlayValues> &plays)
{
    SongHistoryStore store(databasePath);
    bool recorded = true;
    for (const SongHistoryStore::PlayValues &values : plays) {
        recorded = awaitFuture(store.recordPlay(values));
        if (!recorded)
            break;
    }
    return awaitFuture(store.close()) && recorded;
}

} // namespace orvo::testing
