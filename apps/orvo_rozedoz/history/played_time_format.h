#pragma once

#include "history/now_playing_history_entry.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvo {

// The time text of a history row: the date of the play and its time of day in the language's
// standard numeric forms (the CLDR skeletons "yMd" and "Hm"), joined by " • ". The time of day
// is the now-playing service's own text when it gave one.
class PlayedTimeFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PlayedTimeFormat(QObject *parent = nullptr);
    ~PlayedTimeFormat() override;

    // `playedAt` in milliseconds since the epoch, shown in local time; `localeName` "en" or "pl".
    Q_INVOKABLE QString historyTimestampLabel(qint64 playedAt, const QString &reportedAt,
                                              const QString &localeName) const;
    QString historyTimestampLabel(const NowPlayingHistoryEntry &entry, const QString &localeName) const;

    // A local date and time formatted by a CLDR skeleton in a language, as ICU's pattern
    // generator picks the pattern.
    QString formatSkeleton(qint64 playedAt, const QString &skeleton, const QString &localeName) const;

private:
    struct Formats;
    std::unique_ptr<Formats> _formats; // formatters by language and skeleton, made once each
};

} // namespace orvo
