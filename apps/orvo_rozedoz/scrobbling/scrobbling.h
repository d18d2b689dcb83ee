#pragma once

#include "history/song_history_store.h"
#include "scrobbling/listening_tracker.h"
#include "scrobbling/scrobble_clients.h"
#include "scrobbling/secret_store.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace orvo {

class PlayerModel;
class Scrobbling;

// What the scrobbling part is built with; the program uses the build's values, tests point it
// at local fakes.
struct ScrobblingConfig
{
    ScrobblingConfig();
    QUrl lastFmApiRoot;
    QUrl lastFmAuthPage;
    QString lastFmApiKey; // empty (the default build): Last.fm is not available
    QString lastFmSecret;
    QUrl listenBrainzServer; // unless the listener chose another
    // Empty: the desktop's secret store.
    std::function<std::unique_ptr<SecretStore>()> secretStore;
    // Waits after the 1st failure to send, doubling up to the longest, unless the service names
    // one.
    int retryFirstMs = 30000;
    int retryLongestMs = 30 * 60000;
    // Empty: the desktop opens the address.
    std::function<void(const QUrl &)> openUrl;
};

// One service as the settings panel shows it.
class ScrobbleService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(bool available READ available NOTIFY changed FINAL)
    Q_PROPERTY(orvo::ScrobbleService::State state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed FINAL)
    Q_PROPERTY(int queueLength READ queueLength NOTIFY changed FINAL)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed FINAL)
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY changed FINAL)
    Q_PROPERTY(QUrl approvalUrl READ approvalUrl NOTIFY changed FINAL)

public:
    enum class State
    {
        Disconnected,
        Connecting,
        AwaitingApproval, // the listener approves the sign-in in the browser
        Connected,
        Reconnect // the service refused the sign-in: queue kept, nothing sent
    };
    Q_ENUM(State)

    ScrobbleService(const QString &name, QObject *parent) : QObject(parent), _name(name) {}
    const QString &name() const { return _name; }
    bool available() const { return _available; }
    State state() const { return _state; }
    const QString &accountName() const { return _accountName; }
    int queueLength() const { return _queueLength; }
    const QString &lastError() const { return _lastError; }
    const QString &serverAddress() const { return _serverAddress; }
    const QUrl &approvalUrl() const { return _approvalUrl; }
    // Items are queued for it: signed in, or waiting to be signed in again.
    bool takesItems() const { return _state == State::Connected || _state == State::Reconnect; }

signals:
    void changed();

private:
    friend class Scrobbling;
    QString _name;
    bool _available = true;
    State _state = State::Disconnected;
    QString _accountName;
    int _queueLength = 0;
    QString _lastError;
    QString _serverAddress;
    QUrl _approvalUrl;
    QString _secret; // the token or session key; never shown, logged or stored in settings
    QString _pendingToken;
    bool _flushing = false;
    bool _flushAgain = false;
    int _failures = 0;
    QTimer _retry;
};

// Scrobbling: follows what the listener hears (sessions and songs heard, written to the
// history), decides what goes out as "now playing" and as listens, queues listens and likes in
// the history database and sends them to ListenBrainz and Last.fm.
class Scrobbling : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    Q_PROPERTY(orvo::ScrobbleService *lastFm READ lastFm CONSTANT FINAL)
    Q_PROPERTY(orvo::ScrobbleService *listenBrainz READ listenBrainz CONSTANT FINAL)
    // False: there is no secret store here and sign-ins last until the program closes.
    Q_PROPERTY(bool secretsKept READ secretsKept NOTIFY changed FINAL)

public:
    static inline const QString lastFmName = QStringLiteral("lastfm");
    static inline const QString listenBrainzName = QStringLiteral("listenbrainz");

    explicit Scrobbling(PlayerModel &model);
    ~Scrobbling() override;

    ScrobbleService *lastFm() const { return _lastFm; }
    ScrobbleService *listenBrainz() const { return _listenBrainz; }
    bool secretsKept() const { return _secrets->persistent(); }

    Q_INVOKABLE QFuture<void> connectListenBrainz(const QString &token, const QString &server);
    // Asks Last.fm for a token and opens its approval page; then finishLastFmConnect().
    Q_INVOKABLE QFuture<void> connectLastFm();
    Q_INVOKABLE QFuture<void> finishLastFmConnect();
    Q_INVOKABLE QFuture<void> disconnectService(const QString &name);

    // Sends what waits in the queue, unless a service is waiting before its next try.
    void flush();

signals:
    void changed();

private:
    friend class PlayerModel;
    friend struct PlayerModelTestAccess;

    // When each recent song began and ended on air, from the reports of what is on air.
    struct Airing
    {
        int id = 0;
        QString key;
        std::optional<qint64> startMs; // unknown: it was on before the first report
        std::optional<qint64> endMs;
    };

    QFuture<void> _start();
    void _sample();
    void _onHistoryCleared();
    // `findRecording` answers the song's recording id, asked only when ListenBrainz takes items.
    void _noteLike(const QString &artist, const QString &title, bool liked,
                   const std::function<QFuture<std::optional<QString>>()> &findRecording);
    void _noteAiring();
    void _measureRows(const Airing &airing);

    void _onSessionStarted(qint64 now);
    void _onSessionStopped(qint64 now);
    void _onRowStarted(const ListeningTracker::Row &row);
    void _onRowChanged(const ListeningTracker::Row &row);
    void _onNowPlaying(const ListeningTracker::Row &row);
    void _onListen(const ListeningTracker::Row &row);
    QFuture<qint64> _heardId(int serial) const;
    // Runs `then` with the id once it is known: at once when it is, as when the part goes.
    void _withId(const QFuture<qint64> &id, std::function<void(qint64)> then);

    void _flush(ScrobbleService &service);
    QFuture<ScrobbleReply> _send(ScrobbleService &service, const ScrobbleItems &items);
    void _handleReply(ScrobbleService &service, const ScrobbleReply &reply);
    void _refreshQueueLength(ScrobbleService &service);
    void _setState(ScrobbleService &service, ScrobbleService::State state,
                   const QString &error = {});
    QString _secretKey(const ScrobbleService &service) const;
    QString _settingsKey(const ScrobbleService &service, const char *what) const;
    ScrobbleService *_service(const QString &name) const;

    PlayerModel &_model;
    ScrobblingConfig _config;
    std::unique_ptr<SecretStore> _secrets;
    QNetworkAccessManager *_network = nullptr;
    std::unique_ptr<LastFmClient> _lastFmClient;
    std::unique_ptr<ListenBrainzClient> _listenBrainzClient;
    ScrobbleService *_lastFm = nullptr;
    ScrobbleService *_listenBrainz = nullptr;
    bool _started = false;
    bool _closing = false; // the part is going: nothing may wait for a later event

    ListeningTracker _tracker;
    std::pair<double, bool> _lastDelay{0.0, true};
    QTimer _tick;
    // The database's ids, once written: the session, and each song heard by its serial.
    QFuture<qint64> _sessionId;
    qint64 _sessionStartedAt = 0;
    QHash<int, QFuture<qint64>> _heardIds;
    QList<Airing> _airings;
    int _nextAiringId = 1;
    QHash<int, int> _rowAiring; // a song heard's serial -> the airing it was heard in
    QSet<QString> _withoutRecording; // songs whose missing recording id has been logged
};

} // namespace orvo
