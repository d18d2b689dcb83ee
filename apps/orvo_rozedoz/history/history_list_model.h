#pragma once

#include "history/now_playing_history_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvo {

// The rows of the history list on screen, newest first. Every change is announced as what it
// is (an insert at the top, a removal at the end, a change of some rows' values, or a new
// result), so a view keeps its delegates and its scroll position across them.
class HistoryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the player model")

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TrackKeyRole,
        ArtistRole,
        TitleRole,
        CoverArtUrlRole,
        LikedRole,
        ReportedAtRole,
        PlayedDateRole,
        PlayedAtRole,
    };
    Q_ENUM(Role)

    explicit HistoryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<NowPlayingHistoryEntry> &entries() const { return _entries; }

    // A new play at the top.
    void prepend(const NowPlayingHistoryEntry &entry);
    // A row takes new values; only the roles whose values differ are announced.
    void replace(qsizetype row, const NowPlayingHistoryEntry &entry);
    // Every row of this exact track key takes the liked flag.
    void setLiked(const QString &trackKey, bool liked);
    // Drops the rows after the first `count`.
    void truncate(qsizetype count);
    // The rows that `query` found. A different query replaces the whole list; the same query
    // again (a reload after a like or a recording) announces only the rows that came, went or
    // changed, as long as the rows kept still keep their order.
    void showResult(const QString &query, const QList<NowPlayingHistoryEntry> &entries);
    // An empty list that shows the newest plays.
    void clear();

private:
    void _reset(const QList<NowPlayingHistoryEntry> &entries);
    bool _reconcile(const QList<NowPlayingHistoryEntry> &entries);

    QList<NowPlayingHistoryEntry> _entries;
    std::optional<QString> _query; // what filled the list; none before the first result
};

} // namespace orvo
