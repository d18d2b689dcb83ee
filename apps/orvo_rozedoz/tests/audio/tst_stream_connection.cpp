/*
 * Tests StreamConnection against local servers by checking what it sends and what it reports back.
 * It sends one GET, reports the final response head through headReceived, statusCode and
 * rawHeader, and delivers the body through readyRead and readAll. It emits finished once, and
 * errorString stays empty only when the body ended normally. Each test attaches a Reading with
 * follow before calling get, then waits on the counters that the signals update. The cases cover
 * body framings fed in pieces, malformed answers, error statuses, redirects and their limit,
 * refused, TLS and aborted connections, and batched reads.
 */
#include "audio/push_server.h"
#include "audio/stream_connection.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::PushServer;

namespace {
// Everything the connection reads until it finishes (or 10 s pass).
struct Reading
{
    // Each readyRead appends what readAll returns, so body holds every delivered byte once and in
    // order; heads counts headReceived emissions, which lets tests check that interim or redirect
    // heads are not reported.
    QByteArray body;
    int heads = 0;
    bool finished = false;
};

// The lambdas capture both objects by reference, so the connection and the Reading must outlive
// every signal the connection emits; every test calls this before get.
void follow(StreamConnection &connection, Reading &reading)
{
    QObject::connect(&connection, &StreamConnection::headReceived, [&reading] { ++reading.heads; });
    QObject::connect(&connection, &StreamConnection::readyRead,
                     [&connection, &reading] { reading.body += connection.readAll(); });
    QObject::connect(&connection, &StreamConnection::finished, [&reading] { reading.finished = true; });
}
} // namespace

class TestStreamConnection : public QObject
{
    Q_OBJECT
private slots:
    void sendsOneGetWithItsHeaders()
    {
        PushServer server;
        StreamConnection connection;
        Reading reading;
        follow(connection, reading);
        QUrl url = server.url();
        // The query already carries a percent-encoded byte; the request line check below expects
        // it sent exactly as given, not decoded or encoded again.
        url.setQuery(QStringLiteral("a=1&b=%C5%81"));
        connection.get(url, {{"User-Agent", "Tester/1"}, {"Icy-MetaData", "1"}});
        QTRY_COMPARE(reading.heads, 1);
        QCOMPARE(connection.statusCode(), 200);
        QCOMPARE(connection.rawHeader("content-type"), QByteArray("audio/mpeg"));
        const QList<QByteArray> lines = server.request.split('\n');
        QCOMPARE(lines.first().trimmed(), QByteArray("GET /stream?a=1&b=%C5%81 HTTP/1.1"));
        // Host must carry the listening port, since the test server never runs on a default port.
        QVERIFY(server.request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) + "\r\n"));
        QVERIFY(server.request.contains("\r\nUser-Agent: Tester/1\r\nIcy-MetaData: 1\r\n"));
        // Connection: close must be the last field, followed directly by the empty line that ends
        // the head.
        QVERIFY(server.request.endsWith("Connection: close\r\n\r\n"));
        server.push("abc");
        QTRY_COMPARE(reading.body, QByteArray("abc"));
        server.end(); // no length: the close is the body's normal end
        QTRY_VERIFY(reading.finished);
        QCOMPARE(connection.errorString(), QString());
    }

    // How each framing ends a body, fed in pieces of every size so that no boundary is special.
    void framings_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\n" << QByteArray("hello") << false
                                << QByteArray("hello") << false;
        QTest::newRow("length, extra bytes ignored")
            << ok + "Content-Length: 3\r\n\r\n" << QByteArray("hello") << false << QByteArray("hel") << false;
        QTest::newRow("length, cut short") << ok + "Content-Length: 9\r\n\r\n" << QByteArray("hello") << true
                                           << QByteArray("hello") << true;
        QTest::newRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n"
                                 << QByteArray("3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\n\r\n") << false
                                 << QByteArray("abc0123456789") << false;
        QTest::newRow("chunked, cut short") << ok + "Transfer-Encoding: chunked\r\n\r\n"
                                            << QByteArray("5\r\nab") << true << QByteArray("ab") << true;
        QTest::newRow("chunked, bad size") << ok + "Transfer-Encoding: chunked\r\n\r\n"
                                           << QByteArray("zz\r\nab") << false << QByteArray() << true;
        QTest::newRow("old ICY status line") << QByteArray("ICY 200 OK\r\nicy-br: 128\r\n\r\n")
                                             << QByteArray("mp3") << true << QByteArray("mp3") << false;
        QTest::newRow("bare LF head") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\n")
                                      << QByteArray("ok") << false << QByteArray("ok") << false;
        QTest::newRow("error status") << QByteArray("HTTP/1.1 503 Service Unavailable\r\n\r\n")
                                      << QByteArray("<html>") << true << QByteArray() << true;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << QByteArray() << true
                                  << QByteArray() << true;
    }

    void framings()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, wire);
        QFETCH(bool, closeAfter);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        const QByteArray whole = head + wire;
        // Piece sizes 1, 2, 7 and the whole answer. For the "length" row the head is 38 bytes and
        // the body 5, so 43 bytes go out in pieces of 7 as six full pieces and a last piece of 1.
        for (int piece : {1, 2, 7, int(whole.size())}) {
            // Built with an empty byte array, so the status line and fields also reach the
            // connection through push, split like the body.
            PushServer server(QByteArray{});
            StreamConnection connection;
            Reading reading;
            follow(connection, reading);
            connection.get(server.url(), {});
            // Pushing before the socket is accepted would have nowhere to go.
            QTRY_VERIFY(server.connected());
            // Stops once finished is seen, so rows with bytes past the declared end, such as
            // "length, extra bytes ignored", stop pushing after the connection has ended.
            for (qsizetype at = 0; at < whole.size() && !reading.finished; at += piece) {
                server.push(whole.mid(at, piece));
                // Gives the event loop a turn, so each piece is read on its own and the parser
                // meets every split point.
                QTest::qWait(1);
            }
            // Rows without a length or with a cut-short body need the close to end the body, or to
            // show that it ended early.
            if (closeAfter)
                server.end();
            QTRY_VERIFY2(reading.finished, qPrintable(QStringLiteral("piece %1").arg(piece)));
            QCOMPARE(reading.body, body);
            // Only whether an error is set is compared here; the exact texts are checked in
            // hostileAnswers.
            QCOMPARE(!connection.errorString().isEmpty(), fails);
        }
    }

    // Answers a broken or hostile server may send, whole in one write: each either yields
    // exactly its body or fails with its reason.
    void hostileAnswers_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: a normal end
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QByteArray manyFields = ok;
        // The loop runs from 0 to maxHeaderFields inclusive, so the head has exactly one field
        // over the limit.
        for (int i = 0; i <= HttpResponseParser::maxHeaderFields; ++i)
            manyFields += "X-Field-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("interim heads before the answer")
            << QByteArray(
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n") +
                   ok + "Content-Length: 2\r\n\r\nok"
            << QByteArray("ok") << QString();
        QTest::newRow("bare-LF head, CRLFCRLF in the body")
            << QByteArray("HTTP/1.0 200 OK\nContent-Length: 8\n\nab\r\n\r\ncd")
            << QByteArray("ab\r\n\r\ncd") << QString();
        QTest::newRow("oversized head in one read")
            << ok + "X-Pad: " + QByteArray(HttpResponseParser::maxHeadBytes, 'a') + "\r\n\r\naudio"
            << QByteArray() << u"The response head is too large"_s;
        QTest::newRow("too many fields") << manyFields + "\r\naudio" << QByteArray()
                                         << u"The response head has too many fields"_s;
        QTest::newRow("chunk data without its empty line")
            << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n"
            << QByteArray("abc") << u"A chunk's data is not followed by an empty line"_s;
        QTest::newRow("conflicting lengths")
            << ok + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nhello" << QByteArray()
            << u"The response's lengths disagree"_s;
        QTest::newRow("length list that disagrees")
            << ok + "Content-Length: 5, 3\r\n\r\nhello" << QByteArray()
            << u"The response's lengths disagree"_s;
        QTest::newRow("same length twice")
            << ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello" << QByteArray("hello")
            << QString();
        QTest::newRow("signed length") << ok + "Content-Length: +5\r\n\r\nhello" << QByteArray()
                                       << u"The response's length is not a number"_s;
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QByteArray()
                             << u"The server replied: 204 No Content"_s;
        QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << QByteArray()
                             << u"The server replied: 304 Not Modified"_s;
        QTest::newRow("redirect without a Location")
            << QByteArray("HTTP/1.1 302 Found\r\n\r\naudio") << QByteArray()
            << u"The server replied: 302 Found"_s;
    }

    void hostileAnswers()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        PushServer server(wire);
        StreamConnection connection;
        Reading reading;
        follow(connection, reading);
        connection.get(server.url(), {});
        QTRY_VERIFY(server.connected());
        server.end(); // after the answer: the close ends a body that runs until it
        QTRY_VERIFY(reading.finished);
        QCOMPARE(connection.errorString(), error);
        QCOMPARE(reading.body, body);
    }

    void errorStatusIsReportedWithItsHead()
    {
        PushServer server("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n");
        StreamConnection connection;
        Reading reading;
        follow(connection, reading);
        connection.get(server.url(), {});
        QTRY_VERIFY(reading.finished);
        QCOMPARE(reading.heads, 1); // the status is seen before the connection fails
        QCOMPARE(connection.statusCode(), 404);
        QCOMPARE(connection.errorString(), QStringLiteral("The server replied: 404 Not Found"));
    }

    void redirects()
    {
        PushServer target;
        // Location is an absolute URL with its own query, so after the hop the connection's url()
        // reports the target's query x=1.
        PushServer hop("HTTP/1.1 302 Found\r\nLocation: " + target.url().toEncoded() + "?x=1\r\n\r\n");
        StreamConnection connection;
        Reading reading;
        follow(connection, reading);
        connection.get(hop.url(), {{"User-Agent", "Tester/1"}});
        QTRY_COMPARE(reading.heads, 1); // only the final head is reported
        QCOMPARE(connection.url().query(), QStringLiteral("x=1"));
        // The headers given to get must be sent again on the redirected request.
        QVERIFY(target.request.contains("User-Agent: Tester/1"));
        target.push("data");
        QTRY_COMPARE(reading.body, QByteArray("data"));

        // Always to itself: given up after the limit.
        QTcpServer loop;
        QVERIFY(loop.listen(QHostAddress::LocalHost, 0));
        int loopConnections = 0;
        // Each accepted socket gets the same 301 to /again on this same server, so the chain never
        // reaches a final answer.
        connect(&loop, &QTcpServer::newConnection, this, [&loop, &loopConnections] {
            while (QTcpSocket *socket = loop.nextPendingConnection()) {
                ++loopConnections;
                socket->write("HTTP/1.1 301 Moved\r\nLocation: /again\r\n\r\n");
            }
        });
        StreamConnection looping;
        Reading loopReading;
        follow(looping, loopReading);
        looping.get(QUrl(QStringLiteral("http://127.0.0.1:%1/first").arg(loop.serverPort())), {});
        QTRY_VERIFY(loopReading.finished);
        QCOMPARE(looping.errorString(), QStringLiteral("Too many redirects"));
        // The first request plus maxRedirects follow-ups are made before giving up, and none of
        // their heads is reported.
        QCOMPARE(loopConnections, StreamConnection::maxRedirects + 1);
        QCOMPARE(loopReading.heads, 0);
    }

    void failuresAndAbort()
    {
        // Nothing listens on a port just given up.
        quint16 closedPort = 0;
        {
            // The probe is destroyed at the end of the block, freeing the port it was given.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        StreamConnection refused;
        Reading refusedReading;
        follow(refused, refusedReading);
        refused.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), {});
        QTRY_VERIFY(refusedReading.finished);
        QCOMPARE(refused.errorString(), QStringLiteral("Connection refused"));

        // https speaks TLS first: a plain server sees a handshake, and its answer fails it.
        PushServer plain;
        StreamConnection tls;
        Reading tlsReading;
        follow(tls, tlsReading);
        QUrl secure = plain.url();
        secure.setScheme(QStringLiteral("https"));
        tls.get(secure, {});
        QTRY_VERIFY(!plain.request.isEmpty());
        QCOMPARE(plain.request.at(0), '\x16'); // a TLS handshake record
        plain.end();
        QTRY_VERIFY(tlsReading.finished);
        QVERIFY(!tls.errorString().isEmpty());
        QCOMPARE(tlsReading.heads, 0);

        PushServer silent;
        // The server reads the request but sends no head, so the abort comes while the connection
        // is still waiting.
        silent.answerHead = false;
        StreamConnection aborted;
        Reading abortedReading;
        follow(aborted, abortedReading);
        aborted.get(silent.url(), {});
        // Both conditions are needed: connected alone could still be before the request bytes have
        // arrived.
        QTRY_VERIFY(silent.connections == 1 && !silent.request.isEmpty());
        aborted.abort();
        QVERIFY(abortedReading.finished); // at once, not later
        QCOMPARE(aborted.errorString(), QStringLiteral("Operation canceled"));
        // The abort also closes the socket, which the server sees as exactly one disconnection.
        QTRY_COMPARE(silent.disconnections, 1);
        aborted.abort(); // a second time does nothing
    }

    // The kernel holds small pieces back until a batch is in; the end still comes at once.
    void readsInBatches()
    {
        PushServer server;
        StreamConnection connection;
        Reading reading;
        int wakes = 0;
        follow(connection, reading);
        connect(&connection, &StreamConnection::readyRead, this, [&wakes] { ++wakes; });
        connection.get(server.url(), {});
        QTRY_COMPARE(reading.heads, 1);
        // The batch is set after the head has been seen. The first two pushes of 400 bytes total
        // 800, which is under 1000, so nothing is delivered in 300 ms. The third push brings 1200
        // bytes, which arrive in a single readyRead.
        connection.setReadBatchBytes(1000);
        server.push(QByteArray(400, 'a'));
        server.push(QByteArray(400, 'b'));
        QTest::qWait(300);
        QCOMPARE(reading.body.size(), 0);
        server.push(QByteArray(400, 'c'));
        QTRY_COMPARE(reading.body.size(), 1200);
        QCOMPARE(wakes, 1);
        server.push(QByteArray(10, 'd'));
        // The final 10 bytes are below the batch size and are still delivered when the server
        // closes.
        server.end();
        QTRY_VERIFY(reading.finished);
        QCOMPARE(reading.body.size(), 1210);
        QCOMPARE(connection.errorString(), QString());
    }
};

// Runs the tests with a core application, without a GUI.
QTEST_GUILESS_MAIN(TestStreamConnection)
#include "tst_stream_connection.moc"
