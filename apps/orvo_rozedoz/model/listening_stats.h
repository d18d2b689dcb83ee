#pragma once

#include "history/song_history_store.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace orvo {

class PlayerModel;

// The "Your listening" view's figures: loaded from the history database on demand (when the view
// opens) and again when the period of the rankings and the heat map changes. Hours are decimal.
class ListeningStats : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // "week", "month", "year" or "all".
    Q_PROPERTY(QString period READ period NOTIFY changed FINAL)
    // True from a request until its answer; the figures of the last answer stay meanwhile.
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    // True once an answer came; false again after a failure.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed FINAL)
    Q_PROPERTY(bool failed READ failed NOTIFY changed FINAL)
    // The last 30 local days, oldest first: {year, month, day, hours}.
    Q_PROPERTY(QVariantList days READ days NOTIFY changed FINAL)
    Q_PROPERTY(double maxDayHours READ maxDayHours NOTIFY changed FINAL)
    // The period's most heard, at most 10: {artist, title, plays, hours} (no title for artists).
    Q_PROPERTY(QVariantList topArtists READ topArtists NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList topSongs READ topSongs NOTIFY changed FINAL)
    // Hours heard by local day of week (0 Monday) and hour of day: index day * 24 + hour.
    Q_PROPERTY(QVariantList heatMap READ heatMap NOTIFY changed FINAL)
    Q_PROPERTY(double maxHeatHours READ maxHeatHours NOTIFY changed FINAL)
    Q_PROPERTY(int likedSongs READ likedSongs NOTIFY changed FINAL)
    // Songs of the period whose end is known, and how many of them were heard to it.
    Q_PROPERTY(int endedSongs READ endedSongs NOTIFY changed FINAL)
    Q_PROPERTY(int heardToEnd READ heardToEnd NOTIFY changed FINAL)

public:
    explicit ListeningStats(PlayerModel &model);

    QString period() const;
    bool loading() const { return _pending > 0; }
    bool loaded() const { return _loaded; }
    bool failed() const { return _failed; }
    QVariantList days() const;
    double maxDayHours() const;
    QVariantList topArtists() const;
    QVariantList topSongs() const;
    QVariantList heatMap() const;
    double maxHeatHours() const;
    int likedSongs() const { return int(_stats.likedSongs); }
    int endedSongs() const { return int(_stats.endedSongs); }
    int heardToEnd() const { return int(_stats.heardToEnd); }
    const ListeningStatistics &statistics() const { return _stats; }

    // Loads the figures for the period in force. Answers come in request order; only the
    // newest one is shown.
    Q_INVOKABLE QFuture<void> load();
    // A new period, loaded at once; an unknown name changes nothing.
    Q_INVOKABLE QFuture<void> setPeriod(const QString &period);

signals:
    void changed();

private:
    PlayerModel &_model;
    ListeningPeriod _period = ListeningPeriod::month;
    ListeningStatistics _stats;
    int _generation = 0;
    int _pending = 0;
    bool _loaded = false;
    bool _failed = false;
};

} // namespace orvo
