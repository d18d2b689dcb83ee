#pragma once

#include "history/song_history_store.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

class QNetworkAccessManager;

namespace orvo {

// How a service answered.
struct ScrobbleReply
{
    enum class Outcome
    {
        ok,
        retry,        // offline, 429 or 5xx: try again after `retryAfterMs` (-1: not said)
        unauthorized, // 401 or a revoked session: the listener has to connect again
        rejected,     // the service refuses these items for good
        pending       // sign-in not approved yet
    };
    Outcome outcome = Outcome::ok;
    int retryAfterMs = -1;
    QString error; // for the settings panel; never a secret
    QJsonObject body;
};

using ScrobbleItems = QList<SongHistoryStore::ScrobbleItem>;

// Last.fm's web service: desktop sign-in and the calls of a session, each signed with the
// application's secret. Bodies are bounded; replies never carry the secret or the key back.
class LastFmClient
{
public:
    static constexpr int maxBatch = 50;
    struct Config
    {
        QUrl apiRoot;  // "…/2.0/"
        QUrl authPage; // where the listener approves a token
        QString apiKey;
        QString secret;
    };
    LastFmClient(QNetworkAccessManager &network, Config config)
        : _network(network), _config(std::move(config))
    {
    }
    bool available() const { return !_config.apiKey.isEmpty() && !_config.secret.isEmpty(); }

    // md5 of every parameter but "format" and "callback", sorted by name, as name and value
    // one after another, then the secret.
    static QString signature(QList<std::pair<QString, QString>> params, const QString &secret);

    QFuture<ScrobbleReply> requestToken();
    QUrl approvalUrl(const QString &token) const;
    // body "session": {"name", "key"}.
    QFuture<ScrobbleReply> fetchSession(const QString &token);
    QFuture<ScrobbleReply> updateNowPlaying(const QString &sessionKey, const QString &artist,
                                            const QString &title, std::optional<qint64> durationMs);
    QFuture<ScrobbleReply> scrobble(const QString &sessionKey, const ScrobbleItems &listens);
    QFuture<ScrobbleReply> love(const QString &sessionKey, const QString &artist,
                                const QString &title, bool love);

private:
    QFuture<ScrobbleReply> _call(QList<std::pair<QString, QString>> params, bool post);

    QNetworkAccessManager &_network;
    Config _config;
};

// ListenBrainz's API at the server the listener chose, with their user token.
class ListenBrainzClient
{
public:
    static constexpr int maxBatch = 100;
    ListenBrainzClient(QNetworkAccessManager &network) : _network(network) {}

    void setServer(const QUrl &root) { _root = root; }
    const QUrl &server() const { return _root; }
    // body "user_name".
    QFuture<ScrobbleReply> validateToken(const QString &token);
    // "playing_now" (one item, no time), "single" or "import".
    QFuture<ScrobbleReply> submit(const QString &token, const QString &listenType,
                                  const ScrobbleItems &items);
    QFuture<ScrobbleReply> feedback(const QString &token, const QString &recordingMbid, bool love);

private:
    QFuture<ScrobbleReply> _send(const QString &path, const QString &token, const QByteArray *body);

    QNetworkAccessManager &_network;
    QUrl _root;
};

namespace detail {
// The wait a 429 or 503 asks for: Retry-After in seconds or as an HTTP date, else -1.
int retryAfterMs(const QByteArray &header, qint64 nowMs);
} // namespace detail

} // namespace orvo
