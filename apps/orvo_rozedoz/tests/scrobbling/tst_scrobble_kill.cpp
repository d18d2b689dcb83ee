// A program killed while its batch of listens is at the service: this test runs itself as the
// program (a model flushing a queue of listens to a local ListenBrainz fake), holds the answer to
// the second batch, SIGKILLs the child by its pid, and starts it again. The fake keeps what it
// received, as the service does even when its answer never arrives, and holds a listen with the
// same time and song once. Each listen must end up there once: none lost, and the only ones sent
// twice are those of the batch whose answer was lost, sent again unchanged.
#include "history/song_history_store.h"
#include "model/play_history.h"
#include "model/player_model.h"
#include "scrobbling/scrobbling.h"
#include "scrobbling/secret_store.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::TestHttpRequest;
using orvo::testing::TestHttpResponse;
using orvo::testing::TestHttpServer;

namespace {

const QString userToken = u"kill-test-token"_s;
constexpr int queued = 250;
constexpr char childFlag[] = "--flush-child";

// The child: the model with the token at hand flushes the queue in `folder` to the fake at
// `server`, and ends once the queue is empty (or after a minute: it never outlives its test).
int runChild(const QString &folder, const QString &server)
{
    PlayerModel::Config config;
    config.settingsFile = folder + u"/player.conf"_s;
    config.historyDatabasePath = folder + u"/history.db"_s;
    config.audio.nullAudioOutput = true;
    config.metadataPollMs = 3'600'000;
    config.bufferTickMs = 3'600'000;
    config.metadata = testing::offlineMetadata();
    config.metadata.siteOrigin = server;
    config.scrobbling.listenBrainzServer = QUrl(server + u"/lb"_s);
    config.scrobbling.retryFirstMs = 50;
    config.scrobbling.secretStore = [] {
        auto store = std::make_unique<MemorySecretStore>();
        store->write(u"listenbrainz-token"_s, userToken);
        return store;
    };
    PlayerModel model(config);
    if (!testing::awaitFuture(model.initialized()))
        return 2;
    Scrobbling &scrobbling = *model.scrobbling();
    if (scrobbling.listenBrainz()->state() != ScrobbleService::State::Connected &&
        !testing::awaitFuture(scrobbling.connectListenBrainz(userToken, server + u"/lb"_s)))
        return 3;
    SongHistoryStore &store = model.history()->historyStore();
    QObject::connect(scrobbling.listenBrainz(), &ScrobbleService::changed, &model, [&store] {
        store.countScrobbles(Scrobbling::listenBrainzName).then(qApp, [](int left) {
            if (left == 0)
                qApp->quit();
        });
    });
    QTimer::singleShot(60'000, qApp, [] { qApp->exit(4); });
    scrobbling.flush();
    return qApp->exec();
}

// Each listen as the service tells listens apart: its time and its song.
QString listenKey(const QJsonValue &listen)
{
    const QJsonObject track = listen[u"track_metadata"_s].toObject();
    return QString::number(listen[u"listened_at"_s].toInteger()) + u'|' +
           track[u"artist_name"_s].toString() + u'|' + track[u"track_name"_s].toString();
}

} // namespace

class TestScrobbleKill : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;

    // The queue of listens waiting, written into the history database the store made.
    bool seedQueue(QSet<QString> &expected)
    {
        {
            SongHistoryStore store(_dir.filePath(u"history.db"_s));
            if (!testing::awaitFuture(store.countScrobbles(Scrobbling::listenBrainzName)))
                return false;
        }
        sqlite3 *db = nullptr;
        if (sqlite3_open(_dir.filePath(u"history.db"_s).toUtf8().constData(), &db) != SQLITE_OK)
            return false;
        bool written = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int index = 0; written && index < queued; ++index) {
            const qint64 listenedAt = 1'750'000'000 + index * 240;
            const QString artist = u"Artist %1"_s.arg(index % 7);
            const QString title = u"Song %1"_s.arg(index);
            const QByteArray sql =
                u"INSERT INTO scrobble_queue (service, kind, heard_id, artist, title, "
                u"listened_at, duration_ms) VALUES ('listenbrainz', 'listen', %1, '%2', '%3', %4, "
                u"200000)"_s.arg(index + 1).arg(artist, title).arg(listenedAt * 1000).toUtf8();
            written = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
            expected.insert(QString::number(listenedAt) + u'|' + artist + u'|' + title);
        }
        written = written && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return written;
    }

private slots:
    void killWhileTheAnswerIsHeld()
    {
        QVERIFY(_dir.isValid());
        QSet<QString> expected;
        QVERIFY(seedQueue(expected));

        TestHttpServer server;
        QVERIFY(server.isListening());
        QStringList received;       // every listen as it arrived, duplicates included
        QList<QStringList> batches; // the listens of each import
        server.respond("/player/getRds", TestHttpResponse::json("{}"));
        server.handle("/lb/1/validate-token", [](const TestHttpRequest &request) {
            if (request.header("Authorization") != "Token " + userToken.toUtf8())
                return TestHttpResponse::json(R"({"code":401})", 401);
            return TestHttpResponse::json(R"({"code":200,"valid":true,"user_name":"lb-listener"})");
        });
        server.handle("/lb/1/submit-listens", [&](const TestHttpRequest &request) {
            if (request.header("Authorization") != "Token " + userToken.toUtf8())
                return TestHttpResponse::json(R"({"code":401})", 401);
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (body[u"listen_type"_s].toString() != u"import"_s)
                return TestHttpResponse::json(R"({"status":"ok"})");
            QStringList batch;
            for (const QJsonValue &listen : body[u"payload"_s].toArray())
                batch.append(listenKey(listen));
            received += batch;
            batches.append(batch);
            // The second is taken, but its answer is held until the child is gone.
            TestHttpResponse ok = TestHttpResponse::json(R"({"status":"ok"})");
            return batches.size() == 2 ? ok.withDelay(std::chrono::minutes(2)) : ok;
        });

        const auto startChild = [&](QProcess &child) {
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(childFlag), _dir.path(), server.origin()});
            return child.waitForStarted();
        };

        // The first batch is answered; the second is received and its answer held: then the kill.
        QProcess first;
        QVERIFY(startChild(first));
        QTRY_VERIFY_WITH_TIMEOUT(batches.size() == 2, 60000);
        QVERIFY(first.processId() > 0);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        const QStringList held = batches.at(1);

        // Started again, it sends what was not answered, and ends with the queue empty.
        QProcess second;
        QVERIFY(startChild(second));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 90000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // Every listen once, as the service holds them; nothing sent twice but the held batch,
        // sent again unchanged (the same times and songs, so the service takes it once).
        QCOMPARE(QSet<QString>(received.begin(), received.end()), expected);
        QStringList twice = received;
        for (const QString &listen : expected)
            twice.removeOne(listen);
        twice.sort();
        QStringList heldSorted = held;
        heldSorted.sort();
        QCOMPARE(twice, heldSorted);
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], childFlag) == 0) {
        QGuiApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QGuiApplication app(argc, argv);
    TestScrobbleKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scrobble_kill.moc"
