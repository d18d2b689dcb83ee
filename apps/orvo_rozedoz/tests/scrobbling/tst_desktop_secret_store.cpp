// The desktop's secret store for real: Debian's gnome-keyring serving the Secret Service on the
// test's private session bus (run under dbus-run-session), reached through QtKeychain. A token is
// kept there, read back by another store and by a model started again, and appears neither in the
// settings file, the log nor the keyring's file.
#include "model/player_model.h"
#include "scrobbling/scrobbling.h"
#include "scrobbling/secret_store.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::TestHttpRequest;
using orvo::testing::TestHttpResponse;
using orvo::testing::TestHttpServer;

namespace {
const QString userToken = u"0f1e2d3c-secret-user-token"_s;

template <typename T> T await(const QFuture<T> &future)
{
    if (!testing::awaitFuture(future, 30000))
        throw std::runtime_error("the secret store did not answer");
    if constexpr (std::is_void_v<T>)
        QFuture<void>(future).waitForFinished(); // rethrows a failure
    else
        return future.result();
}

// Every file under `folder`, its bytes joined.
QByteArray filesUnder(const QString &folder)
{
    QByteArray bytes;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}
} // namespace

class TestDesktopSecretStore : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;
    QProcess _keyring;
    std::unique_ptr<testing::LogCapture> _log;

    QString _keyringFolder() const { return _dir.filePath(u"keyring-data"_s); }

private slots:
    void initTestCase()
    {
        _log = std::make_unique<testing::LogCapture>();
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus (run under dbus-run-session)");
        const QString daemon = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("needs gnome-keyring-daemon");
        QVERIFY(_dir.isValid());
        // Its keyrings and its control socket in the test's folder, unlocked by a password on
        // stdin; in the foreground, so that it is this test's child and ends with it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, _keyringFolder());
        environment.insert(u"XDG_RUNTIME_DIR"_s, _dir.path());
        environment.insert(u"HOME"_s, _dir.path());
        _keyring.setProcessEnvironment(environment);
        _keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _keyring.start(daemon, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        QVERIFY(_keyring.waitForStarted());
        _keyring.write("keyring password");
        _keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                     u"org.freedesktop.secrets"_s),
                                 30000);
    }

    void cleanupTestCase()
    {
        if (_keyring.state() != QProcess::NotRunning) {
            _keyring.terminate();
            if (!_keyring.waitForFinished(10000))
                _keyring.kill();
        }
        _log.reset();
    }

    // Written by one store, read by another (nothing of the first's memory), removed, gone.
    void tokenKeptAndReadBack()
    {
        auto writer = SecretStore::createDesktop();
        await(writer->write(u"test/token"_s, userToken));
        QVERIFY(writer->persistent());

        auto reader = SecretStore::createDesktop();
        QCOMPARE(await(reader->read(u"test/token"_s)), std::optional(userToken));
        QCOMPARE(await(reader->read(u"test/other"_s)), std::optional<QString>());
        QVERIFY(reader->persistent());

        await(reader->remove(u"test/token"_s));
        QCOMPARE(await(SecretStore::createDesktop()->read(u"test/token"_s)), std::optional<QString>());
    }

    // Connected through the model with the desktop's store, then started again: still connected
    // with the token from the keyring, which no file but the keyring's encrypted one holds.
    void signInOutlivesTheModel()
    {
        TestHttpServer server;
        QVERIFY(server.isListening());
        int validated = 0;
        server.handle("/lb/1/validate-token", [&validated](const TestHttpRequest &request) {
            if (request.header("Authorization") != "Token " + userToken.toUtf8())
                return TestHttpResponse::json(R"({"code":401,"error":"Invalid authorization token."})", 401);
            ++validated;
            return TestHttpResponse::json(R"({"code":200,"valid":true,"user_name":"lb-listener"})");
        });
        server.respond("/player/getRds", TestHttpResponse::json("{}"));

        PlayerModel::Config config;
        config.settingsFile = _dir.filePath(u"player.conf"_s);
        config.historyDatabasePath = _dir.filePath(u"history.db"_s);
        config.audio.nullAudioOutput = true;
        config.metadataPollMs = 3'600'000;
        config.bufferTickMs = 3'600'000;
        config.metadata = testing::offlineMetadata();
        config.metadata.siteOrigin = server.origin();
        config.scrobbling.listenBrainzServer = server.url("/lb");
        config.scrobbling.secretStore = &SecretStore::createDesktop;
        {
            PlayerModel model(config);
            QVERIFY(testing::awaitFuture(model.initialized()));
            Scrobbling &scrobbling = *model.scrobbling();
            QVERIFY(scrobbling.secretsKept());
            QVERIFY(testing::awaitFuture(
                scrobbling.connectListenBrainz(userToken, server.url("/lb").toString())));
            QCOMPARE(scrobbling.listenBrainz()->state(), ScrobbleService::State::Connected);
            QCOMPARE(validated, 1);
        }
        {
            PlayerModel model(config);
            QVERIFY(testing::awaitFuture(model.initialized()));
            QTRY_COMPARE(model.scrobbling()->listenBrainz()->state(), ScrobbleService::State::Connected);
        }

        QFile settings(config.settingsFile);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray settingsText = settings.readAll();
        QVERIFY(settingsText.contains("lb-listener"));
        QVERIFY(!settingsText.contains(userToken.toUtf8()));
        const QByteArray keyringFiles = filesUnder(_keyringFolder());
        QVERIFY(!keyringFiles.isEmpty());
        QVERIFY(!keyringFiles.contains(userToken.toUtf8()));
        const QString log = _log->lines().join(u'\n');
        QVERIFY(!log.contains(userToken));
        QVERIFY(!log.contains(u"no secret store"_s));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSecretStore)
#include "tst_desktop_secret_store.moc"
