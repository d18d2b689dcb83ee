// History recording, the history list, likes, and the search field.
#include "model/play_history.h"

#include "base/error_hooks.h"
#include "history/song_history_store.h"
#include "model/player_model.h"

#include "log_categories.h"
#include <QDateTime>

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace orvo {
namespace {
// Rows fetched for the plain newest-first list.
constexpr int recentLimit = 100;
// Time and date jumps fetch more plays, so a target further back can still be found among them.
constexpr int jumpLimit = 300;
// After a new play goes in at the head of the list, the list is cut to this many rows.
constexpr int keptAfterRecording = 30;

// A cover is stored as fully encoded text. Without a cover, the database gets no value.
std::optional<QString> coverText(const std::optional<QUrl> &cover)
{
    if (!cover)
        return std::nullopt;
    return cover->toString(QUrl::FullyEncoded);
}

// The QML enum is HistoryQueryMode value for value.
static_assert(int(PlayHistory::QueryMode::Recent) == int(HistoryQueryMode::recent) &&
              int(PlayHistory::QueryMode::Text) == int(HistoryQueryMode::text) &&
              int(PlayHistory::QueryMode::Time) == int(HistoryQueryMode::time) &&
              int(PlayHistory::QueryMode::Date) == int(HistoryQueryMode::date));
} // namespace

PlayHistory::PlayHistory(PlayerModel &model, const QString &databasePath)
    : QObject(&model), _model(model),
      _historyStore(std::make_unique<SongHistoryStore>(databasePath))
{
}

PlayHistory::~PlayHistory()
{
    _historyStore->close(); // not waited for: the store's own end finishes what is queued
}

bool PlayHistory::isLiked(const std::optional<QString> &trackKey) const
{
    // Without a key, a track counts as not liked.
    return trackKey && _likedTrackKeys.contains(*trackKey);
}

void PlayHistory::_announce()
{
    // `std::exchange` stores the current values and returns the previous ones. changed() is
    // emitted only when they differ, so calling this again with nothing new emits nothing.
    const Announced now = _currentValues();
    if (std::exchange(_announced, now) != now)
        emit changed();
}

QString PlayHistory::_normalizedTrackKey(const NowPlaying &record)
{
    // Artist and title are trimmed, lower-cased and joined by U+0000. For example, " ABBA " and
    // "Waterloo" give the same key as "abba" and "waterloo".
    return record.artist().trimmed().toLower() + QChar(u'\0') + record.title().trimmed().toLower();
}

NowPlayingHistoryEntry PlayHistory::_historyEntryFromRecord(const SongHistoryRecord &record)
{
    std::optional<QUrl> cover;
    if (record.coverArtUrl) {
        // StrictMode rejects malformed text. A cover that is invalid or empty leaves the entry
        // with no cover at all.
        const QUrl url(*record.coverArtUrl, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            cover = url;
    }
    return NowPlayingHistoryEntry(
        record.id, record.trackKey, NowPlaying(record.title, record.artist, record.reportedAt),
        cover, record.reportedAt, record.playedDate, record.liked, record.playedAt);
}

QFuture<void> PlayHistory::_loadHistoryStore()
{
    // A history that cannot be opened must not stop the player: log it and go on; the next
    // operation on the store tries again.
    return _historyStore->resolveDatabasePath()
        .then(this,
              [this](const QString &path) {
                  qCInfo(lcHistory).noquote() << QStringLiteral("database path: ") + path;
                  return _historyStore->fetchLikedTrackKeys();
              })
        .unwrap()
        .then(this,
              [this](const QSet<QString> &liked) {
                  _likedTrackKeys = liked;
                  return _refreshHistoryList();
              })
        .unwrap()
        .onFailed(this, [] {
            qCInfo(lcHistory).noquote() << QStringLiteral("loading the history failed: ") +
                                               describeException(std::current_exception());
        });
}

QFuture<void> PlayHistory::_updateHistory(const NowPlaying &record,
                                          const std::optional<QUrl> &cover, const QString &trackKey)
{
    // A record without a track writes nothing.
    if (!record.hasTrack())
        return QtFuture::makeReadyFuture();
    // A history that may only be read still shows; the store said so in the log when it opened.
    if (_historyStore->isReadOnly())
        return QtFuture::makeReadyFuture();
    // While a search is shown, the list is reloaded so the search decides what appears. Otherwise
    // the list has already been edited in place, and only a notification is needed.
    auto afterChange = [this] {
        if (!_historySearchQuery.trimmed().isEmpty())
            return _refreshHistoryList();
        _model._notify();
        return QtFuture::makeReadyFuture();
    };

    const QString normalized = _normalizedTrackKey(record);
    // The last key is trimmed and lower-cased here as well, so "ABBA\0Waterloo", stored as given,
    // equals the normalized key of a report for "abba"/"waterloo".
    const std::optional<QString> last =
        _lastRecordedTrackKey ? std::optional(_lastRecordedTrackKey->trimmed().toLower())
                              : std::nullopt;
    if (last == normalized) {
        // The same airing goes on: its newest play takes the new texts and cover.
        if (!_lastRecordedEntryId)
            return afterChange();
        const qint64 id = *_lastRecordedEntryId;
        const QList<NowPlayingHistoryEntry> &entries = _entries->entries();
        const auto found =
            std::find_if(entries.cbegin(), entries.cend(),
                         [id](const NowPlayingHistoryEntry &e) { return e.id() == id; });
        if (found == entries.cend())
            return afterChange();
        // A copy is taken because `replace` changes the list that `found` points into, and the
        // copy is still read afterwards for the store values.
        const NowPlayingHistoryEntry entry = *found;
        _entries->replace(found - entries.cbegin(),
                          entry.copyWith(record, cover, record.reportedAt(), entry.playedDate()));
        // The played date and moment stay those of the airing's first report, so the play keeps
        // its place in time. Only the texts, the report time and the cover change.
        SongHistoryStore::PlayValues values{
            trackKey,         record.artist(),    record.title(),  record.reportedAt(),
            coverText(cover), entry.playedDate(), entry.playedAt()};
        return _historyStore->updatePlay(id, values).then(this, afterChange).unwrap();
    }

    // A new airing begins.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString playedDate = detail::playedDateSearchString(now);
    SongHistoryStore::PlayValues values{trackKey,
                                        record.artist(),
                                        record.title(),
                                        record.reportedAt(),
                                        coverText(cover),
                                        playedDate,
                                        now};
    return _historyStore->recordPlay(values)
        .then(this,
              [this, record, cover, trackKey, playedDate, now, afterChange](qint64 id) {
                  // Remembering this id and key lets the next report of the same track update this
                  // row instead of adding another.
                  _lastRecordedEntryId = id;
                  _lastRecordedTrackKey = trackKey;
                  // While a search is shown, the reload that follows decides whether the new
                  // play belongs in the list; putting it in first would show it, cut the list
                  // to 30 rows and bring them back a moment later.
                  if (_historySearchQuery.trimmed().isEmpty()) {
                      _entries->prepend(NowPlayingHistoryEntry(
                          id, trackKey, record, cover, record.reportedAt(), playedDate,
                          _likedTrackKeys.contains(trackKey), now));
                      // The prepend would otherwise grow the list by one row per play.
                      _entries->truncate(keptAfterRecording);
                  }
                  return afterChange();
              })
        .unwrap();
}

QFuture<void> PlayHistory::_refreshHistoryList()
{
    // Each reload takes a new generation, so only the newest request's answer touches the list and
    // the loading flag.
    const int generation = ++_historyRequestGeneration;
    const QString typed = _historySearchQuery;
    const QString query = typed.trimmed();
    // The query is parsed as a jump relative to now. The mode follows from that parse and the
    // text, and picks which fetch runs below.
    const auto target = detail::parseHistoryJumpQuery(query, QDateTime::currentDateTime());
    _historyQueryMode = detail::historyQueryModeFor(target, query);
    _historyLoading = true;
    // The old target is cleared until the answer comes, so no screen scrolls to a row of the
    // previous list.
    _historyTargetIndex.reset();
    _model._notify();

    QFuture<QList<SongHistoryRecord>> plays;
    switch (_historyQueryMode) {
    case HistoryQueryMode::recent:
        plays = _historyStore->fetchRecent(recentLimit);
        break;
    case HistoryQueryMode::text:
        plays = _historyStore->search(query);
        break;
    case HistoryQueryMode::time:
    case HistoryQueryMode::date:
        plays = _historyStore->fetchRecent(jumpLimit);
        break;
    }
    // The mode is copied so the answer is judged by its own request's mode, even if a later call
    // has changed `_historyQueryMode` by then.
    const HistoryQueryMode mode = _historyQueryMode;
    return plays
        .then(this,
              [this, generation, typed, query, target,
               mode](const QList<SongHistoryRecord> &records) {
                  if (_historyRequestGeneration != generation)
                      return; // a newer reload owns the list
                  QList<NowPlayingHistoryEntry> entries;
                  QList<qint64> playedAt;
                  entries.reserve(records.size());
                  playedAt.reserve(records.size());
                  for (const SongHistoryRecord &record : records) {
                      entries.append(_historyEntryFromRecord(record));
                      playedAt.append(record.playedAt);
                  }
                  // A new query replaces the list; the same one again changes only what differs.
                  _entries->showResult(query, entries);
                  // The target is looked up among the fetched rows' played moments, which are in
                  // the same order as the entries.
                  if (target)
                      _historyTargetIndex = detail::findHistoryTimeTargetIndex(
                          playedAt, target->moment, target->kind);
                  // The serial grows only when a query typed differently finds a target. For
                  // example, typing "20:00" and finding a row gives serial 1, and a new play
                  // reloading "20:00" keeps it at 1. Because the query is compared as typed,
                  // "20:00 " counts as new.
                  if (!_historyTargetIndex) {
                      _historyTargetQuery.reset();
                  } else if (_historyTargetQuery != typed) {
                      _historyTargetQuery = typed;
                      ++_historyTargetSerial;
                  }
                  // The first row of the recent list is the newest play. Adopting its id and key
                  // lets the next report of that same track continue the row rather than record it
                  // twice.
                  if (mode == HistoryQueryMode::recent && !records.isEmpty()) {
                      _lastRecordedEntryId = records.first().id;
                      _lastRecordedTrackKey = records.first().trackKey;
                  }
                  _historyLoading = false;
                  _model._notify();
              })
        .onFailed(this, [this, generation] {
            // The list stays as it was; the spinner must not stay for ever.
            qCInfo(lcHistory).noquote() << QStringLiteral("reloading the list failed: ") +
                                               describeException(std::current_exception());
            // A failed older request must not clear the loading flag of a newer one still running.
            if (_historyRequestGeneration == generation) {
                _historyLoading = false;
                _model._notify();
            }
        });
}

QFuture<void> PlayHistory::_toggleLike(const QString &key)
{
    // The set is flipped before the store answers, so isLiked() reflects the new state at once.
    const bool liked = !_likedTrackKeys.contains(key);
    if (liked)
        _likedTrackKeys.insert(key);
    else
        _likedTrackKeys.remove(key);
    return _historyStore->setLiked(key, liked)
        .then(this,
              [this, key, liked] {
                  // The rows carrying this key are updated first. The reload then follows, and the
                  // final notification comes after it.
                  _entries->setLiked(key, liked);
                  return _refreshHistoryList();
              })
        .unwrap()
        .then(this, [this] { _model._notify(); });
}

QFuture<void> PlayHistory::_clearHistory()
{
    // State is reset only after the store confirms the clear. Clearing the query as well puts the
    // list back in recent mode.
    return _historyStore->clearHistory().then(this, [this] {
        _entries->clear();
        _likedTrackKeys.clear();
        _lastRecordedEntryId.reset();
        _lastRecordedTrackKey.reset();
        _historySearchQuery.clear();
        _historyQueryMode = HistoryQueryMode::recent;
        _historyTargetIndex.reset();
        _historyTargetQuery.reset();
        _historyLoading = false;
        _model._notify();
    });
}

QFuture<void> PlayHistory::_setHistorySearchQuery(const QString &text)
{
    // Every change of the text starts a reload. The generation check drops any answers that are
    // overtaken.
    _historySearchQuery = text;
    return _refreshHistoryList();
}

} // namespace orvo
