#pragma once

#include "audio/http_response_parser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class QAbstractSocket;

namespace orvo {

// One GET of a live audio stream on a socket of its own (TCP, or TLS with the usual certificate
// checks for https), read on the thread that owns it. The shared HTTP client passes every few
// kilobytes across a thread of its own, which for a stream arriving twenty times a second all day
// costs more than the rest of the program at rest; here the socket is read where the bytes are
// used, and with a low-water mark the kernel wakes the reader once per batch of audio.
// Speaks HTTP/1.1 with "Connection: close" (the answer is parsed by HttpResponseParser): a body
// ends at its length, at its last chunk or at the close. Redirects are followed, never from https
// to plain http. Any status but 2xx ends the connection as failed once its head is in: an error
// page, an empty answer or a redirect to nowhere is no audio.
class StreamConnection : public QObject
{
    Q_OBJECT
public:
    using Headers = HttpResponseParser::Headers;
    static constexpr int maxRedirects = 5;
    // Bytes the socket takes from the kernel ahead of the reader; while reading is held, the
    // rest stays in the kernel, and TCP slows the sender.
    static constexpr qint64 readBufferBytes = 64 * 1024;

    explicit StreamConnection(QObject *parent = nullptr);
    ~StreamConnection() override;

    // Host, Connection and the request line are added; `headers` come after them.
    void get(const QUrl &url, const Headers &headers);
    // From now on the reader is woken only once this many bytes wait (the end and errors still
    // wake it at once); 1 wakes it for every byte.
    void setReadBatchBytes(int bytes);
    // Held: the socket is not read (the end of the body waits too) until reading is resumed.
    void setReadingHeld(bool held);
    bool isReadingHeld() const { return _held; }

    QUrl url() const { return _url; } // after redirects
    int statusCode() const { return _parser.status(); }
    // The head's value for `name`, in any case; empty when there is none.
    QByteArray rawHeader(const QByteArray &name) const { return _parser.header(name); }
    QByteArray readAll() { return _parser.takeBody(); }
    bool isFinished() const { return _finished; }
    // Empty while nothing has failed.
    const QString &errorString() const { return _error; }
    // Ends the connection as failed ("Operation canceled"); `finished` comes before this returns.
    void abort();

signals:
    // The final response head (after redirects) is in.
    void headReceived();
    void readyRead();
    // Ended: normally, or with `errorString` set. Emitted once.
    void finished();

private:
    void _open(const QUrl &url);
    void _dropSocket();
    void _onConnected();
    void _onReadable();
    void _onClosed();
    bool _onHead();
    void _afterParse(HttpResponseParser::State state);
    void _applyBatch();
    void _finish(const QString &error = {});

    QUrl _url;
    Headers _headers;
    QPointer<QAbstractSocket> _socket;
    int _redirects = 0;
    int _batchBytes = 1;
    bool _held = false;
    bool _closedWhileHeld = false;
    bool _finished = false;
    QString _error;
    HttpResponseParser _parser;
};

} // namespace orvo
