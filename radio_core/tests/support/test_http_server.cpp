#include "test_http_server.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace orvo::testing {
namespace {

// Our own throw-away test identity (EC P-256, CN and subjectAltName 127.0.0.1 and localhost,
// valid for a century), made with:
//   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 36500
//     -subj "/CN=127.0.0.1/O=ORVO Rozedoz tests" -addext
//     "subjectAltName=IP:127.0.0.1,DNS:localhost"
constexpr char certificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIB1DCCAXugAwIBAgIUNq8LmhTZpbqvBAPCKmQqvRfeElYwCgYIKoZIzj0EAwIw
MTESMBAGA1UEAwwJMTI3LjAuMC4xMRswGQYDVQQKDBJPUlZPIFJvemVkb3ogdGVz
dHMwIBcNMjYxMjE2MDc1NjE0WhgPMjEyNjExMjIwNzU2MTRaMDExEjAQBgNVBAMM
CTEyNy4wLjAuMTEbMBkGA1UECgwST1JWTyBSb3plZG96IHRlc3RzMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAEbya+oGxndLHDss3d97gWzv40Dl99q8MVxlTQjb8a
059/pbj/PF5U0CPXqP7dv0MHO/EIc5Nbu7O8tcgCaOHseaNvMG0wHQYDVR0OBBYE
FMRrEfKSKt0oz8K8TMTkVMv9sTwEMB8GA1UdIwQYMBaAFMRrEfKSKt0oz8K8TMTk
VMv9sTwEMA8GA1UdEwEB/wQFMAMBAf8wGgYDVR0RBBMwEYcEfwAAAYIJbG9jYWxo
b3N0MAoGCCqGSM49BAMCA0cAMEQCIE0zJtD/SkPpvIZSR98Zkayg+mRanJD0A2mr
RQ9F/fbCAiBlCZ2f3GP6aCZ98m1/y+0JVi8NHyZSXu6UO3k8xmvFcQ==
-----END CERTIFICATE-----
)";
constexpr char privateKeyPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgocuuQu1k/UPw7yuI
2SCSD8P8+A+Ak77nD4RhgI5yoH+hRANCAARvJr6gbGd0scOyzd33uBbO/jQOX32r
wxXGVNCNvxrTn3+luP88XlTQI9eo/t2/Qwc78Qhzk1u7s7y1yAJo4ex5
-----END PRIVATE KEY-----
)";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

QByteArray TestHttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool TestHttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TestHttpResponse TestHttpResponse::json(const QByteArray &body, int status)
{
    return text(body, "application/json", status);
}

TestHttpResponse TestHttpResponse::text(const QByteArray &body, const QByteArray &contentType,
                                        int status)
{
    TestHttpResponse response;
    response.status = status;
    response.body = body;
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    return response;
}

TestHttpResponse TestHttpResponse::statusOnly(int status)
{
    TestHttpResponse response;
    response.status = status;
    return response;
}

TestHttpResponse TestHttpResponse::redirect(const QByteArray &location, int status)
{
    TestHttpResponse response;
    response.status = status;
    response.headers.append({"Location", location});
    return response;
}

TestHttpResponse &TestHttpResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

TestHttpResponse &TestHttpResponse::withDelay(std::chrono::milliseconds delay)
{
    delayBeforeHeaders = delay;
    return *this;
}

TestHttpResponse &TestHttpResponse::withStall(qsizetype afterBytes,
                                              std::chrono::milliseconds duration)
{
    stallAfterBytes = afterBytes;
    stallFor = duration;
    return *this;
}

TestHttpResponse &TestHttpResponse::withDrop(qsizetype afterBytes)
{
    dropAfterBytes = afterBytes;
    return *this;
}

TestHttpResponse &TestHttpResponse::withChunks(qsizetype bytes, std::chrono::milliseconds interval)
{
    chunkBytes = bytes;
    chunkInterval = interval;
    return *this;
}

// One accepted connection: reads requests one after another and plays their scripted answers.
class TestHttpServer::Connection : public QObject
{
public:
    Connection(TestHttpServer *server, QTcpSocket *socket, int id)
        : QObject(server), _server(server), _socket(socket), _id(id)
    {
        _socket->setParent(this);
        _timer.setSingleShot(true);
        connect(_socket, &QTcpSocket::readyRead, this, &Connection::_parse);
        connect(_socket, &QTcpSocket::disconnected, this, &Connection::_closed);
        _parse();
    }

    ~Connection() override
    {
        _socket->disconnect(this);
        _socket->abort();
    }

private:
    void _closed()
    {
        if (_gone)
            return;
        _gone = true;
        _timer.stop();
        ++_server->_connectionsClosed;
        emit _server->connectionClosed();
        deleteLater();
    }

    void _parse()
    {
        _input += _socket->readAll();
        if (_busy || _gone)
            return;
        const qsizetype headerEnd = _input.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = _input.left(headerEnd).split('\n');
        TestHttpRequest request;
        request.connectionId = _id;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const QByteArray version = requestLine.value(2);
        const qsizetype question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype bodyLength = request.header("Content-Length").toLongLong();
        if (_input.size() < headerEnd + 4 + bodyLength)
            return;
        request.body = _input.mid(headerEnd + 4, bodyLength);
        _input.remove(0, headerEnd + 4 + bodyLength);
        _closeAfter = version == "HTTP/1.0" || request.header("Connection").toLower() == "close";

        _busy = true;
        _server->_requests.append(request);
        _response = _server->_responseFor(request);
        emit _server->requestReceived(request.path);
        if (_gone)
            return;
        _runAfter(_response.delayBeforeHeaders, [this] { _writeHead(); });
    }

    void _runAfter(std::chrono::milliseconds delay, std::function<void()> step)
    {
        if (delay <= std::chrono::milliseconds::zero()) {
            step();
            return;
        }
        _timer.disconnect();
        connect(&_timer, &QTimer::timeout, this, std::move(step));
        _timer.start(delay);
    }

    void _writeHead()
    {
        if (_response.dropBeforeHeaders) {
            _socket->abort();
            _closed();
            return;
        }
        const bool noBody = statusHasNoBody(_response.status);
        const bool generated = bool(_response.bodyGenerator);
        if (!_response.sendContentLength || generated)
            _closeAfter = true;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(_response.status) + ' ' +
            (_response.reason.isEmpty() ? reasonPhrase(_response.status) : _response.reason) +
            "\r\n";
        for (const auto &[name, value] : std::as_const(_response.headers))
            head += name + ": " + value + "\r\n";
        if (_response.sendContentLength && !generated && !noBody)
            head += "Content-Length: " + QByteArray::number(_response.body.size()) + "\r\n";
        if (_closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        _socket->write(head);
        _sent = 0;
        _stalled = false;
        if (noBody) {
            _finish();
            return;
        }
        _writeBody();
    }

    void _writeBody()
    {
        if (_gone)
            return;
        if (_response.bodyGenerator) {
            const QByteArray piece = _response.bodyGenerator(_sent);
            if (piece.isEmpty()) {
                _finish();
                return;
            }
            _socket->write(piece);
            _sent += piece.size();
            _runAfter(_response.chunkInterval, [this] { _writeBody(); });
            return;
        }
        const qsizetype total = _response.body.size();
        qsizetype end = total;
        if (_response.chunkBytes > 0)
            end = qMin(end, _sent + _response.chunkBytes);
        if (!_stalled && _response.stallAfterBytes >= _sent)
            end = qMin(end, _response.stallAfterBytes);
        if (_response.dropAfterBytes >= _sent)
            end = qMin(end, _response.dropAfterBytes);
        _socket->write(_response.body.constData() + _sent, end - _sent);
        _sent = end;

        if (_sent == _response.dropAfterBytes) {
            _socket->disconnectFromHost();
            return;
        }
        if (!_stalled && _sent == _response.stallAfterBytes) {
            _stalled = true;
            if (_response.stallFor < std::chrono::milliseconds::zero())
                return; // until the server goes away
            _runAfter(_response.stallFor, [this] { _writeBody(); });
            return;
        }
        if (_sent == total) {
            _finish();
            return;
        }
        _runAfter(_response.chunkInterval, [this] { _writeBody(); });
    }

    void _finish()
    {
        if (_closeAfter) {
            _socket->disconnectFromHost();
            return;
        }
        _busy = false;
        if (!_input.isEmpty())
            QTimer::singleShot(0, this, &Connection::_parse);
    }

    TestHttpServer *_server;
    QTcpSocket *_socket;
    int _id;
    QByteArray _input;
    bool _busy = false;
    bool _gone = false;
    bool _closeAfter = false;
    bool _stalled = false;
    TestHttpResponse _response;
    qint64 _sent = 0;
    QTimer _timer;
};

TestHttpServer::TestHttpServer(Transport transport, QObject *parent)
    : QObject(parent), _transport(transport)
{
    if (transport == Transport::tls) {
        auto *tlsServer = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate());
        configuration.setPrivateKey(privateKey());
        configuration.setPeerVerifyMode(
            QSslSocket::VerifyNone); // clients are not asked for certificates
        tlsServer->setSslConfiguration(configuration);
        _server = tlsServer;
    } else {
        _server = new QTcpServer(this);
    }
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::_accept);
    _server->listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer()
{
    _server->close();
    // Connections close their sockets as they go. (Connection has no meta-object of its own, so
    // findChildren<Connection *> would match every child.)
    const QObjectList children = this->children();
    for (QObject *child : children)
        delete dynamic_cast<Connection *>(child);
}

bool TestHttpServer::isListening() const
{
    return _server->isListening();
}

quint16 TestHttpServer::port() const
{
    return _server->serverPort();
}

QString TestHttpServer::origin() const
{
    return (_transport == Transport::tls ? QStringLiteral("https://127.0.0.1:")
                                         : QStringLiteral("http://127.0.0.1:")) +
           QString::number(port());
}

QUrl TestHttpServer::url(const QByteArray &pathAndQuery) const
{
    return QUrl::fromEncoded(origin().toUtf8() + pathAndQuery, QUrl::StrictMode);
}

void TestHttpServer::respond(const QByteArray &path, TestHttpResponse response)
{
    _handlers.insert(path, [response](const TestHttpRequest &) { return response; });
}

void TestHttpServer::handle(const QByteArray &path, Handler handler)
{
    _handlers.insert(path, std::move(handler));
}

void TestHttpServer::enqueue(const QByteArray &path, TestHttpResponse response)
{
    _queued[path].append(std::move(response));
}

QList<TestHttpRequest> TestHttpServer::requestsTo(const QByteArray &path) const
{
    QList<TestHttpRequest> matching;
    for (const TestHttpRequest &request : _requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

QSslCertificate TestHttpServer::certificate()
{
    return QSslCertificate(QByteArray(certificatePem), QSsl::Pem);
}

QSslKey TestHttpServer::privateKey()
{
    return QSslKey(QByteArray(privateKeyPem), QSsl::Ec, QSsl::Pem);
}

void TestHttpServer::_accept()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connectionsOpened;
        new Connection(this, socket, _connectionsOpened);
    }
}

TestHttpResponse TestHttpServer::_responseFor(const TestHttpRequest &request)
{
    auto queued = _queued.find(request.path);
    if (queued != _queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    const auto handler = _handlers.constFind(request.path);
    if (handler != _handlers.cend())
        return (*handler)(request);
    return TestHttpResponse::text("no script for this path", "text/plain", 404);
}

} // namespace orvo::testing
