/*
 * A small HTTP/1.1 GET client over a plain or TLS socket that feeds arriving bytes to
 * `HttpResponseParser` and follows redirects itself. `_open` makes the socket, and once it is
 * connected (or encrypted) `_onConnected` writes the request. `_onReadable` parses what arrives,
 * calls `_onHead` once per answer, and then `_afterParse` emits `readyRead` for body bytes and
 * finishes on end or failure. Every way out goes through `_finish`, which emits `finished` once.
 * Signals are emitted under a `QPointer` guard because a slot may delete this object.
 */
#include "audio/stream_connection.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>

namespace orvo {
namespace {
bool isRedirect(int status)
{
    // Only these codes, and only with a Location header, are followed; any other non-2xx status
    // fails in `_onHead`.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int defaultPort(const QUrl &url)
{
    return url.scheme() == u"https" ? 443 : 80;
}
} // namespace

StreamConnection::StreamConnection(QObject *parent) : QObject(parent) {}

StreamConnection::~StreamConnection()
{
    _dropSocket();
}

void StreamConnection::get(const QUrl &url, const Headers &headers)
{
    _headers = headers;
    _open(url);
}

void StreamConnection::_open(const QUrl &url)
{
    _url = url;
    // Each hop gets a fresh parser and close flag, so a redirect's answer never mixes with the
    // next one.
    _parser = HttpResponseParser();
    _closedWhileHeld = false;
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https") {
        // Reported from the event loop, as a failed connection would be.
        QMetaObject::invokeMethod(this, [this, scheme] { _finish(QStringLiteral("Protocol \"%1\" is unknown").arg(scheme)); },
                                  Qt::QueuedConnection);
        return;
    }
    QAbstractSocket *socket = nullptr;
    if (scheme == u"https") {
        // For https the request waits for `encrypted`, not `connected`, so it goes out only after
        // the TLS handshake.
        auto *tls = new QSslSocket(this);
        connect(tls, &QSslSocket::encrypted, this, &StreamConnection::_onConnected);
        tls->setPeerVerifyName(url.host());
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &StreamConnection::_onConnected);
    }
    _socket = socket;
    // A bounded read buffer: while reading is held, the socket stops taking more than
    // `readBufferBytes` from the network.
    socket->setReadBufferSize(readBufferBytes);
    connect(socket, &QIODevice::readyRead, this, &StreamConnection::_onReadable);
    connect(socket, &QAbstractSocket::disconnected, this, &StreamConnection::_onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != _socket)
            return;
        // A remote close can be the normal end of a close-delimited body, so the parser decides
        // through `_onClosed`.
        if (error == QAbstractSocket::RemoteHostClosedError)
            _onClosed();
        else
            _finish(socket->errorString());
    });
    const auto port = quint16(url.port(defaultPort(url)));
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        tls->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

void StreamConnection::_dropSocket()
{
    if (!_socket)
        return;
    QAbstractSocket *socket = _socket;
    _socket = nullptr;
    // The socket is disconnected before `abort`, so the signals that `abort` raises cannot reach
    // `_onClosed` or `_finish`; it is deleted later because this may run inside one of its own
    // signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void StreamConnection::_onConnected()
{
    const int port = _url.port(-1);
    QByteArray host = _url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']'; // an IPv6 literal
    if (port != -1 && port != defaultPort(_url))
        host += ':' + QByteArray::number(port);
    QByteArray path = _url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (_url.hasQuery())
        path += '?' + _url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : std::as_const(_headers))
        request += name + ": " + value + "\r\n";
    // Connection: close lets the server end the body by closing, which `_onClosed` hands to the
    // parser.
    request += "Connection: close\r\n\r\n";
    _socket->write(request);
}

void StreamConnection::setReadBatchBytes(int bytes)
{
    _batchBytes = std::max(1, bytes);
    // Before the head arrives, the batch is applied later by `_onHead`.
    if (_parser.hasHead())
        _applyBatch();
}

void StreamConnection::_applyBatch()
{
    if (!_socket)
        return;
    const qintptr fd = _socket->socketDescriptor();
    if (fd < 0)
        return;
    const int lowWater = _batchBytes;
    // Best effort: without it the reader is only woken more often.
    ::setsockopt(int(fd), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
}

void StreamConnection::setReadingHeld(bool held)
{
    if (_held == held)
        return;
    _held = held;
    // Holding only sets the flag; `_onReadable` then leaves the bytes in the socket.
    if (held)
        return;
    // From the event loop: what waits in the socket (and a close behind it) is read as if it
    // had just arrived, not inside the caller's own work.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // By the time this queued call runs, reading may be held again, the connection
            // finished, or the socket dropped.
            if (_held || _finished || !_socket)
                return;
            QPointer<StreamConnection> alive(this);
            _onReadable();
            // A close that came while reading was held is replayed only after the held bytes were
            // read.
            if (alive && !_finished && std::exchange(_closedWhileHeld, false))
                _onClosed();
        },
        Qt::QueuedConnection);
}

void StreamConnection::abort()
{
    _finish(QStringLiteral("Operation canceled"));
}

void StreamConnection::_onReadable()
{
    if (_finished || !_socket || _held)
        return;
    const bool hadHead = _parser.hasHead();
    HttpResponseParser::State state = _parser.feed(_socket->readAll());
    // The head was first completed in this batch, so `_onHead` runs once per answer, and not for a
    // failed parse.
    if (!hadHead && _parser.hasHead() && state != HttpResponseParser::State::failed) {
        QPointer<StreamConnection> alive(this);
        if (!_onHead() || !alive || _finished)
            return;
        state = _parser.feed({}); // the body that came with the head
    }
    _afterParse(state);
}

// True when the answer's body may be read; false when the connection moved on (a redirect) or
// ended.
bool StreamConnection::_onHead()
{
    const int status = _parser.status();
    const QByteArray location = _parser.header("Location");
    if (isRedirect(status) && !location.isEmpty()) {
        // A relative Location resolves against the current URL; the (maxRedirects + 1)th redirect
        // fails.
        const QUrl next = _url.resolved(QUrl::fromEncoded(location));
        if (++_redirects > maxRedirects) {
            _finish(QStringLiteral("Too many redirects"));
        } else if (_url.scheme() == u"https" && next.scheme() != u"https") {
            _finish(QStringLiteral("Insecure redirect"));
        } else {
            _dropSocket();
            _open(next);
        }
        return false;
    }
    _applyBatch();
    QPointer<StreamConnection> alive(this);
    // `headReceived` fires before the status check, so listeners also see error answers' heads.
    emit headReceived();
    if (!alive || _finished)
        return false;
    // 204 and 205 say there is no content: no audio either.
    if (status < 200 || status >= 300 || status == 204 || status == 205) {
        _finish(QStringLiteral("The server replied: %1 %2")
                    .arg(status)
                    .arg(QString::fromLatin1(_parser.reason())));
        return false;
    }
    return true;
}

void StreamConnection::_afterParse(HttpResponseParser::State state)
{
    QPointer<StreamConnection> alive(this);
    // `readyRead` comes before `_finish`, so the listener takes the last bytes before `finished`.
    if (_parser.hasBody())
        emit readyRead();
    if (!alive || _finished)
        return;
    if (state == HttpResponseParser::State::ended)
        _finish(); // the body ends only after the bytes before the end are read
    else if (state == HttpResponseParser::State::failed)
        _finish(_parser.error());
}

void StreamConnection::_onClosed()
{
    if (_finished || !_socket)
        return;
    if (_held) {
        _closedWhileHeld = true; // the bytes before the close are still to be read
        return;
    }
    // What arrived with the close is still read.
    if (_socket->bytesAvailable() > 0) {
        QPointer<StreamConnection> alive(this);
        _onReadable();
        if (!alive || _finished)
            return;
    }
    // The parser's state at close decides between a clean end and a failure.
    _afterParse(_parser.close());
}

void StreamConnection::_finish(const QString &error)
{
    if (_finished)
        return;
    // Set before the socket is dropped, so calls made again from within emitted signals return at
    // once.
    _finished = true;
    if (_error.isEmpty())
        _error = error;
    _dropSocket();
    emit finished();
}

} // namespace orvo
