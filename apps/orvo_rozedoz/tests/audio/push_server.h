#pragma once

#include "audio/source_byte_stream.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace orvo::testing {

// A stream server on 127.0.0.1 whose bytes the test sends by hand, so a test decides exactly
// when each block arrives. Answers every connection with `head` once the request is in.
class PushServer : public QObject
{
public:
    explicit PushServer(QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")
        : _head(std::move(head))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                ++connections;
                _socket = socket;
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnections; });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    request += socket->readAll();
                    if (!_answered && request.contains("\r\n\r\n") && answerHead) {
                        _answered = true;
                        socket->write(_head);
                    }
                });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(_server.serverPort())); }
    bool connected() const { return _socket && _answered; }
    void push(const QByteArray &bytes)
    {
        if (_socket)
            _socket->write(bytes);
    }
    // Closing a body without a length is its normal end.
    void end()
    {
        if (_socket)
            _socket->disconnectFromHost();
    }

    bool answerHead = true; // false: accept and never answer
    int connections = 0;
    int disconnections = 0; // closed by either side
    QByteArray request;

private:
    QTcpServer _server;
    QByteArray _head;
    QPointer<QTcpSocket> _socket;
    bool _answered = false;
};

// Waits until the stream holds `size` bytes and takes them.
inline QByteArray takeBytes(SourceByteStream &stream, qint64 size)
{
    QByteArray got;
    QDeadlineTimer deadline(20000);
    while (got.size() < size && !deadline.hasExpired()) {
        got += stream.takeAvailable();
        if (got.size() < size)
            QTest::qWait(5);
    }
    return got;
}

} // namespace orvo::testing
