// The scrobbling part: services, sign-in, and sending the queue. What the listener hears is
// followed in scrobbling_listening.cpp.
#include "scrobbling/scrobbling.h"

#include "base/settings_store.h"
#include "model/player_model.h"
#include "orvo_build_settings.h"

#include "http_client_factory.h"
#include "log_categories.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonObject>

#include <algorithm>

namespace orvo {
namespace {
using Outcome = ScrobbleReply::Outcome;
using State = ScrobbleService::State;

// The queue kind that _flush sends in batches; any other kind, such as a love, goes one item at a
// time.
const QString kindListen = QStringLiteral("listen");

// Waits for all the given futures and drops their results, so several store writes can be returned
// as one QFuture<void>.
QFuture<void> allDone(QList<QFuture<void>> futures)
{
    return QtFuture::whenAll(futures.begin(), futures.end()).then([](auto) {});
}
} // namespace

// Defaults for the public endpoints; the Last.fm key and secret come from the build settings, and
// an empty one leaves Last.fm unavailable.
ScrobblingConfig::ScrobblingConfig()
    : lastFmApiRoot(QStringLiteral("https://ws.audioscrobbler.com/2.0/")),
      lastFmAuthPage(QStringLiteral("https://www.last.fm/api/auth/")),
      lastFmApiKey(QString::fromLatin1(build::lastFmApiKey)),
      lastFmSecret(QString::fromLatin1(build::lastFmSecret)),
      listenBrainzServer(QStringLiteral("https://api.listenbrainz.org"))
{
}

// Wires the tracker's hooks to this object's handlers and builds both service clients; accounts
// are read only in _start. The secret store comes from the config's factory when one is set, else
// the desktop store.
Scrobbling::Scrobbling(PlayerModel &model)
    : QObject(&model), _model(model), _config(model.config().scrobbling),
      _secrets(_config.secretStore ? _config.secretStore() : SecretStore::createDesktop()),
      _network(HttpClientFactory::create(this)), _lastFm(new ScrobbleService(lastFmName, this)),
      _listenBrainz(new ScrobbleService(listenBrainzName, this)),
      _tracker(
          ListeningTracker::Hooks{[this](qint64 now) { _onSessionStarted(now); },
                                  [this](qint64 now) { _onSessionStopped(now); },
                                  [this](const ListeningTracker::Row &row) { _onRowStarted(row); },
                                  [this](const ListeningTracker::Row &row) { _onRowChanged(row); },
                                  [this](const ListeningTracker::Row &row) { _onNowPlaying(row); },
                                  [this](const ListeningTracker::Row &row) { _onListen(row); }})
{
    // The client keeps its own copy of the endpoints and credentials taken from the config here.
    _lastFmClient = std::make_unique<LastFmClient>(
        *_network, LastFmClient::Config{_config.lastFmApiRoot, _config.lastFmAuthPage,
                                        _config.lastFmApiKey, _config.lastFmSecret});
    _listenBrainzClient = std::make_unique<ListenBrainzClient>(*_network);
    // Last.fm is offered only when both the API key and the secret are non-empty.
    _lastFm->_available = _lastFmClient->available();
    // The default ListenBrainz server until _start finds one saved in the settings.
    _listenBrainz->_serverAddress = _config.listenBrainzServer.toString();
    for (ScrobbleService *service : {_lastFm, _listenBrainz}) {
        // Single-shot: each failure schedules one new try, and _flush refuses to run while the
        // timer is active, so a pending wait is not cut short.
        service->_retry.setSingleShot(true);
        connect(&service->_retry, &QTimer::timeout, this, [this, service] { _flush(*service); });
    }
    // Sampling on the tick uses the interval from the player config.
    _tick.setInterval(model.config().bufferTickMs);
    connect(&_tick, &QTimer::timeout, this, &Scrobbling::_sample);
}

Scrobbling::~Scrobbling()
{
    // Quitting while playing ends the session like a stop: the last song's time heard and the
    // session's end are queued on the database, which finishes them as it closes.
    _closing = true;
    // _closing is set first, so anything run from the tracker's hooks during this last sample sees
    // it. An empty sample is not listening, which ends the open session; this is skipped when
    // _start never ran or no session is open.
    if (_started && _tracker.inSession())
        _tracker.observe(_model._config.nowMs(), ListeningSample{});
}

// Any other name gives nullptr, which disconnectService treats as nothing to do.
ScrobbleService *Scrobbling::_service(const QString &name) const
{
    return name == lastFmName ? _lastFm : name == listenBrainzName ? _listenBrainz : nullptr;
}

// The secret-store key for the service's secret: the Last.fm session key or the ListenBrainz
// token.
QString Scrobbling::_secretKey(const ScrobbleService &service) const
{
    return service.name() == lastFmName ? QStringLiteral("lastfm-session")
                                        : QStringLiteral("listenbrainz-token");
}

// Gives keys such as "scrobbling/<service name>/account".
QString Scrobbling::_settingsKey(const ScrobbleService &service, const char *what) const
{
    return QStringLiteral("scrobbling/") + service.name() + u'/' + QLatin1String(what);
}

// An empty error keeps the previous _lastError, so a state change alone does not wipe the message
// shown.
void Scrobbling::_setState(ScrobbleService &service, State state, const QString &error)
{
    service._state = state;
    if (!error.isEmpty())
        service._lastError = error;
    emit service.changed();
}

QFuture<void> Scrobbling::_start()
{
    // The accounts from the settings, their secrets from the secret store; then what waits goes.
    const SettingsStore &settings = *_model._settings;
    // One secret-store read per signed-in service; the first flush waits for all of them.
    QList<QFuture<void>> reads;
    for (ScrobbleService *service : {_lastFm, _listenBrainz}) {
        // A missing account setting reads as empty, which skips the secret read below.
        service->_accountName =
            settings.text(_settingsKey(*service, "account")).value_or(QString());
        // Only ListenBrainz has a saved server; an empty one keeps the default set in the
        // constructor.
        if (service == _listenBrainz) {
            const QString server =
                settings.text(_settingsKey(*service, "server")).value_or(QString());
            if (!server.isEmpty())
                service->_serverAddress = server;
        }
        // Counted for every service, signed in or not, so the queue length is known before any
        // send.
        _refreshQueueLength(*service);
        // Services without an account, or not available, get no secret read and keep the state
        // they had.
        if (service->_accountName.isEmpty() || !service->available())
            continue;
        reads.append(_secrets->read(_secretKey(*service))
                         .then(this, [this, service](std::optional<QString> secret) {
                             if (secret && !secret->isEmpty()) {
                                 service->_secret = *secret;
                                 _setState(*service, State::Connected);
                             } else {
                                 // Signed in on a desktop whose secret store is gone, or for a
                                 // run that has ended: the account waits to be connected again.
                                 _setState(*service, State::Reconnect);
                             }
                         }));
    }
    // The client gets the saved or default server before anything is sent.
    _listenBrainzClient->setServer(QUrl(_listenBrainz->_serverAddress));
    // From here every model change takes a sample; _started is set before the first one below.
    connect(&_model, &PlayerModel::changed, this, &Scrobbling::_sample);
    _started = true;
    _sample();
    // Queued items go out only after every secret read settles, so _flush sees each signed-in
    // service Connected with its secret.
    return QtFuture::whenAll(reads.begin(), reads.end()).then(this, [this](auto) {
        emit changed();
        flush();
    });
}

// Sign-in

QFuture<void> Scrobbling::connectListenBrainz(const QString &token, const QString &server)
{
    ScrobbleService &service = *_listenBrainz;
    // A blank server falls back to the configured default; surrounding spaces are dropped.
    const QString address =
        server.trimmed().isEmpty() ? _config.listenBrainzServer.toString() : server.trimmed();
    const QUrl url(address);
    // Only http and https addresses are accepted; anything else fails at once with a ready future
    // and no network call.
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        _setState(service, State::Disconnected, tr("Not a web address: %1").arg(address));
        return QtFuture::makeReadyFuture();
    }
    // The new server is taken before the token is validated against it.
    service._serverAddress = address;
    _listenBrainzClient->setServer(url);
    _setState(service, State::Connecting);
    const QString secret = token.trimmed();
    // The inner lambda returns a future for the writes, and unwrap makes the returned future
    // finish only once they are done.
    return _listenBrainzClient->validateToken(secret)
        .then(this,
              [this, secret](ScrobbleReply reply) {
                  ScrobbleService &lb = *_listenBrainz;
                  // A refused token leaves the account Disconnected with the service's message or
                  // a generic one.
                  if (reply.outcome != Outcome::ok) {
                      _setState(lb, State::Disconnected,
                                reply.error.isEmpty() ? tr("The token was refused") : reply.error);
                      return QtFuture::makeReadyFuture();
                  }
                  lb._secret = secret;
                  lb._accountName = reply.body.value(QLatin1String("user_name")).toString();
                  lb._lastError.clear();
                  lb._failures = 0;
                  qCInfo(lcScrobbling).noquote() << QStringLiteral("listenbrainz connected");
                  // Connected before the writes finish; the flush waits for them below.
                  _setState(lb, State::Connected);
                  // Token to the secret store, server and account name to the settings, where
                  // _start reads them on the next run.
                  return allDone({_secrets->write(_secretKey(lb), secret),
                                  _model._settings->setText(_settingsKey(lb, "server"),
                                                            lb._serverAddress),
                                  _model._settings->setText(_settingsKey(lb, "account"),
                                                            lb._accountName)})
                      .then(this, [this] {
                          emit changed();
                          flush();
                      });
              })
        .unwrap();
}

QFuture<void> Scrobbling::connectLastFm()
{
    ScrobbleService &service = *_lastFm;
    // Without build credentials there is nothing to sign with, so the call does nothing.
    if (!service.available())
        return QtFuture::makeReadyFuture();
    _setState(service, State::Connecting);
    return _lastFmClient->requestToken().then(this, [this](ScrobbleReply reply) {
        ScrobbleService &lf = *_lastFm;
        // No token in the body counts as a failure even when the call itself succeeded.
        const QString token = reply.body.value(QLatin1String("token")).toString();
        if (reply.outcome != Outcome::ok || token.isEmpty()) {
            _setState(lf, State::Disconnected,
                      reply.error.isEmpty() ? tr("Last.fm gave no sign-in token") : reply.error);
            return;
        }
        // Kept for finishLastFmConnect, which exchanges it once the listener has approved it in
        // the browser.
        lf._pendingToken = token;
        lf._approvalUrl = _lastFmClient->approvalUrl(token);
        _setState(lf, State::AwaitingApproval);
        // A configured openUrl handler takes the approval page; otherwise the desktop opens it.
        if (_config.openUrl)
            _config.openUrl(lf._approvalUrl);
        else
            QDesktopServices::openUrl(lf._approvalUrl);
    });
}

QFuture<void> Scrobbling::finishLastFmConnect()
{
    ScrobbleService &service = *_lastFm;
    // Only meaningful after connectLastFm reached AwaitingApproval; otherwise it does nothing.
    if (service.state() != State::AwaitingApproval)
        return QtFuture::makeReadyFuture();
    return _lastFmClient->fetchSession(service._pendingToken)
        .then(this,
              [this](ScrobbleReply reply) {
                  ScrobbleService &lf = *_lastFm;
                  const QJsonObject session = reply.body.value(QLatin1String("session")).toObject();
                  const QString key = session.value(QLatin1String("key")).toString();
                  // Not approved yet: the token is kept and the state stays AwaitingApproval, so
                  // the listener can approve and call again.
                  if (reply.outcome == Outcome::pending) {
                      _setState(lf, State::AwaitingApproval,
                                tr("Approve the sign-in in the browser first"));
                      return QtFuture::makeReadyFuture();
                  }
                  // Any other failure, or a session without a key, drops the token; sign-in starts
                  // over from connectLastFm.
                  if (reply.outcome != Outcome::ok || key.isEmpty()) {
                      lf._pendingToken.clear();
                      lf._approvalUrl.clear();
                      _setState(lf, State::Disconnected,
                                reply.error.isEmpty() ? tr("The sign-in was refused")
                                                      : reply.error);
                      return QtFuture::makeReadyFuture();
                  }
                  lf._pendingToken.clear();
                  lf._approvalUrl.clear();
                  // The session key is the secret every later Last.fm call of this account is sent
                  // with.
                  lf._secret = key;
                  lf._accountName = session.value(QLatin1String("name")).toString();
                  lf._lastError.clear();
                  lf._failures = 0;
                  qCInfo(lcScrobbling).noquote() << QStringLiteral("lastfm connected");
                  _setState(lf, State::Connected);
                  return allDone({_secrets->write(_secretKey(lf), key),
                                  _model._settings->setText(_settingsKey(lf, "account"),
                                                            lf._accountName)})
                      .then(this, [this] {
                          emit changed();
                          flush();
                      });
              })
        .unwrap();
}

QFuture<void> Scrobbling::disconnectService(const QString &name)
{
    ScrobbleService *service = _service(name);
    if (!service)
        return QtFuture::makeReadyFuture();
    // What waits in the queue stays for a later sign-in.
    service->_secret.clear();
    // Any sign-in in progress is abandoned too.
    service->_pendingToken.clear();
    service->_approvalUrl.clear();
    service->_accountName.clear();
    service->_lastError.clear();
    // A scheduled retry is stopped; _flush would return at once anyway, since the state is no
    // longer Connected.
    service->_retry.stop();
    _setState(*service, State::Disconnected);
    qCInfo(lcScrobbling).noquote() << service->name() + QStringLiteral(" disconnected");
    // The account setting is written empty rather than removed; _start reads an empty account as
    // not signed in.
    return allDone({_secrets->remove(_secretKey(*service)),
                    _model._settings->setText(_settingsKey(*service, "account"), QString())});
}

// The queue

void Scrobbling::flush()
{
    // Each service flushes on its own, so one being offline or signed out does not hold back the
    // other.
    for (ScrobbleService *service : {_lastFm, _listenBrainz})
        _flush(*service);
}

void Scrobbling::_refreshQueueLength(ScrobbleService &service)
{
    _model.history()
        ->historyStore()
        .countScrobbles(service.name())
        .then(this, [&service](int count) {
            // std::exchange stores the new count and returns the old one, so changed fires only on
            // a real difference.
            if (std::exchange(service._queueLength, count) != count)
                emit service.changed();
        });
}

void Scrobbling::_flush(ScrobbleService &service)
{
    // Nothing goes out unless signed in, nor while a retry wait runs; the retry timer calls _flush
    // when it ends.
    if (service.state() != State::Connected || service._retry.isActive())
        return;
    // One exchange at a time per service: a flush asked for meanwhile is remembered and run once
    // the current one settles.
    if (service._flushing) {
        service._flushAgain = true;
        return;
    }
    service._flushing = true;
    service._flushAgain = false;
    SongHistoryStore &store = _model.history()->historyStore();
    // At most one request's worth: 50 for Last.fm, 100 for ListenBrainz.
    const int batch =
        service.name() == lastFmName ? LastFmClient::maxBatch : ListenBrainzClient::maxBatch;
    store.fetchScrobbles(service.name(), batch)
        .then(this,
              [this, &service, &store](ScrobbleItems items) {
                  // Listens go together; a love or an unlove goes alone, in queue order.
                  ScrobbleItems sending;
                  // Takes items from the front while they can share a request: with [listen,
                  // listen, love, listen] it sends the two listens, the next pass the love alone,
                  // then the last listen. A love at the front stops at one item.
                  for (const auto &item : items) {
                      if (!sending.isEmpty() &&
                          (item.kind != kindListen || sending.first().kind != kindListen))
                          break;
                      sending.append(item);
                  }
                  // An empty queue settles with a default reply, ok with no "sent" mark, so the
                  // loop ends.
                  if (sending.isEmpty())
                      return QtFuture::makeReadyFuture(ScrobbleReply{});
                  QList<qint64> ids;
                  for (const auto &item : sending)
                      ids.append(item.id);
                  // The try is on record before the items leave: a kill from here on resends
                  // them as they are, the same times and songs, which the services take once.
                  return store.markScrobblesAttempted(ids)
                      .then(this, [this, &service, sending] { return _send(service, sending); })
                      .unwrap()
                      .then(this,
                            [this, &service, &store, ids](ScrobbleReply reply) {
                                // A refusal is removed like a success, so a refused item does not
                                // hold up the queue; retry, pending and unauthorized leave the
                                // items queued.
                                if (reply.outcome == Outcome::ok ||
                                    reply.outcome == Outcome::rejected) {
                                    if (reply.outcome == Outcome::rejected)
                                        qCWarning(lcScrobbling).noquote()
                                            << service.name() + QStringLiteral(" refused ") +
                                                   QString::number(ids.size()) +
                                                   QStringLiteral(" item(s): ") + reply.error;
                                    else
                                        qCInfo(lcScrobbling).noquote()
                                            << service.name() + QStringLiteral(" took ") +
                                                   QString::number(ids.size()) +
                                                   QStringLiteral(" item(s)");
                                    // The "sent" mark is added only after removal, telling the
                                    // last step to fetch the next batch.
                                    return store.removeScrobbles(ids).then([reply] {
                                        ScrobbleReply sent = reply;
                                        sent.body.insert(QStringLiteral("sent"), true);
                                        return sent;
                                    });
                                }
                                // Items stay in the store; _handleReply decides when to try again.
                                return QtFuture::makeReadyFuture(reply);
                            })
                      .unwrap();
              })
        .unwrap()
        .then(this,
              [this, &service](ScrobbleReply reply) {
                  // Cleared first so that the _flush call below can run.
                  service._flushing = false;
                  _handleReply(service, reply);
                  _refreshQueueLength(service);
                  // Keeps draining while each batch is taken, and runs once more if a flush was
                  // asked for meanwhile; after a retry, the timer just started makes that call
                  // return at once.
                  const bool more = reply.body.value(QLatin1String("sent")).toBool();
                  if (more || service._flushAgain)
                      _flush(service);
              })
        .onFailed(this, [this, &service](const std::exception &error) {
            // Frees the service for a later flush; the items stay queued in the store.
            service._flushing = false;
            qCWarning(lcScrobbling).noquote()
                << service.name() + QStringLiteral(" queue: ") + QString::fromUtf8(error.what());
        });
}

// Chooses the call from the first item's kind; items is never empty here, and _flush sends a
// non-listen item alone.
QFuture<ScrobbleReply> Scrobbling::_send(ScrobbleService &service, const ScrobbleItems &items)
{
    const auto &first = items.first();
    if (service.name() == lastFmName) {
        // A non-listen kind is a love when it reads "love" and an unlove otherwise.
        if (first.kind == kindListen)
            return _lastFmClient->scrobble(service._secret, items);
        return _lastFmClient->love(service._secret, first.artist, first.title,
                                   first.kind == QLatin1String("love"));
    }
    // Queued listens go to ListenBrainz with the "import" type, each with its own listen time.
    if (first.kind == kindListen)
        return _listenBrainzClient->submit(service._secret, QStringLiteral("import"), items);
    if (first.recordingMbid)
        return _listenBrainzClient->feedback(service._secret, *first.recordingMbid,
                                             first.kind == QLatin1String("love"));
    // Without a recording id the feedback is refused here without a call, and _flush then removes
    // the item as it would after a service refusal.
    ScrobbleReply nothing;
    nothing.outcome = Outcome::rejected;
    nothing.error = QStringLiteral("no recording id for feedback");
    return QtFuture::makeReadyFuture(nothing);
}

void Scrobbling::_handleReply(ScrobbleService &service, const ScrobbleReply &reply)
{
    // Disconnected while the call was on its way: what it says no longer matters.
    if (service.state() != State::Connected)
        return;
    switch (reply.outcome) {
    case Outcome::ok:
        // A success ends the run of consecutive failures, so the backoff starts over.
        service._failures = 0;
        return;
    case Outcome::rejected:
        // A refusal ends the failure run too, but its message is kept and shown.
        service._failures = 0;
        service._lastError = reply.error;
        emit service.changed();
        return;
    case Outcome::unauthorized:
        // The queue stays; nothing more goes out until the listener connects again.
        qCWarning(lcScrobbling).noquote()
            << service.name() + QStringLiteral(" refused the sign-in; sending stopped");
        // Reconnect stops _flush at its state check; the secret is not cleared here.
        _setState(service, State::Reconnect, reply.error);
        return;
    case Outcome::retry:
    case Outcome::pending: {
        ++service._failures;
        // The nth consecutive failure waits retryFirstMs × 2^(n−1), so the third waits four times
        // the first; the shift stops growing at 20.
        const qint64 doubled = qint64(_config.retryFirstMs) << std::min(service._failures - 1, 20);
        // A wait named by the service is taken as it is; only the computed backoff is capped at
        // retryLongestMs.
        const int wait = reply.retryAfterMs >= 0
                             ? reply.retryAfterMs
                             : int(std::min<qint64>(doubled, _config.retryLongestMs));
        qCInfo(lcScrobbling).noquote() << service.name() + QStringLiteral(" unreachable (") +
                                              reply.error + QStringLiteral("); next try in ") +
                                              QString::number(wait) + QStringLiteral(" ms");
        service._lastError = reply.error;
        emit service.changed();
        // The single-shot timer calls _flush when it ends; pending, an unapproved Last.fm sign-in,
        // waits the same way.
        service._retry.start(wait);
        return;
    }
    }
}

} // namespace orvo
