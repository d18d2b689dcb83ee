#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>

namespace orvo {

// The answer to one HTTP/1.1 GET, parsed from the bytes as they come off the wire: interim (1xx)
// heads are skipped, then the final head is read, then the body is decoded from its framing (a
// length, chunks, or the close). No sockets and no event loop: bytes in, state out, the same
// however the bytes are split.
class HttpResponseParser
{
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    // All heads of one answer together, interim ones included.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr int maxHeaderFields = 100;
    static constexpr qsizetype maxChunkLineBytes = 1024;

    enum class State { head, body, ended, failed };

    // Parses `bytes` after the ones fed before. Parsing stops right after the final head, with
    // what follows it held back, so that the caller can look at the head before any body is
    // decoded; the next call, with more bytes or none, goes on from there.
    State feed(QByteArrayView bytes);
    // The connection closed: the normal end of a body that runs until the close, a failure of
    // anything else.
    State close();

    State state() const { return _state; }
    // The final head is in (the state may since have moved on to the end or a failure).
    bool hasHead() const { return _hasHead; }
    int status() const { return _status; }
    const QByteArray &reason() const { return _reason; }
    const Headers &headers() const { return _headers; }
    // The first value of the field `name`, in any case; empty when there is none.
    QByteArray header(const QByteArrayView name) const;
    // The body bytes decoded since the last call.
    QByteArray takeBody() { return std::exchange(_body, {}); }
    bool hasBody() const { return !_body.isEmpty(); }
    // Why the answer failed; empty while it has not.
    const QString &error() const { return _error; }

private:
    enum class Framing { untilClose, length, chunked };
    enum class ChunkState { size, data, dataEnd };

    void _parseHead();
    bool _takeHeadLine(QByteArrayView line);
    void _endHead();
    void _decodeBody();
    void _decodeChunked();
    void _takeChunkLine(QByteArrayView line);
    void _fail(const QString &error);

    State _state = State::head;
    QByteArray _input; // bytes fed and not yet parsed
    qsizetype _at = 0; // parsed up to here in `_input`

    bool _hasHead = false;
    bool _statusRead = false; // of the head being read
    qsizetype _headBytes = 0;
    int _status = 0;
    QByteArray _reason;
    Headers _headers;

    Framing _framing = Framing::untilClose;
    qint64 _remaining = 0; // of a body with a length, or of the current chunk
    ChunkState _chunkState = ChunkState::size;
    QByteArray _chunkLine;
    QByteArray _body;
    QString _error;
};

} // namespace orvo
