/*
 * Drives RadioMetadataClient against local TestHttpServer instances to pin down how a now-playing
 * fetch and a cover-art lookup turn HTTP answers into values, exceptions and log lines. Each test
 * builds its own server, points a client at it through configFor, and often captures log output
 * with LogCapture. It then blocks on the returned future with awaitOutcome, which yields a
 * finished flag, a value that can be tested and dereferenced, and an exception pointer.
 * failureText turns that pointer into the error's text and, when asked, its kind. The cases cover
 * headers, charsets, status codes, transport failures, time and size limits, concurrency,
 * redirects and closing the client.
 */
#include "http_client_factory.h"
#include "metadata.h"
#include "radio_core_test_helpers.h"

#include <QElapsedTimer>
#include <QTest>

using namespace orvo;
using namespace orvo::testing;
using namespace std::chrono_literals;


namespace {

// Paths the fake services answer on. Each one matches a path the client requests, and requestsTo
// counts requests per path.
const QByteArray rds = "/player/getRds";
const QByteArray musicBrainz = "/ws/2/release";
const QByteArray coverService = "/covers.php";
// Goes in the failure column for rows that must succeed; failing rows hold a Kind cast to int
// instead.
constexpr int noFailure = -1;

} // namespace

class MetadataClientTest : public QObject
{
    Q_OBJECT

private slots:
    void requestHeadersAndLogLines();
    void answers_data();
    void answers();
    void statusOtherThan200_data();
    void statusOtherThan200();
    void errorStatusesAreAnswers_data();
    void errorStatusesAreAnswers();
    void transportFailures_data();
    void transportFailures();
    void timesOutAtFiveSecondsWithoutAbortingTheRequest();
    void limitCoversTheWholeBody_data();
    void limitCoversTheWholeBody();
    void abandonedRequestIsAbortedLater();
    void bodySizeIsBounded_data();
    void bodySizeIsBounded();
    void concurrentFetchesShareTheClient();
    void followsRedirects();
    void closeFailsRunningAndLaterRequests();
};

void MetadataClientTest::requestHeadersAndLogLines()
{
    // One JSON key is non-ASCII so that the sort order of the logged key list can be checked.
    TestHttpServer server;
    server.respond(
        rds,
        TestHttpResponse::json(
            R"({"title":"Song","author":"Artist","date_time":"12:34","ä":1,"Zeta":2,"alpha":3})"));
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    // awaitOutcome blocks until the future finishes, so the value and the server's request list
    // are complete below.
    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->title(), QString("Song"));
    QCOMPARE(outcome.value->artist(), QString("Artist"));
    QCOMPARE(outcome.value->reportedAt(), QString("12:34"));

    QCOMPARE(server.requests().size(), 1);
    const TestHttpRequest &request = server.requests().at(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, rds);
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("User-Agent"), HttpClientFactory::userAgent().toUtf8());
    // The client sets all three headers on every metadata request; followsRedirects checks that
    // two of them survive a redirect.
    QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));

    // Keys sorted by UTF-16 code units: capitals before small letters before "ä".
    QCOMPARE(
        log.linesStartingWith("[metadata] "),
        QStringList(
            {"[metadata] rds request " + server.origin() + "/player/getRds",
             QString::fromUtf8(
                 "[metadata] rds response ok keys=[Zeta, alpha, author, date_time, title, ä]")}));
}

void MetadataClientTest::answers_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("failure"); // RadioCoreException::Kind, or noFailure
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("keysLogged");

    // Casts a Kind to int so that failing rows and noFailure can share one int column.
    const auto fail = [](RadioCoreException::Kind kind) { return int(kind); };
    using Kind = RadioCoreException::Kind;

    // With no charset parameter, application/json is read as UTF-8 and any other type, or no type
    // at all, as ISO-8859-1. That is why the UTF-8 bytes of "é" come out as "Ã©" in the two later
    // rows.
    QTest::newRow("json without charset is UTF-8")
        << QByteArray("application/json") << QByteArray(R"({"title":"Zażółć"})") << noFailure
        << QString::fromUtf8("Zażółć") << true;
    // A charset parameter overrides the default for the type.
    QTest::newRow("charset parameter")
        << QByteArray("application/json; charset=ISO-8859-1")
        << QByteArray("{\"title\":\"Caf\xe9\"}") << noFailure << QString::fromUtf8("Café") << true;
    // The parameter name's letter case and the quotes around its value do not matter.
    QTest::newRow("quoted charset, any letter case")
        << QByteArray("text/plain; Charset=\"windows-1250\"")
        << QByteArray("{\"title\":\"\xa3\xf3"
                      "d\x9f\"}")
        << noFailure << QString::fromUtf8("Łódź") << true;
    QTest::newRow("other type without charset is ISO-8859-1")
        << QByteArray("text/html") << QByteArray(R"({"title":"é"})") << noFailure
        << QString::fromUtf8("Ã©") << true;
    QTest::newRow("no content type is ISO-8859-1") << QByteArray() << QByteArray(R"({"title":"é"})")
                                                   << noFailure << QString::fromUtf8("Ã©") << true;
    // Valid JSON that is not an object fails as a type error and logs no keys line. Text that is
    // not exactly one JSON value fails as a format error: an empty body, HTML, two objects, bytes
    // invalid in the charset, or an unknown charset.
    QTest::newRow("array") << QByteArray("application/json") << QByteArray(R"([{"title":"x"}])")
                           << fail(Kind::type) << QString() << false;
    QTest::newRow("null literal") << QByteArray("application/json") << QByteArray("null")
                                  << fail(Kind::type) << QString() << false;
    QTest::newRow("string literal") << QByteArray("application/json") << QByteArray(R"("radio")")
                                    << fail(Kind::type) << QString() << false;
    QTest::newRow("empty body") << QByteArray("application/json") << QByteArray()
                                << fail(Kind::format) << QString() << false;
    QTest::newRow("html page") << QByteArray("text/html")
                               << QByteArray("<html><body>busy</body></html>") << fail(Kind::format)
                               << QString() << false;
    QTest::newRow("two values") << QByteArray("application/json") << QByteArray("{} {}")
                                << fail(Kind::format) << QString() << false;
    QTest::newRow("invalid UTF-8")
        << QByteArray("application/json") << QByteArray("{\"title\":\"\xff\"}")
        << fail(Kind::format) << QString() << false;
    QTest::newRow("unknown charset")
        << QByteArray("application/json; charset=x-no-such") << QByteArray("{}")
        << fail(Kind::format) << QString() << false;
    // The keys line is logged as soon as the body parses as an object, before the members are
    // checked, so a wrong member type still leaves that line in the log.
    QTest::newRow("number as title, after the keys line")
        << QByteArray("application/json") << QByteArray(R"({"title":7,"author":"A"})")
        << fail(Kind::type) << QString() << true;
}

void MetadataClientTest::answers()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, failure);
    QFETCH(QString, title);
    QFETCH(bool, keysLogged);

    TestHttpServer server;
    server.respond(rds, TestHttpResponse::text(body, contentType));
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    // The future must have completed whether it succeeded or failed.
    QVERIFY(outcome.finished);
    RadioCoreException::Kind kind{};
    const QString text = failureText(outcome.error, &kind);
    if (failure == noFailure) {
        QVERIFY2(outcome.value, qPrintable(text));
        QCOMPARE(outcome.value->title(), title);
    } else {
        QVERIFY(!outcome.value);
        // An empty text means failureText did not recognise the error as one of the library's
        // exception types.
        QVERIFY2(!text.isEmpty(), "not one of the library's errors");
        QCOMPARE(int(kind), failure);
        // Error texts stay on one line.
        QVERIFY(!text.contains('\n'));
    }
    QCOMPARE(log.linesStartingWith("[metadata] rds response ok keys=").size(), keysLogged ? 1 : 0);
}

void MetadataClientTest::statusOtherThan200_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    // Any status other than 200 fails, 204 included, even though every response here carries a
    // valid JSON body.
    QTest::newRow("204 is no exception") << 204;
    QTest::newRow("503") << 503;
    QTest::newRow("401") << 401;
}

void MetadataClientTest::statusOtherThan200()
{
    QFETCH(int, status);
    TestHttpServer server;
    server.respond(rds, TestHttpResponse::json(R"({"title":"Song","author":"Artist"})", status));
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    QVERIFY(outcome.error);
    // Rethrows to check the exact type: only a MetadataException passes, and anything else reaches
    // QFAIL.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const MetadataException &error) {
        QCOMPARE(error.message(), "RDS returned HTTP " + QString::number(status));
        QCOMPARE(error.toString(),
                 "MetadataException: RDS returned HTTP " + QString::number(status));
    } catch (...) {
        QFAIL("not a MetadataException");
    }
    // Exactly one line starts with "rds response": the status line, with no keys line after it.
    QCOMPARE(log.linesStartingWith("[metadata] rds response"),
             QStringList{"[metadata] rds response http " + QString::number(status)});
}

// Qt reports statuses of 400 and above through error codes of several ranges (400 and 418 as a
// protocol error, 407 as a proxy error); each is still the server's answer, on every service.
void MetadataClientTest::errorStatusesAreAnswers_data()
{
    QTest::addColumn<int>("status");
    // addRow names each row after its status, for example "404".
    for (const int status : {400, 404, 407, 418, 429, 500, 503})
        QTest::addRow("%d", status) << status;
}

void MetadataClientTest::errorStatusesAreAnswers()
{
    QFETCH(int, status);
    const QString http = "http " + QString::number(status);
    const QString suffix = " | artist=\"Artist\" title=\"Song\"";
    // Used for both cover lookups; its artist and title make up the suffix of each cover-art log
    // line.
    const NowPlaying record("Song", "Artist", QString());
    TestHttpServer server;
    server.respond(rds, TestHttpResponse::json(R"({"title":"Song"})", status));
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    // Now playing: a MetadataException and its log line, not a transport failure.
    const auto nowPlaying = awaitOutcome(client.fetchNowPlaying());
    QCOMPARE(failureText(nowPlaying.error),
             "MetadataException: RDS returned HTTP " + QString::number(status));
    QCOMPARE(log.linesStartingWith("[metadata] rds response"),
             QStringList{"[metadata] rds response " + http});

    // The release search answers the status: the lookup goes on to the cover service.
    server.respond(musicBrainz, TestHttpResponse::json(R"({"releases":[]})", status));
    // The release search above gets the error status. The lookup takes that as an answer with no
    // release and goes on to the cover service, whose entry leads to covers/s.jpg resolved against
    // the server origin.
    server.respond(coverService, TestHttpResponse::json(R"([[["covers/","s.jpg",0,500,1,1]]])"));
    const auto fromCoverService = awaitOutcome(client.fetchCoverArt(record));
    QVERIFY2(fromCoverService.value, qPrintable(failureText(fromCoverService.error)));
    // The value is itself optional: present here means that a cover was found.
    QVERIFY(*fromCoverService.value);
    QCOMPARE(fromCoverService.value->value().imageUrl(), QUrl(server.origin() + "/covers/s.jpg"));
    QCOMPARE(log.linesStartingWith("[cover-art] musicbrainz-response"),
             QStringList{"[cover-art] musicbrainz-response | " + http + suffix});

    // The cover service's own status: no cover, and no failure.
    server.respond(musicBrainz, TestHttpResponse::json(R"({"releases":[]})"));
    // The release search answers 200 again, and now only the cover service returns the error
    // status.
    server.respond(coverService, TestHttpResponse::json("[]", status));
    // Cleared so that the response line below comes from this second lookup only.
    log.clear();
    const auto none = awaitOutcome(client.fetchCoverArt(record));
    QVERIFY2(none.value, qPrintable(failureText(none.error)));
    // The outer value is present, so there is no failure, but it holds no cover.
    QVERIFY(!*none.value);
    QCOMPARE(log.linesStartingWith("[cover-art] response"),
             QStringList{"[cover-art] response | " + http + suffix});

    // Every request reached this server itself: no proxy stood in between. After a 429 or 503
    // the catalogue rests, so the second lookup did not ask it.
    QCOMPARE(server.requestsTo(rds).size(), 1);
    // After a 429 or 503 from the release search, the second lookup does not ask it again, so it
    // was asked once; for other statuses it was asked twice. The cover service was asked by both
    // lookups.
    QCOMPARE(server.requestsTo(musicBrainz).size(), status == 429 || status == 503 ? 1 : 2);
    QCOMPARE(server.requestsTo(coverService).size(), 2);
}

void MetadataClientTest::transportFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("connection refused") << "refused";
    QTest::newRow("closed before answering") << "drop-before";
    QTest::newRow("closed mid-body") << "drop-mid";
    QTest::newRow("untrusted certificate") << "tls";
    QTest::newRow("redirect loop") << "loop";
}

void MetadataClientTest::transportFailures()
{
    QFETCH(QString, scenario);
    // Only the tls scenario uses a TLS server. Its certificate is not trusted by the client, so
    // the handshake fails.
    TestHttpServer server(scenario == "tls" ? TestHttpServer::Transport::tls
                                            : TestHttpServer::Transport::plain);
    RadioMetadataConfig config = configFor(server);
    if (scenario == "refused") {
        // The origin of a server that no longer exists once the branch ends, so the fetch below
        // meets a port with nothing listening.
        TestHttpServer gone;
        config.siteOrigin = gone.origin(); // closed when this scope ends
    } else if (scenario == "drop-before") {
        TestHttpResponse response;
        response.dropBeforeHeaders = true;
        server.respond(rds, response);
    } else if (scenario == "drop-mid") {
        // The server sends headers and then cuts the body off partway.
        server.respond(rds,
                       TestHttpResponse::json(R"({"title":"Song","author":"Artist"})").withDrop(8));
    } else if (scenario == "tls") {
        server.respond(rds, TestHttpResponse::json("{}"));
    } else {
        // Redirects to itself, so the client stops with a redirect error, which also counts as
        // transport.
        server.respond(rds, TestHttpResponse::redirect(rds));
    }
    RadioMetadataClient client(config);

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    RadioCoreException::Kind kind{};
    const QString text = failureText(outcome.error, &kind);
    // Every transport failure reads "TransportException: GET <url>: <reason>", with the URL built
    // from the configured site origin, which the refused case replaced.
    QVERIFY2(text.startsWith("TransportException: GET " + config.siteOrigin + "/player/getRds: "),
             qPrintable(text));
    QCOMPARE(kind, RadioCoreException::Kind::transport);
    QVERIFY(!text.contains('\n'));
}

// The one real-time test: the program's own 5 s limit against an answer that takes 6 s.
void MetadataClientTest::timesOutAtFiveSecondsWithoutAbortingTheRequest()
{
    TestHttpServer server;
    server.respond(rds,
                   TestHttpResponse::json(R"({"title":"Song","author":"Artist"})").withDelay(6s));
    RadioMetadataClient client(configFor(server));
    // The now-playing URL is the site origin plus the rds path.
    QCOMPARE(client.nowPlayingUri(), server.url(rds));

    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    // Allows 100 ms of slack below the 5000 ms limit.
    QVERIFY(elapsed.elapsed() >= 4900); // not before the limit
    RadioCoreException::Kind kind{};
    const QString text = failureText(outcome.error, &kind);
    QCOMPARE(kind, RadioCoreException::Kind::timeout);
    QVERIFY2(text.contains("5000 ms"), qPrintable(text));
    // The request itself goes on; its answer is dropped.
    QTest::qWait(300);
    // Zero closed connections shows that the timeout only failed the future and left the request
    // running.
    QCOMPARE(server.connectionsClosed(), 0);
}

void MetadataClientTest::limitCoversTheWholeBody_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("body still trickling at the limit") << 400 << true;
    QTest::newRow("same body within a wide limit") << 30000 << false;
}

void MetadataClientTest::limitCoversTheWholeBody()
{
    QFETCH(int, limitMs);
    QFETCH(bool, timesOut);
    TestHttpServer server;
    // Headers at once, then a few bytes every 150 ms for about 1.5 s: never idle, never done early.
    QByteArray body = R"({"title":"Song","author":"Artist","pad":")" + QByteArray(20, 'x') + "\"}";
    // The body is 41 + 20 + 2 = 63 bytes, sent in chunks of 63 / 10 + 1 = 7 bytes, which gives
    // nine chunks 150 ms apart.
    server.respond(rds, TestHttpResponse::json(body).withChunks(body.size() / 10 + 1, 150ms));
    RadioMetadataConfig config = configFor(server);
    // A 400 ms limit ends while chunks are still arriving, so it must measure the whole body and
    // not idle time; 30 s lets the same body finish.
    config.nowPlayingTimeLimit = std::chrono::milliseconds(limitMs);
    RadioMetadataClient client(config);

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    RadioCoreException::Kind kind{};
    const QString text = failureText(outcome.error, &kind);
    if (timesOut) {
        QCOMPARE(kind, RadioCoreException::Kind::timeout);
    } else {
        QVERIFY2(outcome.value, qPrintable(text));
        QCOMPARE(outcome.value->title(), QString("Song"));
    }
}

void MetadataClientTest::abandonedRequestIsAbortedLater()
{
    TestHttpServer server;
    // The answer does not complete within the limits set below, so the fetch times out.
    server.respond(rds, TestHttpResponse::json("{}").withStall(0, -1ms));
    RadioMetadataConfig config = configFor(server);
    // Once the 200 ms limit fails the future, the request is left running for the 300 ms grace and
    // then aborted, which the server sees as one closed connection.
    config.nowPlayingTimeLimit = 200ms;
    config.lateRequestGrace = 300ms;
    RadioMetadataClient client(config);

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    RadioCoreException::Kind kind{};
    failureText(outcome.error, &kind);
    QCOMPARE(kind, RadioCoreException::Kind::timeout);
    // 15 s is only the upper bound for polling; the close is expected after about 500 ms.
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionsClosed(), 1, 15000);
}

void MetadataClientTest::bodySizeIsBounded_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("sendLength");
    QTest::addColumn<bool>("accepted");
    // 1 MiB (1048576 bytes) is the largest body accepted. One byte more is refused when the length
    // is declared, and a body sent without a length is refused too, so the limit does not depend
    // on the header.
    QTest::newRow("exactly 1 MiB") << qsizetype(1 << 20) << true << true;
    QTest::newRow("declared 1 MiB + 1") << qsizetype((1 << 20) + 1) << true << false;
    QTest::newRow("undeclared 3 MiB") << qsizetype(3 << 20) << false << false;
}

void MetadataClientTest::bodySizeIsBounded()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, sendLength);
    QFETCH(bool, accepted);
    const QByteArray head = R"({"title":"Song","author":"Artist","pad":")";
    const QByteArray tail = "\"}";
    // Padding makes the body exactly size bytes; for 1 MiB that is 1048576 - 41 - 2 = 1048533 x
    // characters.
    QByteArray body = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(body.size(), size);
    TestHttpServer server;
    TestHttpResponse response = TestHttpResponse::json(body);
    response.sendContentLength = sendLength;
    server.respond(rds, response);
    RadioMetadataClient client(configFor(server));

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    const QString text = failureText(outcome.error);
    if (accepted) {
        QVERIFY2(outcome.value, qPrintable(text));
        QCOMPARE(outcome.value->title(), QString("Song"));
    } else {
        // Both oversized cases fail as transport errors that name the 1048576-byte limit.
        QVERIFY2(text.startsWith("TransportException: ") &&
                     text.endsWith("response body larger than 1048576 bytes"),
                 qPrintable(text));
    }
}

void MetadataClientTest::concurrentFetchesShareTheClient()
{
    TestHttpServer server;
    // Two answers are queued for the same path, and the first is delayed 200 ms so that the
    // fetches overlap. The titles are compared as a set because which fetch gets which answer is
    // not fixed.
    server.enqueue(rds, TestHttpResponse::json(R"({"title":"One","author":"A"})").withDelay(200ms));
    server.enqueue(rds, TestHttpResponse::json(R"({"title":"Two","author":"A"})"));
    RadioMetadataClient client(configFor(server));

    QFuture<NowPlaying> first = client.fetchNowPlaying();
    QFuture<NowPlaying> second = client.fetchNowPlaying();
    const auto a = awaitOutcome(first);
    const auto b = awaitOutcome(second);
    QVERIFY(a.value && b.value);
    QCOMPARE(QSet<QString>({a.value->title(), b.value->title()}), QSet<QString>({"One", "Two"}));
    // Two requests reach the server: concurrent fetches are not merged into one.
    QCOMPARE(server.requests().size(), 2);
}

void MetadataClientTest::followsRedirects()
{
    TestHttpServer server;
    server.respond(rds, TestHttpResponse::redirect("/moved"));
    server.respond("/moved", TestHttpResponse::json(R"({"title":"Song","author":"Artist"})"));
    RadioMetadataClient client(configFor(server));

    const auto outcome = awaitOutcome(client.fetchNowPlaying());
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->title(), QString("Song"));
    // value(0) yields an empty request if /moved was never asked, so the header checks fail
    // instead of the test crashing.
    const TestHttpRequest moved = server.requestsTo("/moved").value(0);
    QCOMPARE(moved.header("User-Agent"), HttpClientFactory::userAgent().toUtf8());
    QCOMPARE(moved.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
}

void MetadataClientTest::closeFailsRunningAndLaterRequests()
{
    TestHttpServer server;
    // A 10 s delay keeps the request running when close is called.
    server.respond(rds, TestHttpResponse::json("{}").withDelay(10s));
    RadioMetadataClient client(configFor(server));

    QFuture<NowPlaying> running = client.fetchNowPlaying();
    // Waits until the server has received the request, so that close meets a request in flight.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 15000);
    client.close();
    QVERIFY(client.isClosed());
    RadioCoreException::Kind kind{};
    // The running fetch fails as a transport error once the client is closed.
    failureText(awaitOutcome(running).error, &kind);
    QCOMPARE(kind, RadioCoreException::Kind::transport);

    kind = {};
    // After close, a new fetch fails with a text that mentions "closed" and sends nothing, which
    // leaves the server at one request.
    const QString text = failureText(awaitOutcome(client.fetchNowPlaying()).error, &kind);
    QCOMPARE(kind, RadioCoreException::Kind::transport);
    QVERIFY2(text.contains("closed"), qPrintable(text));
    QCOMPARE(server.requests().size(), 1);
}

QTEST_GUILESS_MAIN(MetadataClientTest)
#include "tst_metadata_client.moc"
