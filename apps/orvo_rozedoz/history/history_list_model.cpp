/*
 * Provides a flat Qt list model of play-history entries, exposed to QML through role names. Single
 * rows are added at the top, edited in place or cut off at the end, each with the matching begin
 * and end notifications. showResult either reconciles a new result into the current rows, or
 * resets the whole model. Reconciling uses removals, insertions and per-role dataChanged, and is
 * tried only when the query equals the last one shown. It succeeds only if the kept ids keep their
 * relative order and the new result has no duplicate ids.
 */
#include "history/history_list_model.h"

#include <QHash>

namespace orvo {
namespace {
// The roles whose values differ between two versions of a row.
QList<int> changedRoles(const NowPlayingHistoryEntry &a, const NowPlayingHistoryEntry &b)
{
    using R = HistoryListModel::Role;
    // Only the roles that differ are listed, so views refresh just those; an empty list means the
    // entries are equal in every role.
    QList<int> roles;
    if (a.id() != b.id())
        roles.append(R::EntryIdRole);
    if (a.trackKey() != b.trackKey())
        roles.append(R::TrackKeyRole);
    if (a.artist() != b.artist())
        roles.append(R::ArtistRole);
    if (a.title() != b.title())
        roles.append(R::TitleRole);
    if (a.coverArtUrl() != b.coverArtUrl())
        roles.append(R::CoverArtUrlRole);
    if (a.liked() != b.liked())
        roles.append(R::LikedRole);
    if (a.reportedAt() != b.reportedAt())
        roles.append(R::ReportedAtRole);
    if (a.playedDate() != b.playedDate())
        roles.append(R::PlayedDateRole);
    if (a.playedAt() != b.playedAt())
        roles.append(R::PlayedAtRole);
    return roles;
}
} // namespace

HistoryListModel::HistoryListModel(QObject *parent) : QAbstractListModel(parent) {}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list, so a valid parent has no children.
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid or out-of-range indexes, and any index that has a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NowPlayingHistoryEntry &entry = _entries.at(index.row());
    switch (role) {
    case EntryIdRole:
        return QVariant::fromValue(entry.id());
    case TrackKeyRole:
        return entry.trackKey();
    case ArtistRole:
        return entry.artist();
    case TitleRole:
        return entry.title();
    case CoverArtUrlRole:
        return entry.coverArtUrlOrEmpty();
    case LikedRole:
        return entry.liked();
    case ReportedAtRole:
        return entry.reportedAt();
    case PlayedDateRole:
        return entry.playedDate();
    case PlayedAtRole:
        return QVariant::fromValue(entry.playedAt());
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    // "id" cannot be a delegate's property name in QML, hence "entryId".
    return {{EntryIdRole, "entryId"},       {TrackKeyRole, "trackKey"},     {ArtistRole, "artist"},
            {TitleRole, "title"},           {CoverArtUrlRole, "coverArtUrl"}, {LikedRole, "liked"},
            {ReportedAtRole, "reportedAt"}, {PlayedDateRole, "playedDate"}, {PlayedAtRole, "playedAt"}};
}

void HistoryListModel::prepend(const NowPlayingHistoryEntry &entry)
{
    // Row 0 holds the newest entry.
    beginInsertRows(QModelIndex(), 0, 0);
    _entries.prepend(entry);
    endInsertRows();
}

void HistoryListModel::replace(qsizetype row, const NowPlayingHistoryEntry &entry)
{
    // The changed roles are computed before the row is overwritten. The row must be valid, since
    // at() is used without a bounds check.
    const QList<int> roles = changedRoles(_entries.at(row), entry);
    _entries[row] = entry;
    // Replacing a row with an identical entry emits nothing.
    if (!roles.isEmpty()) {
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, roles);
    }
}

void HistoryListModel::setLiked(const QString &trackKey, bool liked)
{
    // Every row with the key is updated, with one dataChanged per row.
    for (qsizetype row = 0; row < _entries.size(); ++row) {
        const NowPlayingHistoryEntry &entry = _entries.at(row);
        // Rows already in the requested state are skipped, so a repeated call emits nothing.
        if (entry.trackKey() != trackKey || entry.liked() == liked)
            continue;
        _entries[row] = entry.withLiked(liked);
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, {LikedRole});
    }
}

void HistoryListModel::truncate(qsizetype count)
{
    // A count at or above the current size removes nothing.
    if (_entries.size() <= count)
        return;
    beginRemoveRows(QModelIndex(), int(count), int(_entries.size() - 1));
    _entries.resize(count);
    endRemoveRows();
}

void HistoryListModel::showResult(const QString &query, const QList<NowPlayingHistoryEntry> &entries)
{
    // _reconcile returns false before changing anything, so a failed attempt leaves the rows
    // intact for the reset.
    if (_query == query && _reconcile(entries))
        return;
    _query = query;
    _reset(entries);
}

void HistoryListModel::clear()
{
    // The query is cleared so that the next showResult cannot reconcile against the emptied list.
    _query = QString();
    _reset({});
}

void HistoryListModel::_reset(const QList<NowPlayingHistoryEntry> &entries)
{
    beginResetModel();
    _entries = entries;
    endResetModel();
}

bool HistoryListModel::_reconcile(const QList<NowPlayingHistoryEntry> &entries)
{
    // Plays are known by their database id. Checked before anything changes, so that a result
    // that cannot be reached by inserts and removals is shown by a reset instead.
    QHash<qint64, qsizetype> newRow;
    newRow.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A duplicate id in the new result forces a reset.
        if (newRow.contains(entries.at(i).id()))
            return false;
        newRow.insert(entries.at(i).id(), i);
    }
    // Kept rows must map to strictly increasing positions. Example: current ids [5, 3, 2] and new
    // [3, 5] map 5 to 1, then 3 to 0, which is not above 1, so the result is false.
    qsizetype previous = -1;
    for (const NowPlayingHistoryEntry &entry : std::as_const(_entries)) {
        const auto found = newRow.constFind(entry.id());
        if (found == newRow.cend())
            continue;
        if (*found <= previous)
            return false; // moved, or the same id twice
        previous = *found;
    }

    // Rows that are gone, in runs from the end so that the row numbers ahead stay valid.
    for (qsizetype last = _entries.size() - 1; last >= 0;) {
        if (newRow.contains(_entries.at(last).id())) {
            --last;
            continue;
        }
        qsizetype first = last;
        // Extends the run backward over neighbouring rows that are also gone, so each run costs
        // one remove notification.
        while (first > 0 && !newRow.contains(_entries.at(first - 1).id()))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        _entries.remove(first, last - first + 1);
        endRemoveRows();
        // Continues above the removed run; rows below it have already been handled.
        last = first - 1;
    }

    // The rows kept now come in the result's order: insert the runs of new rows between them
    // and update the kept rows in place.
    qsizetype row = 0;
    // Example: kept rows [7, 4] and result [9, 7, 8, 4] insert 9 at row 0, update 7, insert 8 at
    // row 2, then update 4.
    for (qsizetype i = 0; i < entries.size();) {
        if (row < _entries.size() && _entries.at(row).id() == entries.at(i).id()) {
            replace(row, entries.at(i));
            ++row;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        // A run of new rows ends at the result entry equal to the next kept row. Since the kept
        // rows follow the result's order, that entry is where the kept row belongs.
        while (end < entries.size() && !(row < _entries.size() && _entries.at(row).id() == entries.at(end).id()))
            ++end;
        const qsizetype count = end - i;
        beginInsertRows(QModelIndex(), int(row), int(row + count - 1));
        // The list is rebuilt with the run spliced in at row, between the begin and end insert
        // calls.
        _entries = _entries.mid(0, row) + entries.mid(i, count) + _entries.mid(row);
        endInsertRows();
        row += count;
        i = end;
    }
    return true;
}

} // namespace orvo
