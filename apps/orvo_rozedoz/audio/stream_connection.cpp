#include "audio/stream_connection.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>

namespace orvo {
namespace {
bool isRedirect(int status)
{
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
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https") {
        // Reported from the event loop, as a failed connection would be.
        QMetaObject::invokeMethod(this, [this, scheme] { _finish(QStringLiteral("Protocol \"%1\" is unknown").arg(scheme)); },
                                  Qt::QueuedConnection);
        return;
    }
    QAbstractSocket *socket = nullptr;
    if (scheme == u"https") {
        auto *tls = new QSslSocket(this);
        connect(tls, &QSslSocket::encrypted, this, &StreamConnection::_onConnected);
        tls->setPeerVerifyName(url.host());
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &StreamConnection::_onConnected);
    }
    _socket = socket;
    connect(socket, &QIODevice::readyRead, this, &StreamConnection::_onReadable);
    connect(socket, &QAbstractSocket::disconnected, this, &StreamConnection::_onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != _socket)
            return;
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
    request += "Connection: close\r\n\r\n";
    _socket->write(request);
}

void StreamConnection::setReadBatchBytes(int bytes)
{
    _batchBytes = std::max(1, bytes);
    if (_headDone)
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

QByteArray StreamConnection::rawHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : _responseHeaders) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void StreamConnection::abort()
{
    _finish(QStringLiteral("Operation canceled"));
}

void StreamConnection::_onReadable()
{
    if (_finished || !_socket)
        return;
    QByteArray bytes = _socket->readAll();
    QPointer<StreamConnection> alive(this);
    if (!_headDone) {
        _headBuffer += bytes;
        if (!_takeHead() || !alive || _finished)
            return;
        bytes = std::exchange(_headBuffer, {});
    }
    _takeBody(std::move(bytes));
}

// True once the head is in and its body may be read; false while more is needed, or when the
// connection moved on (a redirect) or ended.
bool StreamConnection::_takeHead()
{
    qsizetype end = _headBuffer.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (end < 0) {
        end = _headBuffer.indexOf("\n\n"); // a bare-LF server
        skip = 2;
    }
    if (end < 0) {
        if (_headBuffer.size() > maxHeadBytes)
            _finish(QStringLiteral("The response head is too large"));
        return false;
    }
    const QList<QByteArray> lines = _headBuffer.left(end).split('\n');
    _headBuffer.remove(0, end + skip);
    // "HTTP/1.1 200 OK", or the old "ICY 200 OK" of SHOUTcast servers.
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    bool ok = false;
    _status = status.size() >= 2 ? status.at(1).toInt(&ok) : 0;
    if (!ok || !(status.first().startsWith("HTTP/") || status.first() == "ICY")) {
        _finish(QStringLiteral("The server's answer is not HTTP"));
        return false;
    }
    _reason = lines.first().trimmed().split(' ').mid(2).join(' ');
    _responseHeaders.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            _responseHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray location = rawHeader("Location");
    if (isRedirect(_status) && !location.isEmpty()) {
        const QUrl next = _url.resolved(QUrl::fromEncoded(location));
        if (++_redirects > maxRedirects) {
            _finish(QStringLiteral("Too many redirects"));
        } else if (_url.scheme() == u"https" && next.scheme() != u"https") {
            _finish(QStringLiteral("Insecure redirect"));
        } else {
            _dropSocket();
            _headBuffer.clear();
            _open(next);
        }
        return false;
    }

    _headDone = true;
    if (rawHeader("Transfer-Encoding").toLower().contains("chunked")) {
        _framing = Framing::chunked;
    } else if (const QByteArray length = rawHeader("Content-Length"); !length.isEmpty()) {
        _framing = Framing::length;
        _remaining = length.toLongLong(&ok);
        if (!ok || _remaining < 0) {
            _finish(QStringLiteral("The response's length is not a number"));
            return false;
        }
    }
    _applyBatch();
    QPointer<StreamConnection> alive(this);
    emit headReceived();
    if (!alive || _finished)
        return false;
    if (_status >= 400) {
        _finish(QStringLiteral("The server replied: %1 %2").arg(_status).arg(QString::fromLatin1(_reason)));
        return false;
    }
    if (_framing == Framing::length && _remaining == 0) {
        _finish();
        return false;
    }
    return true;
}

void StreamConnection::_takeBody(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    bool ended = false;
    switch (_framing) {
    case Framing::untilClose:
        _body += bytes;
        break;
    case Framing::length:
        if (bytes.size() >= _remaining) {
            bytes.truncate(_remaining);
            ended = true;
        }
        _remaining -= bytes.size();
        _body += bytes;
        break;
    case Framing::chunked:
        ended = _takeChunked(bytes); // the body ends only after the bytes before the end are read
        break;
    }
    QPointer<StreamConnection> alive(this);
    if (!_body.isEmpty())
        emit readyRead();
    if (alive && ended)
        _finish();
}

// Decodes chunked framing into `_body`. True at the last chunk or a framing error (`_error` set).
bool StreamConnection::_takeChunked(const QByteArray &bytes)
{
    bool ended = false;
    qsizetype at = 0;
    while (at < bytes.size() && !ended) {
        switch (_chunkState) {
        case ChunkState::size:
        case ChunkState::dataEnd: {
            const qsizetype newline = bytes.indexOf('\n', at);
            const qsizetype stop = newline < 0 ? bytes.size() : newline;
            _chunkLine += bytes.mid(at, stop - at);
            at = newline < 0 ? bytes.size() : newline + 1;
            if (newline < 0) {
                if (_chunkLine.size() > 1024) {
                    _error = QStringLiteral("A chunk's size line is too long");
                    ended = true;
                }
                break;
            }
            const QByteArray line = std::exchange(_chunkLine, {}).trimmed();
            if (_chunkState == ChunkState::dataEnd) {
                _chunkState = ChunkState::size;
                break;
            }
            bool ok = false;
            _remaining = line.split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || _remaining < 0) {
                _error = QStringLiteral("A chunk's size is not a number");
                ended = true;
            } else if (_remaining == 0) {
                ended = true; // trailers are not read: the connection closes
            } else {
                _chunkState = ChunkState::data;
            }
            break;
        }
        case ChunkState::data: {
            const qsizetype take = qsizetype(std::min<qint64>(_remaining, bytes.size() - at));
            _body += bytes.mid(at, take);
            at += take;
            _remaining -= take;
            if (_remaining == 0)
                _chunkState = ChunkState::dataEnd;
            break;
        }
        }
    }
    return ended;
}

void StreamConnection::_onClosed()
{
    if (_finished || !_socket)
        return;
    // What arrived with the close is still read.
    if (_socket->bytesAvailable() > 0) {
        QPointer<StreamConnection> alive(this);
        _onReadable();
        if (!alive || _finished)
            return;
    }
    if (!_headDone)
        _finish(QStringLiteral("Connection closed"));
    else if (_framing == Framing::untilClose)
        _finish();
    else
        _finish(QStringLiteral("The connection closed before the whole body arrived"));
}

void StreamConnection::_finish(const QString &error)
{
    if (_finished)
        return;
    _finished = true;
    if (_error.isEmpty())
        _error = error;
    _dropSocket();
    emit finished();
}

} // namespace orvo
