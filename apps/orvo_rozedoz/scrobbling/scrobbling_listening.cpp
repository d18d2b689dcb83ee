// What the listener hears, followed from the model: sessions and songs heard go to the history
// database as they happen; listens and "now playing" go to the services.
#include "scrobbling/scrobbling.h"

#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

namespace orvo {
namespace {
constexpr qsizetype keptAirings = 16;
} // namespace

void Scrobbling::_sample()
{
    if (!_started)
        return;
    _noteAiring();
    const PlaybackStatus status = _model.playback()->status();
    ListeningSample sample;
    sample.listening = status != PlaybackStatus::idle;
    // Audio reaches the ears only while it plays, unmuted and above silence.
    sample.audible = status == PlaybackStatus::playing && !_model.muted() && _model.volume() > 0.0;
    const std::optional<QString> &key = _model.track()->currentTrackKey();
    if (sample.listening && key && !key->isEmpty()) {
        const NowPlaying &record = _model.track()->nowPlaying();
        HeardSong song;
        song.key = *key;
        song.artist = record.artist();
        song.title = record.title();
        // The history's own rule: a song has a title and an artist and is not the station
        // speaking of itself.
        song.isSong = record.hasTrack();
        const PlayHistory &history = *_model.history();
        // At the live edge, the newest airing in the history is the one heard.
        if (!_model.timeShift()->heardMark() &&
            history.historyQueryMode() == HistoryQueryMode::recent &&
            !history.historyEntries().isEmpty() &&
            history.historyEntries().first().trackKey() == *key)
            song.playId = history.historyEntries().first().id();
        sample.song = song;
    }
    // A new delay, or back to following live, moves the playhead.
    const std::pair<double, bool> delay{_model.timeShift()->rewindDelaySeconds(),
                                        _model.timeShift()->rewindFollowsBuffer()};
    sample.jumped = std::exchange(_lastDelay, delay) != delay;
    _tracker.observe(_model._config.nowMs(), sample);
    if (_tracker.inSession() && !_tick.isActive())
        _tick.start();
    else if (!_tracker.inSession())
        _tick.stop();
}

void Scrobbling::_noteAiring()
{
    // When each song began and ended on air, from what the station reports.
    const std::optional<QString> &live = _model.track()->liveTrackKey();
    QString key = live.value_or(QString());
    // A station break has no track key, but it is on air all the same: what follows it begins
    // in sight. Before the first report (the station's name alone stands there) nothing is known.
    const NowPlaying &onAir = _model.track()->liveNowPlaying();
    if (key.isEmpty() && !(onAir.title().isEmpty() && onAir.reportedAt().isEmpty()))
        key = QStringLiteral("break:") + onAir.artist() + QChar(u'\0') + onAir.title();
    if (!_airings.isEmpty() && _airings.last().key == key)
        return;
    const qint64 now = _model._config.nowMs();
    // A start is known only when something else was on air before it.
    const bool startSeen = !_airings.isEmpty() && !_airings.last().key.isEmpty();
    if (!_airings.isEmpty()) {
        _airings.last().endMs = now;
        _measureRows(_airings.last());
    }
    Airing airing;
    airing.id = _nextAiringId++;
    airing.key = key;
    if (startSeen)
        airing.startMs = now;
    _airings.append(airing);
    while (_airings.size() > keptAirings)
        _airings.removeFirst();
}

void Scrobbling::_measureRows(const Airing &airing)
{
    if (!airing.startMs || !airing.endMs)
        return;
    for (auto row = _rowAiring.begin(); row != _rowAiring.end();) {
        if (row.value() == airing.id) {
            _tracker.setAiredLength(row.key(), *airing.endMs - *airing.startMs);
            row = _rowAiring.erase(row);
        } else {
            ++row;
        }
    }
}

void Scrobbling::_onSessionStarted(qint64 now)
{
    _sessionStartedAt = now;
    _sessionId = _model.history()->historyStore().beginListeningSession(now);
}

void Scrobbling::_onSessionStopped(qint64 now)
{
    SongHistoryStore &store = _model.history()->historyStore();
    _withId(_sessionId, [&store, now](qint64 id) { store.endListeningSession(id, now); });
}

void Scrobbling::_withId(const QFuture<qint64> &id, std::function<void(qint64)> then)
{
    if (id.isFinished()) {
        try {
            if (id.resultCount() > 0)
                then(id.result());
        } catch (const std::exception &error) {
            qCWarning(lcScrobbling).noquote() << QString::fromUtf8(error.what());
        }
        return;
    }
    if (_closing)
        return;
    QFuture<qint64>(id)
        .then(this, [then](qint64 value) { then(value); })
        .onFailed(this, [](const std::exception &error) {
            qCWarning(lcScrobbling).noquote() << QString::fromUtf8(error.what());
        });
}

QFuture<qint64> Scrobbling::_heardId(int serial) const
{
    return _heardIds.value(serial, QtFuture::makeReadyFuture(qint64(0)));
}

void Scrobbling::_onRowStarted(const ListeningTracker::Row &row)
{
    // The airing it belongs to: the newest one of that song, also behind live.
    for (auto airing = _airings.crbegin(); airing != _airings.crend(); ++airing) {
        if (airing->key == row.song.key) {
            _rowAiring.insert(row.serial, airing->id);
            break;
        }
    }
    if (!row.song.isSong)
        return;
    SongHistoryStore &store = _model.history()->historyStore();
    SongHistoryStore::HeardValues values{row.song.playId, row.song.key, row.song.artist,
                                         row.song.title, row.heardFrom};
    QFuture<qint64> id =
        _sessionId
            .then(this, [&store,
                         values](qint64 session) { return store.beginHeardTrack(session, values); })
            .unwrap();
    _heardIds.insert(row.serial, id);
    // Only the recent rows can still change.
    if (_heardIds.size() > 16) {
        const int oldest = *std::min_element(_heardIds.keyBegin(), _heardIds.keyEnd());
        _heardIds.remove(oldest);
    }
    // Behind live the song may have ended on air already: its length is known.
    for (const Airing &airing : std::as_const(_airings)) {
        if (_rowAiring.value(row.serial) == airing.id && airing.endMs)
            _measureRows(airing);
    }
}

void Scrobbling::_onRowChanged(const ListeningTracker::Row &row)
{
    if (!row.song.isSong)
        return;
    SongHistoryStore &store = _model.history()->historyStore();
    const qint64 heardMs = row.heardMs;
    const std::optional<qint64> airedMs = row.airedMs;
    const bool toEnd = row.heardToEnd;
    _withId(_heardId(row.serial), [&store, heardMs, airedMs, toEnd](qint64 id) {
        if (id > 0)
            store.updateHeardTrack(id, heardMs, airedMs, toEnd);
    });
}

void Scrobbling::_onNowPlaying(const ListeningTracker::Row &row)
{
    if (_closing)
        return;
    for (ScrobbleService *service : {_lastFm, _listenBrainz}) {
        if (service->state() != ScrobbleService::State::Connected)
            continue;
        QFuture<ScrobbleReply> sent;
        if (service == _lastFm) {
            sent = _lastFmClient->updateNowPlaying(service->_secret, row.song.artist,
                                                   row.song.title, std::nullopt);
        } else {
            SongHistoryStore::ScrobbleItem item;
            item.artist = row.song.artist;
            item.title = row.song.title;
            sent = _listenBrainzClient->submit(service->_secret, QStringLiteral("playing_now"),
                                               {item});
        }
        // "Now playing" is of the moment: a failure is not tried again, but a refused sign-in
        // stops sending like any other.
        sent.then(this, [this, service](ScrobbleReply reply) {
            if (reply.outcome == ScrobbleReply::Outcome::unauthorized)
                _handleReply(*service, reply);
        });
    }
}

void Scrobbling::_onListen(const ListeningTracker::Row &row)
{
    if (_closing)
        return;
    qCInfo(lcScrobbling).noquote()
        << QStringLiteral("listen: ") + row.song.artist + QStringLiteral(" - ") + row.song.title;
    QList<ScrobbleService *> services;
    for (ScrobbleService *service : {_lastFm, _listenBrainz}) {
        if (service->takesItems())
            services.append(service);
    }
    if (services.isEmpty())
        return;
    SongHistoryStore &store = _model.history()->historyStore();
    SongHistoryStore::ScrobbleItem item;
    item.kind = QStringLiteral("listen");
    item.artist = row.song.artist;
    item.title = row.song.title;
    item.listenedAt = row.listenFrom;
    item.durationMs = row.airedMs;
    _heardId(row.serial)
        .then(this,
              [this, &store, item, services](qint64 id) mutable {
                  if (id > 0)
                      item.heardId = id;
                  QList<QFuture<void>> queued;
                  for (ScrobbleService *service : services) {
                      item.service = service->name();
                      queued.append(store.enqueueScrobble(item));
                  }
                  return QtFuture::whenAll(queued.begin(), queued.end());
              })
        .unwrap()
        .then(this, [this](auto) { flush(); });
}

void Scrobbling::_noteLike(const QString &artist, const QString &title, bool liked,
                           const std::function<QFuture<std::optional<QString>>()> &findRecording)
{
    SongHistoryStore &store = _model.history()->historyStore();
    SongHistoryStore::ScrobbleItem item;
    item.kind = liked ? QStringLiteral("love") : QStringLiteral("unlove");
    item.artist = artist;
    item.title = title;
    item.listenedAt = _model._config.nowMs();
    if (_lastFm->takesItems()) {
        item.service = _lastFm->name();
        store.enqueueScrobble(item).then(this, [this] { flush(); });
    }
    if (!_listenBrainz->takesItems())
        return;
    // ListenBrainz takes feedback for a recording id only, which the station does not give: the
    // catalogue is asked for it; a catalogue that does not answer gives none.
    findRecording()
        .onFailed(this, [] { return std::optional<QString>(); })
        .then(this, [this, item](std::optional<QString> recording) mutable {
            const QString song = item.artist + QStringLiteral(" - ") + item.title;
            if (!recording) {
                if (!_withoutRecording.contains(song)) {
                    _withoutRecording.insert(song);
                    qCDebug(lcScrobbling).noquote()
                        << QStringLiteral("no recording id for ") + song +
                               QStringLiteral("; no ListenBrainz feedback");
                }
                return;
            }
            item.service = _listenBrainz->name();
            item.recordingMbid = recording;
            _model.history()->historyStore().enqueueScrobble(item).then(this, [this] { flush(); });
        });
}

void Scrobbling::_onHistoryCleared()
{
    // The sessions and songs heard are gone; listening goes on in a session from now.
    if (!_tracker.inSession())
        return;
    const qint64 now = _model._config.nowMs();
    _onSessionStarted(now);
    if (const ListeningTracker::Row *row = _tracker.currentRow())
        _onRowStarted(*row);
}

} // namespace orvo
