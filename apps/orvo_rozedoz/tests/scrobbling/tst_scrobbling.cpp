/*
 * Drives a PlayerModel end to end against one local HTTP server that fakes the radio's now-playing
 * feed, Last.fm, ListenBrainz and the MusicBrainz recording search, while the model reads a clock
 * that only the tests move. The fake handlers record what each service accepted into the test
 * object's sets and lists, and fault() lets a test queue failures that the listen-submitting paths
 * consume before they take anything. Each test builds a config that points every service at the
 * server, starts a model and signs both services in. It then advances time through listen() and
 * change() and checks what the fakes took and what the history database holds. init() resets the
 * recorded state and the shared secret map before every test function, while the server and its
 * routes live for the whole run.
 */
#include "history/song_history_sql.h"
#include "model/player_model.h"
#include "scrobbling/scrobbling.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::TestHttpRequest;
using orvo::testing::TestHttpResponse;
using orvo::testing::TestHttpServer;

namespace orvo {
// Reaches private parts of PlayerModel so the tests can step the model by hand instead of waiting
// on its hour-long timers.
struct PlayerModelTestAccess
{
    // Returns the refresh's future, tagged "manual"; change() awaits it so the new on-air song is
    // known before the test goes on.
    static QFuture<void> refresh(PlayerModel &model)
    {
        return model._track->_refreshMetadata(u"manual"_s);
    }
    // Feeds the playback part a playing, ready state as if the player had just started.
    static void play(PlayerModel &model)
    {
        model._playback->_handlePlayerState({true, ProcessingState::ready});
    }
    // One sampling step; listen() calls it after each clock advance.
    static void sample(PlayerModel &model) { model._scrobbling->_sample(); }
};
} // namespace orvo

namespace {
// Guards g_log, since Qt may call the message handler from any thread that logs.
QMutex g_mutex;
QStringList g_log;
// Installed as the global message handler in initTestCase, so every message of the run lands in
// g_log; tests read it under the same mutex.
void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker lock(&g_mutex);
    g_log.append(logLine(context.category, message));
}

// Given to the model through config and checked by the fakes; the first test also checks that the
// secret ones never reach the settings file or the log.
const QString apiKey = u"test-key"_s;
const QString apiSecret = u"test-secret"_s;
const QString sessionKey = u"session-key-7f3a"_s;
const QString userToken = u"user-token-91c2"_s;

// A secret store that outlives the model, as the desktop's does.
class SharedSecretStore : public SecretStore
{
public:
    // Holds a shared map, so a store built for a later model over the same config sees what an
    // earlier one wrote; the kill test restarts already connected because of this.
    explicit SharedSecretStore(std::shared_ptr<QHash<QString, QString>> secrets) : _secrets(std::move(secrets)) {}
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        // Answers at once; an absent key gives an empty optional, not an empty string.
        return QtFuture::makeReadyFuture(_secrets->contains(key) ? std::optional(_secrets->value(key))
                                                                 : std::optional<QString>());
    }
    QFuture<void> write(const QString &key, const QString &secret) override
    {
        _secrets->insert(key, secret);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> remove(const QString &key) override
    {
        _secrets->remove(key);
        return QtFuture::makeReadyFuture();
    }
    bool persistent() const override { return true; }

private:
    std::shared_ptr<QHash<QString, QString>> _secrets;
};

// Last.fm's signature as its API describes it, written out here on its own.
QString expectedSignature(const QList<std::pair<QString, QString>> &form)
{
    // QMap keeps keys in bytewise order, which gives the sorted name order; format, api_sig and
    // callback are left out. For example {method=track.love, api_key=test-key, format=json}
    // becomes "api_keytest-keymethodtrack.love", then the secret is appended.
    QMap<QByteArray, QByteArray> sorted;
    for (const auto &[name, value] : form)
        if (name != u"format"_s && name != u"api_sig"_s && name != u"callback"_s)
            sorted.insert(name.toUtf8(), value.toUtf8());
    // Each name is followed directly by its value, with no separators between pairs.
    QByteArray text;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        text += it.key() + it.value();
    // The hex MD5 of the text plus the secret, compared as a string with the request's api_sig.
    return QString::fromLatin1(QCryptographicHash::hash(text + apiSecret.toUtf8(), QCryptographicHash::Md5).toHex());
}

QList<std::pair<QString, QString>> formOf(const TestHttpRequest &request)
{
    // POST forms come from the body, anything else from the query string; pairs keep their order.
    const QByteArray encoded = request.method == "POST" ? request.body : request.query;
    QList<std::pair<QString, QString>> form;
    for (const QByteArray &pair : encoded.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        form.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                     QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)))});
    }
    return form;
}

// The first match wins; a missing name gives an empty string, which the fakes treat as absent.
QString valueOf(const QList<std::pair<QString, QString>> &form, const QString &name)
{
    for (const auto &[key, value] : form)
        if (key == name)
            return value;
    return {};
}
} // namespace

class TestScrobbling : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;
    // Created in initTestCase; every route closes over this test object.
    std::unique_ptr<TestHttpServer> _server;
    // The JSON the now-playing route returns, read at request time, so onAir() takes effect at the
    // model's next refresh.
    QByteArray _onAir;
    // Fake clock in milliseconds, given to the model through config.nowMs; only the tests advance
    // it, so heard and aired times are exact.
    qint64 _now = 1'750'000'000'000;
    // Shared with each model's secret store and outliving the model, so a restarted model finds
    // the session key and token; cleared in init.
    std::shared_ptr<QHash<QString, QString>> _secrets = std::make_shared<QHash<QString, QString>>();
    // URLs the model asked the desktop to open; the Last.fm sign-in adds one.
    QList<QUrl> _opened;

    // What the fakes took, as the services count it: one listen per time, artist and title.
    QSet<QString> _lastFmListens;
    QSet<QString> _listenBrainzListens;
    QStringList _lastFmCalls; // method names, in order
    // listen_type of each accepted ListenBrainz submit, playing_now included.
    QStringList _listenBrainzTypes;
    // Sizes of accepted batches from both services in arrival order; a faulted or refused request
    // adds nothing.
    QList<int> _batchSizes;
    // Requests the Last.fm fake refused for a wrong signature or API key.
    int _badSignatures = 0;
    // Answers the services give before they take anything: "drop", "503", "401".
    QStringList _faults;
    // Delay added to ListenBrainz answers after the listens were recorded, so a test can destroy
    // the model while the answer is still on its way.
    int _submitDelayMs = 0;
    QStringList _feedback;          // "mbid:score", as ListenBrainz took them
    QByteArray _recordings = "{}"; // the catalogue's answer to a recording search

    // Only title and author vary; the time field stays fixed.
    void onAir(const QString &artist, const QString &title)
    {
        _onAir = QJsonDocument(QJsonObject{{u"title"_s, title}, {u"author"_s, artist}, {u"date_time"_s, u"12:00"_s}})
                     .toJson(QJsonDocument::Compact);
    }

    // Pops the front of _faults, one per listen submission. "drop" closes the connection before
    // headers; "503" carries Retry-After 0; any other entry gives a 401 with an invalid-session
    // body. An empty queue returns nullopt, and the request goes on.
    std::optional<TestHttpResponse> fault()
    {
        if (_faults.isEmpty())
            return std::nullopt;
        const QString next = _faults.takeFirst();
        if (next == u"drop"_s) {
            TestHttpResponse dropped = TestHttpResponse::statusOnly(200);
            dropped.dropBeforeHeaders = true;
            return dropped;
        }
        if (next == u"503"_s)
            return TestHttpResponse::json("{}", 503).withHeader("Retry-After", "0");
        return TestHttpResponse::json(R"({"error":9,"message":"Invalid session key","code":401})", 401);
    }

    TestHttpResponse lastFm(const TestHttpRequest &request)
    {
        const auto form = formOf(request);
        // The signature is checked before the method, so a bad signature on the auth calls also
        // counts.
        if (valueOf(form, u"api_sig"_s) != expectedSignature(form) || valueOf(form, u"api_key"_s) != apiKey) {
            ++_badSignatures;
            return TestHttpResponse::json(R"({"error":13,"message":"Invalid method signature supplied"})", 403);
        }
        const QString method = valueOf(form, u"method"_s);
        // The auth calls need no session key and return before _lastFmCalls, so signing in leaves
        // that list empty; the love test relies on it.
        if (method == u"auth.getToken"_s)
            return TestHttpResponse::json(R"({"token":"tok-1"})");
        if (method == u"auth.getSession"_s)
            return TestHttpResponse::json(
                QJsonDocument(QJsonObject{{u"session"_s, QJsonObject{{u"name"_s, u"listener"_s}, {u"key"_s, sessionKey}}}})
                    .toJson());
        // Every other method must carry the session key that auth.getSession handed out.
        if (valueOf(form, u"sk"_s) != sessionKey)
            return TestHttpResponse::json(R"({"error":9,"message":"Invalid session key"})", 403);
        if (method == u"track.scrobble"_s) {
            // Only track.scrobble consumes faults; now-playing and love calls never fail here.
            if (auto answer = fault())
                return *answer;
            int count = 0;
            // Walks track[0], track[1], … until the first empty title; each listen must be marked
            // chosenByUser 0, or the batch answers 400.
            for (; !valueOf(form, u"track[%1]"_s.arg(count)).isEmpty(); ++count) {
                if (valueOf(form, u"chosenByUser[%1]"_s.arg(count)) != u"0"_s)
                    return TestHttpResponse::json(R"({"error":6,"message":"not a radio listen"})", 400);
                _lastFmListens.insert(valueOf(form, u"timestamp[%1]"_s.arg(count)) + u'|' +
                                      valueOf(form, u"artist[%1]"_s.arg(count)) + u'|' +
                                      valueOf(form, u"track[%1]"_s.arg(count)));
            }
            _batchSizes.append(count);
        }
        // Reached only by accepted calls; a faulted scrobble returned earlier and is not listed.
        _lastFmCalls.append(method);
        return TestHttpResponse::json(R"({"ok":{}})");
    }

    TestHttpResponse listenBrainz(const TestHttpRequest &request)
    {
        // The token header is checked first on both ListenBrainz routes.
        if (request.header("Authorization") != "Token " + userToken.toUtf8())
            return TestHttpResponse::json(R"({"code":401,"error":"Invalid authorization token."})", 401);
        if (request.path.endsWith("/validate-token"))
            return TestHttpResponse::json(R"({"code":200,"valid":true,"user_name":"lb-listener"})");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString type = body.value(u"listen_type"_s).toString();
        // playing_now never consumes a fault, so queued faults hit only listen submissions.
        if (type != u"playing_now"_s) {
            if (auto answer = fault())
                return *answer;
        }
        _listenBrainzTypes.append(type);
        // Only import and single payloads carry listens; their count goes to _batchSizes.
        if (type == u"import"_s || type == u"single"_s) {
            const QJsonArray payload = body.value(u"payload"_s).toArray();
            _batchSizes.append(int(payload.size()));
            for (const auto &listen : payload) {
                const QJsonObject track = listen[u"track_metadata"_s].toObject();
                _listenBrainzListens.insert(QString::number(listen[u"listened_at"_s].toInteger()) + u'|' +
                                            track[u"artist_name"_s].toString() + u'|' +
                                            track[u"track_name"_s].toString());
            }
        }
        TestHttpResponse ok = TestHttpResponse::json(R"({"status":"ok"})");
        // The listens are already recorded when the delay starts.
        return _submitDelayMs > 0 ? ok.withDelay(std::chrono::milliseconds(_submitDelayMs)) : ok;
    }

    PlayerModel::Config config(const QString &name)
    {
        PlayerModel::Config c;
        // Each test name gets its own settings and database files in the temporary directory.
        c.settingsFile = _dir.filePath(name + u".conf"_s);
        c.historyDatabasePath = _dir.filePath(name + u".db"_s);
        c.audio.nullAudioOutput = true;
        c.metadataPollMs = 3'600'000; // refreshed by hand
        c.bufferTickMs = 3'600'000;   // sampled by hand
        c.nowMs = [this] { return _now; };
        // All origins start closed; the now-playing feed is then pointed at the server, and
        // MusicBrainz stays closed except in the feedback test.
        c.metadata = testing::offlineMetadata();
        c.metadata.siteOrigin = _server->origin();
        c.scrobbling.lastFmApiRoot = _server->url("/2.0/");
        c.scrobbling.lastFmAuthPage = _server->url("/auth/");
        c.scrobbling.lastFmApiKey = apiKey;
        c.scrobbling.lastFmSecret = apiSecret;
        c.scrobbling.listenBrainzServer = _server->url("/lb");
        c.scrobbling.retryFirstMs = 50;
        // Each call builds a new store over the same shared map.
        c.scrobbling.secretStore = [secrets = _secrets] { return std::make_unique<SharedSecretStore>(secrets); };
        // Nothing is opened; the URL is only recorded.
        c.scrobbling.openUrl = [this](const QUrl &url) { _opened.append(url); };
        return c;
    }

    std::unique_ptr<PlayerModel> startModel(const PlayerModel::Config &c)
    {
        auto model = std::make_unique<PlayerModel>(c);
        // Null if initialization does not finish within awaitFuture's time-out; callers QVERIFY
        // the pointer.
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        return model;
    }

    // Both services signed in through the model, as the settings panel does it.
    bool connectBoth(PlayerModel &model)
    {
        Scrobbling &s = *model.scrobbling();
        // ListenBrainz first, then the Last.fm flow: connectLastFm leads to the auth page being
        // recorded in _opened, and finishLastFmConnect completes it. Short-circuiting skips later
        // steps after a failed one; true only when both end Connected.
        if (!testing::awaitFuture(s.connectListenBrainz(userToken, _server->url("/lb").toString())) ||
            !testing::awaitFuture(s.connectLastFm()) || !testing::awaitFuture(s.finishLastFmConnect()))
            return false;
        return s.listenBrainz()->state() == ScrobbleService::State::Connected &&
               s.lastFm()->state() == ScrobbleService::State::Connected;
    }

    // The listener hears `seconds` more of what plays.
    void listen(PlayerModel &model, int seconds)
    {
        // Advances in 10 s steps with a shorter last one: listen(25) samples at +10, +10 and +5 s,
        // three samples for 25 s.
        for (int i = 0; i < seconds; i += 10) {
            _now += std::min(10, seconds - i) * 1000;
            PlayerModelTestAccess::sample(model);
        }
    }

    void change(PlayerModel &model, const QString &artist, const QString &title)
    {
        onAir(artist, title);
        // QVERIFY in a helper returns only from the helper; the test is marked failed but the
        // caller carries on.
        QVERIFY(testing::awaitFuture(PlayerModelTestAccess::refresh(model)));
    }

    static QVariantList column(const QString &database, const char *sql)
    {
        sqlite3 *db = nullptr;
        QVariantList values;
        // A read-only connection of its own; a failed open gives an empty list.
        if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            history_sql::Statement statement(db, sql);
            while (statement.step())
                values.append(statement.value(0));
        }
        // Also run after a failed open, since sqlite3_open_v2 can still hand back a handle.
        sqlite3_close(db);
        return values;
    }

    void queue(PlayerModel &model, const QString &service, int count)
    {
        QList<QFuture<void>> queued;
        for (int i = 0; i < count; ++i) {
            // Written straight into the history store's scrobble queue, bypassing playback; the
            // non-ASCII artist and the &, + and = in titles exercise form encoding and signing.
            SongHistoryStore::ScrobbleItem item;
            item.service = service;
            item.kind = u"listen"_s;
            item.artist = u"Zespół & Co"_s;
            item.title = u"Piosenka + %1 = ?"_s.arg(i);
            // Listens 200 s apart so their keys differ: i = 2 gives 1'700'000'400'000 ms.
            item.listenedAt = 1'700'000'000'000 + qint64(i) * 200'000;
            queued.append(model.history()->historyStore().enqueueScrobble(item));
        }
        // Awaited only after all are enqueued, so the writes overlap.
        for (const auto &f : queued)
            QVERIFY(testing::awaitFuture(f));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        qInstallMessageHandler(&captureLog);
        _server = std::make_unique<TestHttpServer>();
        _server->handle("/player/getRds", [this](const TestHttpRequest &) { return TestHttpResponse::json(_onAir); });
        _server->handle("/2.0/", [this](const TestHttpRequest &r) { return lastFm(r); });
        // Token check and submits share one handler, which tells them apart by path.
        _server->handle("/lb/1/validate-token", [this](const TestHttpRequest &r) { return listenBrainz(r); });
        _server->handle("/lb/1/submit-listens", [this](const TestHttpRequest &r) { return listenBrainz(r); });
        // Records "mbid:score" after the same token check.
        _server->handle("/lb/1/feedback/recording-feedback", [this](const TestHttpRequest &r) {
            if (r.header("Authorization") != "Token " + userToken.toUtf8())
                return TestHttpResponse::json(R"({"code":401})", 401);
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            _feedback.append(body[u"recording_mbid"_s].toString() + u':' + QString::number(body[u"score"_s].toInt()));
            return TestHttpResponse::json(R"({"status":"ok"})");
        });
        _server->handle("/ws/2/recording", [this](const TestHttpRequest &) { return TestHttpResponse::json(_recordings); });
    }

    // Runs before every test function and every data row.
    void init()
    {
        _lastFmListens.clear();
        _listenBrainzListens.clear();
        _lastFmCalls.clear();
        _listenBrainzTypes.clear();
        _batchSizes.clear();
        _badSignatures = 0;
        _faults.clear();
        _submitDelayMs = 0;
        _feedback.clear();
        _secrets->clear();
        _opened.clear();
        onAir(u"Station"_s, u"Radio Orvo"_s);
    }

    // Signed in through both services' flows, a listener hears a song to its end, a jingle and
    // a station break: each song goes out as "now playing" when heard, the song as a listen once
    // half of it was heard, timed when it began; the jingle and the break never.
    void nowPlayingThenListenAfterTheTimeHeard()
    {
        onAir(u"Station"_s, u"Radio Orvo"_s);
        auto model = startModel(config(u"listen"_s));
        QVERIFY(model);
        QVERIFY(connectBoth(*model));
        // Exactly one browser URL: the auth page, carrying the token auth.getToken returned.
        QCOMPARE(_opened.size(), 1);
        QCOMPARE(QUrlQuery(_opened.first()).queryItemValue(u"token"_s), u"tok-1"_s);

        change(*model, u"Zespół"_s, u"Piosenka & co"_s); // began on air while the program watched
        // The song was on air 20 s before play, so it aired 220 s but was heard from heardFrom
        // only.
        _now += 20'000;
        PlayerModelTestAccess::play(*model);
        const qint64 heardFrom = _now;
        QTRY_COMPARE(_lastFmCalls.count(u"track.updateNowPlaying"_s), 1);
        QTRY_COMPARE(_listenBrainzTypes.count(u"playing_now"_s), 1);
        listen(*model, 200);
        QTest::qWait(100);
        QVERIFY(_lastFmListens.isEmpty()); // under four minutes: the length decides, still unknown
        change(*model, u"Band"_s, u"Song"_s); // aired 220 s, 200 s of it heard
        // Listens are timed in seconds from when hearing began, not when the song first aired.
        const QString first = u"%1|Zespół|Piosenka & co"_s.arg(heardFrom / 1000);
        QTRY_COMPARE(_lastFmListens, QSet<QString>{first});
        QTRY_COMPARE(_listenBrainzListens, QSet<QString>{first});
        QTRY_COMPARE(_lastFmCalls.count(u"track.updateNowPlaying"_s), 2);
        const qint64 songFrom = _now;
        listen(*model, 100);
        // The song aired 100 s, all of it heard.
        change(*model, u"Band"_s, u"Jingle"_s);
        const QString second = u"%1|Band|Song"_s.arg(songFrom / 1000);
        QTRY_COMPARE(_lastFmListens, (QSet<QString>{first, second}));
        QTRY_COMPARE(_listenBrainzListens, (QSet<QString>{first, second}));
        listen(*model, 25);
        // The break lasts 300 s of listening.
        change(*model, u"Radio Orvo"_s, u"Radio Orvo"_s); // the station's break after a 25 s jingle
        listen(*model, 300);
        change(*model, u"Band"_s, u"Next"_s);
        QTRY_COMPARE(_lastFmCalls.count(u"track.updateNowPlaying"_s), 4); // never for the break
        QTRY_COMPARE(_listenBrainzTypes.count(u"playing_now"_s), 4);
        QTest::qWait(200);
        // The jingle and the break were never sent as listens.
        QCOMPARE(_lastFmListens.size(), 2);
        QCOMPARE(_listenBrainzListens.size(), 2);
        QCOMPARE(_badSignatures, 0);

        // The history holds what was heard, written as it went.
        const QString db = _dir.filePath(u"listen.db"_s);
        // Per row: heard ms, aired ms or "-", heard to the end. "Next" is still playing, so
        // nothing is heard and its length is unknown.
        QTRY_COMPARE(column(db, "SELECT title || ':' || heard_ms || ':' || IFNULL(aired_ms, '-') || ':' || "
                                "heard_to_end FROM heard_tracks ORDER BY id"),
                     (QVariantList{u"Piosenka & co:200000:220000:1"_s, u"Song:100000:100000:1"_s,
                                   u"Jingle:25000:25000:1"_s, u"Next:0:-:0"_s}));
        // heard_from of the first row is the play moment, 20 s after the song appeared.
        QCOMPARE(column(db, "SELECT heard_from FROM heard_tracks ORDER BY id").first().toLongLong(), heardFrom);
        // One session stays open while playing; pausing closes it.
        QCOMPARE(column(db, "SELECT COUNT(*) FROM listening_sessions WHERE stopped_at IS NULL").first().toInt(), 1);
        QVERIFY(testing::awaitFuture(model->pause()));
        QTRY_COMPARE(column(db, "SELECT COUNT(*) FROM listening_sessions WHERE stopped_at IS NULL").first().toInt(), 0);

        // Nothing secret in the settings file or the log.
        model.reset();
        // Read after the model is gone, so anything written at teardown is included.
        QFile settings(_dir.filePath(u"listen.conf"_s));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray settingsText = settings.readAll();
        // The user name is stored; the tokens and keys are not.
        QVERIFY(settingsText.contains("lb-listener"));
        // Held to the end of the function while the log is read.
        QMutexLocker lock(&g_mutex);
        const QString log = g_log.join(u'\n');
        for (const QString &secret : {sessionKey, userToken, apiSecret, u"tok-1"_s}) {
            QVERIFY2(!settingsText.contains(secret.toUtf8()), qPrintable(secret));
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        }
    }

    // A song already on air when the program starts has no known length: under four minutes
    // heard it is no listen, from four minutes it is.
    void songOnAirAtStartNeedsFourMinutes_data()
    {
        QTest::addColumn<int>("heardS");
        QTest::addColumn<int>("listens");
        QTest::newRow("200 s") << 200 << 0;
        // 240 s is the four-minute line, the smallest duration that counts.
        QTest::newRow("240 s") << 240 << 1;
    }
    void songOnAirAtStartNeedsFourMinutes()
    {
        QFETCH(int, heardS);
        QFETCH(int, listens);
        // Set before the model starts, so it first meets the song mid-air.
        onAir(u"Band"_s, u"Already on"_s);
        const PlayerModel::Config c = config(u"on-at-start-%1"_s.arg(heardS));
        auto model = startModel(c);
        QVERIFY(model);
        QVERIFY(connectBoth(*model));
        QTRY_VERIFY(!model->track()->currentTrackKeyText().isEmpty());
        PlayerModelTestAccess::play(*model);
        listen(*model, heardS);
        change(*model, u"Band"_s, u"Next"_s);
        // One now-playing for the song on air at start and one for Next.
        QTRY_COMPARE(_lastFmCalls.count(u"track.updateNowPlaying"_s), 2);
        QTest::qWait(200);
        QCOMPARE(int(_lastFmListens.size()), listens);
        // The first row's aired length stays unknown (-1).
        QTRY_COMPARE(column(c.historyDatabasePath, "SELECT IFNULL(aired_ms, -1) FROM heard_tracks ORDER BY id LIMIT 1"),
                     QVariantList{-1});
    }

    // Rows are written as the listener hears: clearing the history while a session runs goes on
    // in a new session, a program that dies mid-song has left what was heard up to then, and one
    // that quits closes the session.
    void historyClearedAndKilledMidSong()
    {
        const PlayerModel::Config c = config(u"clear"_s);
        {
            auto model = startModel(c);
            QVERIFY(model);
            change(*model, u"Band"_s, u"Before"_s);
            PlayerModelTestAccess::play(*model);
            listen(*model, 30);
            // Cleared after 30 s heard of "Before".
            QVERIFY(testing::awaitFuture(model->clearHistory()));
            const qint64 clearedAt = _now;
            listen(*model, 20);
            change(*model, u"Band"_s, u"After"_s);
            listen(*model, 40);
            // "Before" shows all 50 s, the 30 before the clear and the 20 after, in one row.
            QTRY_COMPARE(column(c.historyDatabasePath,
                                "SELECT title || ':' || heard_ms FROM heard_tracks ORDER BY id"),
                         (QVariantList{u"Before:50000"_s, u"After:40000"_s}));
            // Only the session begun at the clear remains.
            QCOMPARE(column(c.historyDatabasePath, "SELECT started_at FROM listening_sessions"),
                     QVariantList{clearedAt});
            // The model is destroyed at the end of this scope, 5 s later on the fake clock.
            _now += 5000;
        }
        // The session closes at the moment of destruction.
        QCOMPARE(column(c.historyDatabasePath, "SELECT stopped_at FROM listening_sessions"), QVariantList{_now});
        // "Before" ended with a song change; "After" was cut off.
        QCOMPARE(column(c.historyDatabasePath, "SELECT heard_to_end FROM heard_tracks ORDER BY id"),
                 (QVariantList{1, 0}));
    }

    // A week offline, then a server error, then the services take the queue: each listen once,
    // in batches the services allow.
    void offlineThenErrorThenTheQueueGoesOnce()
    {
        auto model = startModel(config(u"offline"_s));
        QVERIFY(model);
        QVERIFY(connectBoth(*model));
        // Four faults consumed in arrival order by whichever service submits first.
        _faults = {u"drop"_s, u"503"_s, u"drop"_s, u"503"_s};
        queue(*model, Scrobbling::lastFmName, 120);
        queue(*model, Scrobbling::listenBrainzName, 120);
        model->scrobbling()->flush();
        // Long time-outs leave room for retries after the faults.
        QTRY_COMPARE_WITH_TIMEOUT(_lastFmListens.size(), 120, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(_listenBrainzListens.size(), 120, 30000);
        QTRY_COMPARE(model->scrobbling()->lastFm()->queueLength(), 0);
        QTRY_COMPARE(model->scrobbling()->listenBrainz()->queueLength(), 0);
        QVERIFY(_faults.isEmpty());
        // Every listen was taken in exactly one accepted batch.
        int accepted = 0;
        for (const int size : std::as_const(_batchSizes)) {
            // Faulted attempts add no size, so the sum counts each listen exactly once.
            QVERIFY(size <= 100);
            accepted += size;
        }
        QCOMPARE(accepted, 240);
        // Last.fm batches of at most 50: 120 as 50, 50, 20.
        QCOMPARE(_lastFmCalls.count(u"track.scrobble"_s), 3); // 50, 50, 20
        // ListenBrainz sends these older listens as import, at most 100 a batch: 100, 20.
        QCOMPARE(_listenBrainzTypes.count(u"import"_s), 2);  // 100, 20
        QCOMPARE(_badSignatures, 0);
    }

    // A refused sign-in stops sending and keeps the queue, until the listener connects again.
    void unauthorizedStopsAndKeepsTheQueue_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("lastfm") << Scrobbling::lastFmName;
        QTest::newRow("listenbrainz") << Scrobbling::listenBrainzName;
    }
    void unauthorizedStopsAndKeepsTheQueue()
    {
        QFETCH(QString, service);
        auto model = startModel(config(u"unauthorized-"_s + service));
        QVERIFY(model);
        QVERIFY(connectBoth(*model));
        ScrobbleService *target = service == Scrobbling::lastFmName ? model->scrobbling()->lastFm()
                                                                    : model->scrobbling()->listenBrainz();
        // One 401 for whichever target submits, since only its queue holds listens.
        _faults = {u"401"_s};
        queue(*model, service, 3);
        model->scrobbling()->flush();
        QTRY_COMPARE(target->state(), ScrobbleService::State::Reconnect);
        QVERIFY(!target->lastError().isEmpty());
        // A second flush while in Reconnect sends nothing.
        model->scrobbling()->flush();
        QTest::qWait(300);
        QCOMPARE(_batchSizes, QList<int>{});
        // All three listens still wait.
        QTRY_COMPARE(target->queueLength(), 3);
        // Connecting again sends what waited.
        if (service == Scrobbling::lastFmName) {
            QVERIFY(testing::awaitFuture(model->scrobbling()->connectLastFm()));
            QVERIFY(testing::awaitFuture(model->scrobbling()->finishLastFmConnect()));
        } else {
            // An empty server string on reconnect.
            QVERIFY(testing::awaitFuture(model->scrobbling()->connectListenBrainz(userToken, {})));
        }
        QTRY_COMPARE(target->queueLength(), 0);
        // The waiting listens go out as one batch.
        QCOMPARE(_batchSizes, QList<int>{3});
    }

    void likeAndUnlikeLoveAndUnlove()
    {
        onAir(u"Band"_s, u"Loved"_s);
        auto model = startModel(config(u"love"_s));
        QVERIFY(model);
        QVERIFY(connectBoth(*model));
        QTRY_VERIFY(!model->track()->currentTrackKeyText().isEmpty());
        QVERIFY(testing::awaitFuture(model->toggleCurrentTrackLike()));
        QTRY_COMPARE(_lastFmCalls, QStringList{u"track.love"_s});
        QVERIFY(testing::awaitFuture(model->toggleCurrentTrackLike()));
        QTRY_COMPARE(_lastFmCalls, (QStringList{u"track.love"_s, u"track.unlove"_s}));
        QCOMPARE(_badSignatures, 0);
    }

    // ListenBrainz feedback where the catalogue knows the song's recording (score 1, then 0);
    // without a good enough match none, and the log says so once for the song.
    void listenBrainzFeedbackForTheRecording_data()
    {
        QTest::addColumn<QByteArray>("recordings");
        QTest::addColumn<QStringList>("feedback");
        // "known": the top result scores 100 and rec-1 is used; "weak match" scores only 60 and
        // gives no feedback.
        const QByteArray found = R"({"recordings":[{"id":"rec-1","score":100},{"id":"rec-2","score":95}]})";
        QTest::newRow("known") << found << QStringList{u"rec-1:1"_s, u"rec-1:0"_s};
        QTest::newRow("weak match") << QByteArray(R"({"recordings":[{"id":"rec-3","score":60}]})") << QStringList();
        QTest::newRow("none") << QByteArray(R"({"recordings":[]})") << QStringList();
    }
    void listenBrainzFeedbackForTheRecording()
    {
        QFETCH(QByteArray, recordings);
        QFETCH(QStringList, feedback);
        _recordings = recordings;
        // Clears the server's request log so the search count below is this row's.
        _server->clearRequests();
        onAir(u"Band"_s, u"Loved"_s);
        PlayerModel::Config c = config(u"feedback"_s);
        // Only this test points the recording search at the server.
        c.metadata.musicBrainzOrigin = _server->origin();
        auto model = startModel(c);
        QVERIFY(model);
        QVERIFY(connectBoth(*model));
        QTRY_VERIFY(!model->track()->currentTrackKeyText().isEmpty());
        {
            QMutexLocker lock(&g_mutex);
            // Cleared after sign-in so only messages from liking are counted.
            g_log.clear();
        }
        // Liked, and once that has gone out, unliked.
        for (int toggle = 1; toggle <= 2; ++toggle) {
            QVERIFY(testing::awaitFuture(model->toggleCurrentTrackLike()));
            QTRY_COMPARE(_lastFmCalls.size(), toggle);
            QTRY_COMPARE_WITH_TIMEOUT(_server->requestsTo("/ws/2/recording").size(), toggle, 20000);
            if (!feedback.isEmpty())
                QTRY_COMPARE_WITH_TIMEOUT(_feedback, feedback.mid(0, toggle), 20000);
        }
        QByteArray asked = _server->requestsTo("/ws/2/recording").first().query;
        // '+' stands for a space in the query but fromPercentEncoding leaves it, so it is turned
        // into %20 first.
        asked.replace('+', "%20");
        QVERIFY2(QUrl::fromPercentEncoding(asked).contains(u"query=artist:\"Band\" AND recording:\"Loved\""_s),
                 asked.constData());
        QTest::qWait(300);
        QCOMPARE(_feedback, feedback);
        QMutexLocker lock(&g_mutex);
        // Exactly one "no recording id" line when no feedback went out, none when it did.
        QCOMPARE(g_log.filter(u"no recording id for Band - Loved"_s).size(), feedback.isEmpty() ? 1 : 0);
    }

    // The program dies while a batch is on its way: the next start sends the same listens, which
    // the service takes as the ones it has; nothing is lost and nothing counts twice.
    void killDuringFlushLosesAndDoublesNothing()
    {
        const PlayerModel::Config c = config(u"kill"_s);
        {
            auto model = startModel(c);
            QVERIFY(model);
            QVERIFY(connectBoth(*model));
            // Last.fm is disconnected so only ListenBrainz holds listens.
            QVERIFY(testing::awaitFuture(model->scrobbling()->disconnectService(Scrobbling::lastFmName)));
            // Answers come 3 s after the listens are recorded.
            _submitDelayMs = 3000;
            queue(*model, Scrobbling::listenBrainzName, 5);
            model->scrobbling()->flush();
            // The model is destroyed while the answer is delayed.
            QTRY_COMPARE(_listenBrainzListens.size(), 5); // taken, but the answer has not come
            // Gone before the answer: nothing after this point runs.
        }
        // The five rows stay queued, each with one attempt recorded.
        QCOMPARE(column(c.historyDatabasePath, "SELECT COUNT(*) FROM scrobble_queue WHERE attempts = 1").first().toInt(), 5);
        const QSet<QString> first = _listenBrainzListens;
        _submitDelayMs = 0;
        auto model = startModel(c);
        QVERIFY(model);
        // Connected at start from the shared secret map, with no new sign-in.
        QCOMPARE(model->scrobbling()->listenBrainz()->state(), ScrobbleService::State::Connected);
        // The first 5 from before the kill, then the same 5 sent again.
        QTRY_COMPARE(_batchSizes, (QList<int>{5, 5})); // sent again, as it was...
        // The fake keys listens by time, artist and title, so resent ones add nothing.
        QCOMPARE(_listenBrainzListens, first);       // ...so the service holds each listen once
        QTRY_COMPARE(column(c.historyDatabasePath, "SELECT COUNT(*) FROM scrobble_queue").first().toInt(), 0);
        QTRY_COMPARE(model->scrobbling()->listenBrainz()->queueLength(), 0);
    }
};

// Builds main() that runs every private slot as a test in turn.
QTEST_MAIN(TestScrobbling)
#include "tst_scrobbling.moc"
