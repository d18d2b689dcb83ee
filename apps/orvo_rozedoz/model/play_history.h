#pragma once

#include "history/history_jump_query.h"
#include "history/history_list_model.h"
#include "history/now_playing_history_entry.h"
#include "now_playing.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <memory>
#include <optional>
#include <tuple>

namespace orvo {

class PlayerModel;
class SongHistoryStore;
struct SongHistoryRecord;

// The song history as the player keeps it: every airing recorded in the database, the list on
// screen (the newest plays, a text search, or a jump to a date or a time), the likes, and the
// export of the plays to a file.
class PlayHistory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // The rows of the history list; it announces its own inserts, removals and changes.
    Q_PROPERTY(orvo::HistoryListModel *entries READ entries CONSTANT FINAL)
    Q_PROPERTY(QString historySearchQuery READ historySearchQuery NOTIFY changed FINAL)
    Q_PROPERTY(orvo::PlayHistory::QueryMode historyQueryMode READ uiQueryMode NOTIFY changed FINAL)
    Q_PROPERTY(int historyTargetIndex READ historyTargetIndexOrNone NOTIFY changed FINAL)
    // Counts the jumps: it grows when a newly typed query finds its target, and stays when the
    // same query is only loaded again (a new play, a like), so screens scroll once per jump.
    Q_PROPERTY(int historyTargetSerial READ historyTargetSerial NOTIFY changed FINAL)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY changed FINAL)
    // The last export asked for, and the number of plays it saved.
    Q_PROPERTY(
        orvo::PlayHistory::ExportState exportState READ exportState NOTIFY exportChanged FINAL)
    Q_PROPERTY(int exportCount READ exportCount NOTIFY exportChanged FINAL)

public:
    // HistoryQueryMode as QML compares it: the same values, named with the capital QML needs.
    enum class QueryMode
    {
        Recent,
        Text,
        Time,
        Date
    };
    Q_ENUM(QueryMode)
    // Idle: no export asked for yet.
    enum class ExportState
    {
        Idle,
        Running,
        Saved,
        Failed
    };
    Q_ENUM(ExportState)

    PlayHistory(PlayerModel &model, const QString &databasePath);
    // Runs the operations already queued on the database and closes it.
    ~PlayHistory() override;

    SongHistoryStore &historyStore() const { return *_historyStore; }
    HistoryListModel *entries() const { return _entries; }
    const QList<NowPlayingHistoryEntry> &historyEntries() const { return _entries->entries(); }
    const QSet<QString> &likedTrackKeys() const { return _likedTrackKeys; }
    bool isLiked(const std::optional<QString> &trackKey) const;
    const QString &historySearchQuery() const { return _historySearchQuery; }
    HistoryQueryMode historyQueryMode() const { return _historyQueryMode; }
    QueryMode uiQueryMode() const { return static_cast<QueryMode>(_historyQueryMode); }
    std::optional<qsizetype> historyTargetIndex() const { return _historyTargetIndex; }
    int historyTargetIndexOrNone() const
    {
        return _historyTargetIndex ? int(*_historyTargetIndex) : -1;
    }
    int historyTargetSerial() const { return _historyTargetSerial; }
    bool historyLoading() const { return _historyLoading; }
    ExportState exportState() const { return _exportState; }
    int exportCount() const { return _exportCount; }

    // Saves the plays to `file` (a local file's address, or a plain path) as "csv", "json" or
    // "listenbrainz" (the service's import): all of them, or, when `onlySearchResults` and the
    // list shows a text search, every play that search matches. Completes when the file is written or the export failed; exportState and
    // exportCount tell which, and a log line says why it failed.
    Q_INVOKABLE QFuture<void> exportHistory(const QUrl &file, const QString &format,
                                            bool onlySearchResults);
    // Where an export goes unless the listener chooses otherwise: "orvo-history-<today>.<format>"
    // ("orvo-listens-<today>.json" for ListenBrainz) in the documents folder, or the home folder
    // when there is none.
    Q_INVOKABLE QUrl suggestedExportFile(const QString &format) const;

signals:
    void changed();
    void exportChanged();

private:
    friend class PlayerModel;
    friend class CurrentTrack; // records each airing

    QFuture<void> _loadHistoryStore();
    QFuture<void> _updateHistory(const NowPlaying &record, const std::optional<QUrl> &cover,
                                 const QString &trackKey);
    QFuture<void> _refreshHistoryList();
    QFuture<void> _toggleLike(const QString &trackKey);
    QFuture<void> _clearHistory();
    QFuture<void> _setHistorySearchQuery(const QString &text);
    static QString _normalizedTrackKey(const NowPlaying &record);
    static NowPlayingHistoryEntry _historyEntryFromRecord(const SongHistoryRecord &record);

    using Announced = std::tuple<QString, HistoryQueryMode, std::optional<qsizetype>, int, bool>;
    Announced _currentValues() const
    {
        return {_historySearchQuery, _historyQueryMode, _historyTargetIndex, _historyTargetSerial,
                _historyLoading};
    }
    void _announce();

    PlayerModel &_model;
    std::unique_ptr<SongHistoryStore> _historyStore;
    HistoryListModel *_entries = new HistoryListModel(this);
    QSet<QString> _likedTrackKeys;
    QString _historySearchQuery;
    HistoryQueryMode _historyQueryMode = HistoryQueryMode::recent;
    std::optional<qsizetype> _historyTargetIndex;
    int _historyTargetSerial = 0;
    // The query, as typed, whose load found the current target.
    std::optional<QString> _historyTargetQuery;
    bool _historyLoading = false;
    int _historyRequestGeneration = 0;
    ExportState _exportState = ExportState::Idle;
    int _exportCount = 0;
    int _exportSerial = 0; // the newest export owns the state
    std::optional<qint64> _lastRecordedEntryId;
    std::optional<QString> _lastRecordedTrackKey;
    Announced _announced;
};

} // namespace orvo
