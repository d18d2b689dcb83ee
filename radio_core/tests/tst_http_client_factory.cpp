/*
 * Checks the HTTP clients the program builds against a local test server: which clients send the
 * program's User-Agent before and after the process-wide defaults are installed, that a header set
 * on a request is kept, how many redirects are followed, and that TLS certificates are verified.
 * initTestCase runs first and installs the defaults, so every later test sees clients made after
 * start-up. The plain server it starts is shared by all tests, and each test clears its recorded
 * requests before counting them. The TLS tests start their own short-lived servers.
 */
#include "http_client_factory.h"
#include "qml_network_access_manager_factory.h"
#include "test_http_server.h"

#include <QNetworkReply>
#include <QScopedPointer>
#include <QSslConfiguration>
#include <QTest>

using namespace orvo;
using namespace orvo::testing;

namespace {

// Limit in milliseconds for each request in get(), far above what a local server needs, so a slow
// run still completes instead of giving up early.
constexpr int waitMs = 20000;

// Sends a GET and waits for the reply (owned by the manager).
QNetworkReply *get(QNetworkAccessManager *manager, const QNetworkRequest &request)
{
    // qWaitFor spins the event loop, which the reply needs in order to progress. On timeout only a
    // warning is logged and the unfinished reply is still returned, so the caller's own checks
    // decide the outcome.
    QNetworkReply *reply = manager->get(request);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, waitMs))
        qWarning("request did not finish");
    return reply;
}

} // namespace

class HttpClientFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientsAfterStartUpCarryUserAgent_data();
    void clientsAfterStartUpCarryUserAgent();
    void explicitUserAgentWins();
    void redirectsUpToFive_data();
    void redirectsUpToFive();
    void untrustedCertificateRefused();
    void trustedCertificateAccepted();

private:
    // Made in initTestCase with the test object as parent, so it lives for the whole run and every
    // test shares it.
    TestHttpServer *_server = nullptr;
};

// Also shows, before the defaults are installed, that the agent on ordinary clients comes from
// them.
void HttpClientFactoryTest::initTestCase()
{
    _server = new TestHttpServer(TestHttpServer::Transport::plain, this);
    QVERIFY(_server->isListening());
    _server->respond("/ok", TestHttpResponse::text("fine", "text/plain"));
    // Only the start and the closing parenthesis of the agent are fixed here; the part between
    // them is not checked in this test.
    QVERIFY(HttpClientFactory::userAgent().startsWith("ORVO Rozedoz/1.0 (http"));
    QVERIFY(HttpClientFactory::userAgent().endsWith(")"));

    // Must still be false at this point, because this test relies on running before
    // installDefaults is ever called in the process.
    QVERIFY(!HttpClientFactory::defaultsInstalled());
    QScopedPointer<QNetworkAccessManager> client(HttpClientFactory::create());
    QNetworkReply *reply = get(client.get(), QNetworkRequest(_server->url("/ok")));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(_server->requests().size(), 1);
    // Before the defaults exist, a plain factory client does not send the program's agent, so the
    // recorded header is either missing or something else.
    QVERIFY(_server->requests().at(0).header("User-Agent") !=
            HttpClientFactory::userAgent().toUtf8());

    // The metadata client carries it regardless.
    QScopedPointer<QNetworkAccessManager> metadata(createRadioMetadataHttpClient());
    get(metadata.get(), QNetworkRequest(_server->url("/ok")));
    // Index 1 because the earlier /ok request is still recorded; nothing cleared the list in
    // between.
    QCOMPARE(_server->requests().at(1).header("User-Agent"),
             HttpClientFactory::userAgent().toUtf8());

    // From here on, every test in the class runs with the defaults installed.
    HttpClientFactory::installDefaults();
    QVERIFY(HttpClientFactory::defaultsInstalled());
}

void HttpClientFactoryTest::clientsAfterStartUpCarryUserAgent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("factory client") << "factory";
    QTest::newRow("metadata client") << "metadata";
    QTest::newRow("QML engine client") << "qml";
}

void HttpClientFactoryTest::clientsAfterStartUpCarryUserAgent()
{
    QFETCH(QString, kind);
    // Declared outside the ternary so that it outlives the manager it creates when kind is "qml".
    // create(nullptr) gives that manager no parent, so the scoped pointer owns it in all three
    // cases.
    QmlNetworkAccessManagerFactory qmlFactory;
    QScopedPointer<QNetworkAccessManager> client(kind == "factory" ? HttpClientFactory::create()
                                                 : kind == "metadata"
                                                     ? createRadioMetadataHttpClient()
                                                     : qmlFactory.create(nullptr));
    // Cleared after the client is built so that only the request below is counted.
    _server->clearRequests();
    // Nobody sets the header on the request itself.
    QNetworkReply *reply = get(client.get(), QNetworkRequest(_server->url("/ok")));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("fine"));
    QCOMPARE(_server->requests().size(), 1);
    QCOMPARE(_server->requests().at(0).header("User-Agent"),
             HttpClientFactory::userAgent().toUtf8());
}

void HttpClientFactoryTest::explicitUserAgentWins()
{
    QScopedPointer<QNetworkAccessManager> client(HttpClientFactory::create());
    QNetworkRequest request(_server->url("/ok"));
    // A header set on the request itself must reach the server unchanged, not be replaced by the
    // default agent.
    request.setRawHeader("User-Agent", "probe/2");
    _server->clearRequests();
    get(client.get(), request);
    QCOMPARE(_server->requests().at(0).header("User-Agent"), QByteArray("probe/2"));
}

void HttpClientFactoryTest::redirectsUpToFive_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("followed");
    QTest::newRow("5 hops followed") << 5 << true;
    QTest::newRow("6 hops refused") << 6 << false;
}

void HttpClientFactoryTest::redirectsUpToFive()
{
    QFETCH(int, hops);
    QFETCH(bool, followed);
    // Builds a chain in which /hopN redirects to /hopN+1 and the last hop redirects to /ok. For
    // example, hops = 5 gives /hop0 to /hop4, which is five redirects, with /ok as the sixth
    // request. Routes from the previous row stay registered on the shared server, and the 6-hop
    // row overwrites /hop0 to /hop4 and adds /hop5.
    for (int i = 0; i < hops; ++i) {
        const QByteArray next =
            i + 1 == hops ? QByteArray("/ok") : "/hop" + QByteArray::number(i + 1);
        _server->respond("/hop" + QByteArray::number(i), TestHttpResponse::redirect(next));
    }
    QScopedPointer<QNetworkAccessManager> client(HttpClientFactory::create());
    _server->clearRequests();
    QNetworkReply *reply = get(client.get(), QNetworkRequest(_server->url("/hop0")));
    if (followed) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("fine"));
        // The number of redirects plus the final /ok, for example 5 + 1 = 6 requests, and each one
        // carries the agent, so it is kept across redirects.
        QCOMPARE(_server->requests().size(), hops + 1);
        for (const TestHttpRequest &request : _server->requests())
            QCOMPARE(request.header("User-Agent"), HttpClientFactory::userAgent().toUtf8());
    } else {
        QCOMPARE(reply->error(), QNetworkReply::TooManyRedirectsError);
        // With six hops the sixth redirect is refused, so /ok is never requested.
        QCOMPARE(_server->requestsTo("/ok").size(), 0);
    }
}

void HttpClientFactoryTest::untrustedCertificateRefused()
{
    // Own TLS server, destroyed when the test ends; its certificate is not added to any trust
    // store here.
    TestHttpServer tls(TestHttpServer::Transport::tls);
    QVERIFY(tls.isListening());
    tls.respond("/ok", TestHttpResponse::text("fine", "text/plain"));
    QScopedPointer<QNetworkAccessManager> client(createRadioMetadataHttpClient());
    QNetworkReply *reply = get(client.get(), QNetworkRequest(tls.url("/ok")));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // The handshake fails before any HTTP request is sent, so the server records nothing.
    QVERIFY(tls.requests().isEmpty());
}

// The counterpart: the same server is fine once its certificate is trusted, so the refusal above
// is certificate verification at work.
void HttpClientFactoryTest::trustedCertificateAccepted()
{
    TestHttpServer tls(TestHttpServer::Transport::tls);
    tls.respond("/ok", TestHttpResponse::text("fine", "text/plain"));
    QScopedPointer<QNetworkAccessManager> client(HttpClientFactory::create());
    QNetworkRequest request(tls.url("/ok"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Trust is added to a copy of the default configuration and set on this request only, so other
    // requests, including the refused one, do not see it.
    configuration.addCaCertificate(TestHttpServer::certificate());
    request.setSslConfiguration(configuration);
    QNetworkReply *reply = get(client.get(), request);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("fine"));
    QCOMPARE(tls.requests().at(0).header("User-Agent"), HttpClientFactory::userAgent().toUtf8());
}

// Uses a non-GUI application object, which is enough for networking and for the event loop that
// get() spins.
QTEST_GUILESS_MAIN(HttpClientFactoryTest)
#include "tst_http_client_factory.moc"
