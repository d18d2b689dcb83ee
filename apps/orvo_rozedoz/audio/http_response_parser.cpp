/*
 * An HTTP/1.x response parser that takes its bytes in pieces: it reads the status line and fields
 * up to the final head, then decodes the body by a length, by chunked coding, or until the
 * connection closes. The state goes from head to body to ended, or to failed from either of the
 * first two, and once it is ended or failed, later input is ignored. feed() appends to a buffer,
 * parses from _at, then drops what it consumed so that _at starts again at zero; close() settles a
 * body that the close ends. Limits on head size, field count and chunk-line length bound the
 * memory used.
 */
#include "audio/http_response_parser.h"

#include <algorithm>
#include <optional>

namespace orvo {
namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// Digits only, few enough for a 64-bit count.
std::optional<qint64> parseLength(QByteArrayView text)
{
    text = trimmedBlanks(text);
    // At most 18 digits keep the value below 10^18, under the qint64 maximum, so the loop cannot
    // overflow; signs and inner blanks are rejected, and " 1234 " gives 1234.
    if (text.isEmpty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    qint64 value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

std::optional<qint64> parseChunkSize(QByteArrayView text)
{
    text = trimmedBlanks(text);
    // Fifteen hex digits give at most 16^15-1, about 1.15e18, which is within qint64; "1A" gives
    // 1*16+10 = 26.
    if (text.isEmpty() || text.size() > 15 || !std::all_of(text.begin(), text.end(), isHexDigit))
        return std::nullopt;
    qint64 value = 0;
    for (char c : text)
        value = value * 16 + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    return value;
}
} // namespace

QByteArray HttpResponseParser::header(const QByteArrayView name) const
{
    // The first matching field wins, compared without regard to case; repeated fields are not
    // joined, and an absent one gives an empty array.
    for (const auto &[key, value] : _headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResponseParser::State HttpResponseParser::feed(QByteArrayView bytes)
{
    if (_state == State::ended || _state == State::failed)
        return _state;
    // New bytes join whatever the last call left unread, such as a partial line.
    _input.append(bytes.data(), bytes.size());
    if (_state == State::head)
        _parseHead(); // stops at the end of the final head
    else
        _decodeBody();
    // Once the answer has ended, any bytes after it are thrown away; otherwise the consumed prefix
    // is removed, so _at can start at zero in the kept tail.
    if (_state == State::ended || _state == State::failed)
        _input.clear();
    else
        _input.remove(0, _at);
    _at = 0;
    return _state;
}

HttpResponseParser::State HttpResponseParser::close()
{
    // Body bytes that came in the same feed() as the head's end are still undecoded, because
    // feed() stops at the head, so they are decoded here.
    if (_state == State::body)
        _decodeBody(); // what came before the close still counts
    // Still in the head, the close is a failure; a body framed by the close ends normally; a
    // length or chunked body still open was cut short.
    if (_state == State::head)
        _fail(QStringLiteral("Connection closed"));
    else if (_state == State::body && _framing == Framing::untilClose)
        _state = State::ended;
    else if (_state == State::body)
        _fail(QStringLiteral("The connection closed before the whole body arrived"));
    _input.clear();
    _at = 0;
    return _state;
}

void HttpResponseParser::_fail(const QString &error)
{
    // Only the first error is kept.
    if (_state == State::failed)
        return;
    _state = State::failed;
    _error = error;
}

void HttpResponseParser::_parseHead()
{
    while (_state == State::head) {
        const qsizetype newline = _input.indexOf('\n', _at);
        const qsizetype lineEnd = newline < 0 ? _input.size() : newline + 1;
        // Counted line by line, so a head that arrives whole in one read is held to it too.
        if (_headBytes + (lineEnd - _at) > maxHeadBytes) {
            _fail(QStringLiteral("The response head is too large"));
            return;
        }
        // The partial line stays in _input with _at at its start, to be read again on the next
        // feed().
        if (newline < 0)
            return;
        QByteArrayView line(_input.constData() + _at, newline - _at);
        if (line.endsWith('\r'))
            line.chop(1);
        _headBytes += lineEnd - _at;
        _at = lineEnd;
        if (!_takeHeadLine(line))
            return;
    }
}

// False once the final head has ended or the answer failed.
bool HttpResponseParser::_takeHeadLine(QByteArrayView line)
{
    if (!_statusRead) {
        // "HTTP/1.1 200 OK", or the old "ICY 200 OK" of SHOUTcast servers.
        line = trimmedBlanks(line);
        const qsizetype space = line.indexOf(' ');
        // With no space the version is empty and fails the check below; "HTTP/1.1 200 OK" gives
        // version "HTTP/1.1", rest "200 OK", code "200" and reason "OK".
        const QByteArrayView version = line.first(std::max<qsizetype>(space, 0));
        const QByteArrayView rest =
            space < 0 ? QByteArrayView() : trimmedBlanks(line.sliced(space + 1));
        const QByteArrayView code = rest.first(std::min<qsizetype>(rest.size(), 3));
        // The code must be exactly three digits, the first from 1 to 5, followed by the end or a
        // space, so "2000 OK" fails.
        const bool codeOk = code.size() == 3 && std::all_of(code.begin(), code.end(), isDigit) &&
                            code.front() >= '1' && code.front() <= '5' &&
                            (rest.size() == 3 || rest.at(3) == ' ');
        if (!(version.startsWith("HTTP/") || version == "ICY") || !codeOk) {
            _fail(QStringLiteral("The server's answer is not HTTP"));
            return false;
        }
        // "404" gives 4*100 + 0*10 + 4 = 404.
        _status = (code.at(0) - '0') * 100 + (code.at(1) - '0') * 10 + (code.at(2) - '0');
        _reason = trimmedBlanks(rest.sliced(3)).toByteArray();
        _statusRead = true;
        return true;
    }
    if (line.isEmpty()) {
        _endHead();
        // After an interim head, _endHead has cleared the status and the state is still head, so
        // the loop goes on to read the next status line.
        return _state == State::head; // an interim head: the next one follows
    }
    if (isBlank(line.front())) {
        // An old folded line continues the field before it.
        if (!_headers.isEmpty())
            _headers.last().second += ' ' + trimmedBlanks(line).toByteArray();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // A colon at position 0 would mean an empty name; lines like that, or with no colon at all,
    // are skipped rather than failing the answer.
    if (colon <= 0)
        return true; // not a field: ignored
    // The check comes before the append, so at most maxHeaderFields fields are kept.
    if (_headers.size() >= maxHeaderFields) {
        _fail(QStringLiteral("The response head has too many fields"));
        return false;
    }
    _headers.append({trimmedBlanks(line.first(colon)).toByteArray(),
                     trimmedBlanks(line.sliced(colon + 1)).toByteArray()});
    return true;
}

void HttpResponseParser::_endHead()
{
    if (_status < 200) {
        // A 101 hands the connection to another protocol, which this parser does not read.
        if (_status == 101) {
            _fail(QStringLiteral("The server switched protocols"));
            return;
        }
        // An interim answer (100 Continue, 103 Early Hints): the real one follows.
        _statusRead = false;
        _status = 0;
        _reason.clear();
        _headers.clear();
        return;
    }
    _hasHead = true;
    _state = State::body;
    QList<QByteArray> codings;
    std::optional<qint64> length;
    for (const auto &[name, value] : std::as_const(_headers)) {
        // Several Transfer-Encoding fields add up, and only the last coding listed decides the
        // framing.
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            codings += value.split(',');
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // "10, 10" is taken as 10, while "10, 12" or "abc" fails.
            for (const QByteArray &part : value.split(',')) {
                const std::optional<qint64> parsed = parseLength(part);
                if (!parsed) {
                    _fail(QStringLiteral("The response's length is not a number"));
                    return;
                }
                if (length && *length != *parsed) {
                    _fail(QStringLiteral("The response's lengths disagree"));
                    return;
                }
                length = parsed;
            }
        }
    }
    if (_status == 204 || _status == 304) {
        _framing = Framing::length; // these never have a body
        _remaining = 0;
    } else if (!codings.isEmpty()) {
        // The transfer coding decides, whatever the length says.
        _framing = codings.constLast().trimmed().toLower() == "chunked" ? Framing::chunked
                                                                        : Framing::untilClose;
    } else if (length) {
        _framing = Framing::length;
        _remaining = *length;
    }
    // A Content-Length of 0, or a 204 or 304, ends the answer at once with an empty body.
    if (_framing == Framing::length && _remaining == 0)
        _state = State::ended;
}

void HttpResponseParser::_decodeBody()
{
    const qsizetype available = _input.size() - _at;
    switch (_framing) {
    case Framing::untilClose:
        _body.append(_input.constData() + _at, available);
        _at = _input.size();
        break;
    case Framing::length: {
        // With 100 bytes remaining and 40 available, 40 are taken and 60 remain for later feeds.
        const qsizetype take = qsizetype(std::min<qint64>(_remaining, available));
        _body.append(_input.constData() + _at, take);
        _at += take;
        _remaining -= take;
        if (_remaining == 0)
            _state = State::ended; // bytes after the length are not part of the answer
        break;
    }
    case Framing::chunked:
        _decodeChunked();
        break;
    }
}

void HttpResponseParser::_decodeChunked()
{
    while (_state == State::body && _at < _input.size()) {
        // A chunk's data is copied as it arrives, possibly over several feeds, and _remaining
        // counts down to its end.
        if (_chunkState == ChunkState::data) {
            const qsizetype take = qsizetype(std::min<qint64>(_remaining, _input.size() - _at));
            _body.append(_input.constData() + _at, take);
            _at += take;
            _remaining -= take;
            if (_remaining == 0)
                _chunkState = ChunkState::dataEnd;
            continue;
        }
        const qsizetype newline = _input.indexOf('\n', _at);
        const qsizetype stop = newline < 0 ? _input.size() : newline;
        // A size line can span feeds, so its pieces are gathered in _chunkLine, because feed()
        // drops consumed input.
        _chunkLine.append(_input.constData() + _at, stop - _at);
        _at = newline < 0 ? _input.size() : newline + 1;
        // After a chunk's data only an empty line may come, or a lone CR whose LF has not yet
        // arrived; anything else fails at once.
        if (_chunkState == ChunkState::dataEnd && !(_chunkLine.isEmpty() || _chunkLine == "\r")) {
            _fail(QStringLiteral("A chunk's data is not followed by an empty line"));
            return;
        }
        if (newline < 0) {
            // A size line with no newline yet that is already over the limit fails without waiting
            // for the rest.
            if (_chunkLine.size() > maxChunkLineBytes)
                _fail(QStringLiteral("A chunk's size line is too long"));
            return;
        }
        QByteArray line = std::exchange(_chunkLine, {});
        if (line.endsWith('\r'))
            line.chop(1);
        _takeChunkLine(line);
    }
}

void HttpResponseParser::_takeChunkLine(QByteArrayView line)
{
    if (_chunkState == ChunkState::dataEnd) {
        _chunkState = ChunkState::size; // the empty line after a chunk's data
        return;
    }
    if (line.size() > maxChunkLineBytes) {
        _fail(QStringLiteral("A chunk's size line is too long"));
        return;
    }
    const qsizetype semicolon = line.indexOf(';'); // extensions are not used
    // "1a;name=x" gives "1a", which is 26 bytes of data to come.
    const std::optional<qint64> size = parseChunkSize(semicolon < 0 ? line : line.first(semicolon));
    if (!size) {
        _fail(QStringLiteral("A chunk's size is not a number"));
    } else if (*size == 0) {
        _state = State::ended; // trailers are not read: the connection closes
    } else {
        _remaining = *size;
        _chunkState = ChunkState::data;
    }
}

} // namespace orvo
