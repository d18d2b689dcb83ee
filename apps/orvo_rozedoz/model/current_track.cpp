// Now-playing polling and track change, and the track the listener hears.
#include "model/current_track.h"

#include "model/player_model.h"

#include "base/error_hooks.h"

#include "log_categories.h"

#include <QDebug>
#include <QPointer>

namespace orvo {
namespace {
// Lookups allowed for one track before further refreshes of that track stop asking. The count
// restarts when a cover is found or the track key changes.
constexpr int maxCoverLookups = 3;

QString orNone(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("<none>"));
}

QString orEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("<empty>") : text;
}

// State of one refresh as it moves through its waits.
struct Refresh
{
    // The label the refresh was started with (immediate, wake or timer#N), carried into its log
    // lines.
    QString trigger;
    NowPlaying record;
    // Filled in even when the record has no track, and passed to the history update either way.
    QString key;
    bool hasTrack = false;
    // The cover outcome, set once the lookup step has resolved.
    std::optional<QUrl> cover;
};
} // namespace

// A NUL character separates artist and title, so "A"+"BC" and "AB"+"C" give different keys. A
// record with empty artist and title yields a key of a single NUL.
QString CurrentTrack::coverTrackKey(const NowPlaying &record)
{
    return record.artist() + QChar(u'\0') + record.title();
}

// Parented to the model. The metadata client is built from the model's metadata config, and the
// starting record has only its second field filled.
CurrentTrack::CurrentTrack(PlayerModel &model)
    : QObject(&model), _model(model),
      _metadataClient(std::make_unique<RadioMetadataClient>(model._config.metadata)),
      _nowPlaying(QString(), QStringLiteral("Radio ORVO"), QString())
{
}

CurrentTrack::~CurrentTrack()
{
    // Sets _closed through _close, so a refresh still waiting on the lock returns without running
    // once destruction has begun.
    _close();
}

void CurrentTrack::_close()
{
    // Set before anything else, so a queued refresh body that checks it bails out even while the
    // timer and client are being shut down.
    _closed = true;
    // The timer exists only after polling has started, hence the null check.
    if (_metadataTimer)
        _metadataTimer->stop();
    _metadataClient->close();
}

const NowPlaying &CurrentTrack::nowPlaying() const
{
    // While the time shift has a heard mark (the listener is behind live), the record, cover and
    // key all come from that mark; otherwise they come from the live fields. The returned
    // references point into whichever source was chosen.
    const TimeShift::TrackMark *heard = _model._timeShift->heardMark();
    return heard ? heard->record : _nowPlaying;
}

const std::optional<QUrl> &CurrentTrack::coverArtUrl() const
{
    const TimeShift::TrackMark *heard = _model._timeShift->heardMark();
    return heard ? heard->cover : _coverArtUrl;
}

const std::optional<QString> &CurrentTrack::currentTrackKey() const
{
    const TimeShift::TrackMark *heard = _model._timeShift->heardMark();
    return heard ? heard->key : _currentTrackKey;
}

bool CurrentTrack::isCurrentTrackLiked() const
{
    // Asks history about the heard key, so the like state follows what is being heard rather than
    // what is on air.
    return _model._history->isLiked(currentTrackKey());
}

QUrl CurrentTrack::currentCoverUrl() const
{
    // The key says which track the cover was found for.
    const std::optional<QUrl> &cover = coverArtUrl();
    // An absent or empty cover gives an empty URL. So does a key that does not match the shown
    // record: when that record has no track, the key is absent and never equals a string, so no
    // cover shows.
    if (!cover || cover->isEmpty() || currentTrackKey() != coverTrackKey(nowPlaying()))
        return QUrl();
    return *cover;
}

void CurrentTrack::_announce()
{
    // std::exchange stores the new values before the comparison, so a repeated call with unchanged
    // state emits nothing.
    const Announced now = _currentValues();
    const Announced before = std::exchange(_announced, now);
    if (now == before)
        return;
    // Behind live the listener hears another track than the one on air: say which.
    const std::optional<QString> &heard = std::get<2>(now);
    // Logs only when the heard key has just changed and differs from the live key, i.e. only while
    // the listener is behind live on a different track.
    if (heard != std::get<2>(before) && heard != _currentTrackKey) {
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("heard track=") + heard.value_or(QStringLiteral("<none>")) +
                   QStringLiteral(" live=") + _currentTrackKey.value_or(QStringLiteral("<none>"));
    }
    emit changed();
}

void CurrentTrack::_logMetadata(const NowPlaying &record) const
{
    qCInfo(lcMetadata).noquote() << QStringLiteral("title: ") + orEmpty(record.title()) +
                                        QStringLiteral("; artist: ") + orEmpty(record.artist()) +
                                        QStringLiteral(";   reportedAt: ") +
                                        orEmpty(record.reportedAt());
}

void CurrentTrack::_startMetadataPolling()
{
    // Guards against a second timer and a duplicate immediate refresh.
    if (_metadataPollingActive) {
        qCInfo(lcMetadata).noquote() << QStringLiteral("polling already active");
        return;
    }
    _metadataPollingActive = true;
    // The interval is divided as integers, e.g. 2500 ms logs as "2s".
    qCInfo(lcMetadata).noquote() << QStringLiteral("start polling every %1s endpoint=")
                                            .arg(_model._config.metadataPollMs / 1000) +
                                        _model._playback->currentEndpoint().id() +
                                        QStringLiteral(" autoPlayOnLaunch=") +
                                        (_model._autoPlayOnLaunch ? QStringLiteral("true")
                                                                  : QStringLiteral("false"));
    // Refreshes once at once, so the first data does not wait a full period.
    catchUncaught(_refreshMetadata(QStringLiteral("immediate")), this);

    _metadataTimer = new QTimer(this);
    _metadataClock.start();
    _lastTick = 0;
    connect(_metadataTimer, &QTimer::timeout, this, [this] {
        // N counts the periods elapsed; periods missed while the loop was held up are skipped.
        const qint64 tick =
            std::max(_lastTick + 1, _metadataClock.elapsed() / _model._config.metadataPollMs);
        _lastTick = tick;
        qCInfo(lcMetadata).noquote() << QStringLiteral("poll tick #") + QString::number(tick) +
                                            QStringLiteral(" endpoint=") +
                                            _model._playback->currentEndpoint().id();
        catchUncaught(_refreshMetadata(QStringLiteral("timer#") + QString::number(tick)), this);
    });
    _metadataTimer->start(_model._config.metadataPollMs);
}

void CurrentTrack::_restartMetadataPolling()
{
    // Falls back to a full start if polling never began, so the timer exists afterwards.
    if (!_metadataPollingActive || !_metadataTimer) {
        _startMetadataPolling();
        return;
    }
    qCInfo(lcMetadata).noquote() << QStringLiteral("polling restarted at the wake");
    _metadataClock.start();
    _lastTick = 0;
    // start on a running QTimer restarts its interval, aligning it with the reset clock and tick
    // count.
    _metadataTimer->start(_model._config.metadataPollMs);
    // The "wake" trigger is not a timer trigger, so it waits behind a running refresh instead of
    // being dropped.
    catchUncaught(_refreshMetadata(QStringLiteral("wake")), this);
}

QFuture<void> CurrentTrack::_refreshMetadata(const QString &trigger)
{
    // One refresh at a time, so one airing is never recorded twice: a tick that finds one
    // running is dropped; the start-up refreshes queue one behind the other.
    if (trigger.startsWith(u"timer#") && _refreshLock.isHeld())
        return QtFuture::makeReadyFuture();
    // A refresh still queued when the model goes away never starts: the lock moves on to it while
    // this part's members are being destroyed.
    return _refreshLock.run<void>([this, guard = QPointer<CurrentTrack>(this), trigger] {
        // The QPointer turns null once the object is destroyed, and _closed covers the window
        // after _close but before destruction.
        if (!guard || _closed)
            return QtFuture::makeReadyFuture();
        return _runRefresh(trigger);
    });
}

// Runs as a chain of continuations. It fetches the record, resolves a cover (reused, skipped or
// looked up), stores the new state, tells the time shift and updates history, then notifies the
// model. A final step absorbs any error.
QFuture<void> CurrentTrack::_runRefresh(const QString &trigger)
{
    qCInfo(lcMetadata).noquote() << QStringLiteral("refresh start trigger=") + trigger +
                                        QStringLiteral(" url=") +
                                        _metadataClient->nowPlayingUri().toString();
    // Shared so that every continuation reads and writes the same state across the asynchronous
    // steps.
    auto refresh = std::make_shared<Refresh>();
    refresh->trigger = trigger;

    QFuture<void> steps =
        _metadataClient->fetchNowPlaying()
            .then(this,
                  [this, refresh](const NowPlaying &record) -> QFuture<std::optional<QUrl>> {
                      refresh->record = record;
                      _logMetadata(record);
                      const QString key = coverTrackKey(record);
                      refresh->key = key;
                      refresh->hasTrack = record.hasTrack();
                      // Without a track there is no cover lookup; the step resolves to no cover.
                      if (!refresh->hasTrack)
                          return QtFuture::makeReadyFuture(std::optional<QUrl>());
                      const bool current = _currentTrackKey == key;
                      // The same track with a cover already resolved reuses the stored URL without
                      // a network call.
                      if (current && _coverResolvedTrackKey == key) {
                          qCInfo(lcMetadata).noquote()
                              << QStringLiteral("cover reuse track=") + key +
                                     QStringLiteral(" url=") +
                                     (_coverArtUrl ? _coverArtUrl->toString()
                                                   : QStringLiteral("<none>"));
                          return QtFuture::makeReadyFuture(_coverArtUrl);
                      }
                      // Example: three failed lookups for one key make the fourth refresh of that
                      // key skip. A new key resets the count below.
                      if (current && _coverLookupAttempts >= maxCoverLookups) {
                          qCInfo(lcMetadata).noquote()
                              << QStringLiteral("cover lookup skipped track=") + key +
                                     QStringLiteral(" attempts=") +
                                     QString::number(_coverLookupAttempts);
                          return QtFuture::makeReadyFuture(std::optional<QUrl>());
                      }
                      if (!current) {
                          _coverResolvedTrackKey.reset();
                          _coverLookupAttempts = 0;
                      }
                      // Counted before the lookup runs, so a failure is already included in the
                      // count logged by the catch.
                      ++_coverLookupAttempts;
                      qCInfo(lcMetadata).noquote() << QStringLiteral("cover lookup attempt=") +
                                                          QString::number(_coverLookupAttempts) +
                                                          QStringLiteral(" track=") + key;
                      return _metadataClient->fetchCoverArt(record).then(
                          this,
                          [this,
                           key](QFuture<std::optional<CoverArt>> lookup) -> std::optional<QUrl> {
                              std::optional<CoverArt> found;
                              try {
                                  // waitForFinished on a failed future rethrows its stored
                                  // exception, which the catch below turns into "no cover".
                                  lookup.waitForFinished();     // rethrows the lookup's error
                                  if (lookup.resultCount() > 0) // none when it was cancelled
                                      found = lookup.result();
                              } catch (...) {
                                  // A cover service that is down or answers nonsense must not
                                  // hide the track: it is shown and recorded without a cover,
                                  // and the attempt counts, so a later refresh may still find one.
                                  qCInfo(lcMetadata).noquote()
                                      << QStringLiteral("cover lookup failed track=") + key +
                                             QStringLiteral(" attempts=") +
                                             QString::number(_coverLookupAttempts) +
                                             QStringLiteral(" error=") +
                                             describeException(std::current_exception());
                              }
                              if (found) {
                                  _coverResolvedTrackKey = key;
                                  _coverLookupAttempts = 0;
                                  return found->imageUrl();
                              }
                              if (_coverLookupAttempts >= maxCoverLookups) {
                                  qCInfo(lcMetadata).noquote()
                                      << QStringLiteral("cover lookup exhausted track=") + key +
                                             QStringLiteral(" attempts=") +
                                             QString::number(_coverLookupAttempts);
                              }
                              return std::nullopt;
                          });
                  })
            .unwrap()
            .then(this,
                  [this, refresh](const std::optional<QUrl> &cover) {
                      refresh->cover = cover;
                      // Captured before the key is overwritten, so the later log can tell whether
                      // the track changed.
                      const std::optional<QString> previous = _currentTrackKey;
                      _nowPlaying = refresh->record;
                      _coverArtUrl = cover;
                      if (refresh->hasTrack) {
                          _currentTrackKey = refresh->key;
                      } else {
                          // With no track, the cover state is cleared as well, so the next track
                          // starts with a fresh attempt count.
                          _currentTrackKey.reset();
                          _coverResolvedTrackKey.reset();
                          _coverLookupAttempts = 0;
                      }
                      // Called after the live fields are updated and before the history update
                      // begins.
                      _model._timeShift->_noteTrackOnAir();
                      return _model._history->_updateHistory(refresh->record, cover, refresh->key)
                          .then(this, [this, previous, refresh] {
                              if (previous != _currentTrackKey) {
                                  qCInfo(lcMetadata).noquote()
                                      << QStringLiteral("track changed previous=") +
                                             orNone(previous) + QStringLiteral(" current=") +
                                             orNone(_currentTrackKey);
                              }
                              qCInfo(lcMetadata).noquote()
                                  << QStringLiteral("refresh done trigger=") + refresh->trigger +
                                         QStringLiteral(" track=") + orNone(_currentTrackKey) +
                                         QStringLiteral(" cover=") +
                                         (_coverArtUrl ? _coverArtUrl->toString(QUrl::FullyEncoded)
                                                       : QStringLiteral("<none>"));
                              // The model is notified only after the history update's future has
                              // completed.
                              _model._notify();
                          });
                  })
            .unwrap();

    // A refresh never fails to its caller: its error is logged and the next tick tries again.
    return steps.then(this, [trigger](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            qCInfo(lcMetadata).noquote()
                << QStringLiteral("refresh failed trigger=") + trigger + QStringLiteral(" error=") +
                       describeException(std::current_exception()) + u'\n' + captureStackTrace();
        }
    });
}

} // namespace orvo
