#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests (plain or TLS).
//
//   orvo::testing::TestHttpServer server;                       // listens on a free port
//   server.respond("/player/getRds", TestHttpResponse::json(R"({"title":"Song"})"));
//   server.respond("/slow", TestHttpResponse::json("{}").withDelay(6000ms));
//   QUrl url = server.url("/player/getRds?x=1");                // http://127.0.0.1:<port>/...
//   ... run the client ...
//   server.requests();                                          // what arrived, headers included
//
// Responses are chosen by the path of the request target (the part before "?", as sent, not
// decoded): first from the queue given with enqueue(), then the standing answer of respond()
// or handle(), otherwise 404. The body can be paced (chunks with pauses, a stall after some
// bytes, an endless generator for streams) or cut off by dropping the connection. Keep-alive is
// honoured. Everything runs on the thread's event loop; destroying the server closes every
// connection and stops every pending timer.
//
// TestHttpServer(Transport::tls) serves HTTPS with a self-signed certificate for 127.0.0.1 and
// "localhost" (certificate()): ordinary clients refuse it; a client that adds it to its CA
// certificates accepts it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

class QTcpServer;

namespace orvo::testing {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct TestHttpRequest
{
    int connectionId = 0; // requests on one kept-alive connection share it
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // target before "?"
    QByteArray query;  // target after "?", empty when none
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive), empty when none.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct TestHttpResponse
{
    int status = 200;
    QByteArray reason; // empty: a standard phrase
    HeaderList headers;
    QByteArray body;
    // false: no Content-Length; the body ends when the server closes the connection.
    bool sendContentLength = true;

    std::chrono::milliseconds delayBeforeHeaders{0};
    bool dropBeforeHeaders = false; // close the connection without answering

    qsizetype chunkBytes = 0;                   // > 0: write the body in pieces of this size...
    std::chrono::milliseconds chunkInterval{0}; // ...with this pause between pieces
    qsizetype stallAfterBytes = -1;             // >= 0: pause after this many body bytes...
    std::chrono::milliseconds stallFor{
        -1};                       // ...for this long; negative: until the server goes away
    qsizetype dropAfterBytes = -1; // >= 0: close the connection after this many body bytes

    // Set: an endless (or long) body instead of `body`, written without Content-Length. Called with
    // the number of bytes sent so far for every piece; an empty piece ends the body and closes.
    std::function<QByteArray(qint64 sentSoFar)> bodyGenerator;

    static TestHttpResponse json(const QByteArray &body, int status = 200);
    static TestHttpResponse text(const QByteArray &body, const QByteArray &contentType,
                                 int status = 200);
    static TestHttpResponse statusOnly(int status); // no body
    static TestHttpResponse redirect(const QByteArray &location, int status = 302);

    TestHttpResponse &withHeader(const QByteArray &name, const QByteArray &value);
    TestHttpResponse &withDelay(std::chrono::milliseconds delay);
    TestHttpResponse &withStall(qsizetype afterBytes, std::chrono::milliseconds duration);
    TestHttpResponse &withDrop(qsizetype afterBytes);
    TestHttpResponse &withChunks(qsizetype bytes, std::chrono::milliseconds interval);
};

class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Transport
    {
        plain,
        tls
    };
    using Handler = std::function<TestHttpResponse(const TestHttpRequest &)>;

    explicit TestHttpServer(Transport transport = Transport::plain, QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", no trailing slash.
    QString origin() const;
    // origin() + pathAndQuery (which starts with "/"), taken as already encoded.
    QUrl url(const QByteArray &pathAndQuery) const;

    void respond(const QByteArray &path, TestHttpResponse response);
    void handle(const QByteArray &path, Handler handler);
    // One-off answers for the path, used in order before the standing one.
    void enqueue(const QByteArray &path, TestHttpResponse response);

    const QList<TestHttpRequest> &requests() const { return _requests; }
    QList<TestHttpRequest> requestsTo(const QByteArray &path) const;
    void clearRequests() { _requests.clear(); }

    int connectionsOpened() const { return _connectionsOpened; }
    int connectionsClosed() const { return _connectionsClosed; }

    static QSslCertificate certificate();
    static QSslKey privateKey();

signals:
    void requestReceived(const QByteArray &path);
    void connectionClosed();

private:
    class Connection;
    friend class Connection;

    void _accept();
    TestHttpResponse _responseFor(const TestHttpRequest &request);

    Transport _transport;
    QTcpServer *_server = nullptr;
    QHash<QByteArray, Handler> _handlers;
    QHash<QByteArray, QList<TestHttpResponse>> _queued;
    QList<TestHttpRequest> _requests;
    int _connectionsOpened = 0;
    int _connectionsClosed = 0;
};

} // namespace orvo::testing
