// The answer of a stream server: the HTTP response parser, fed the same bytes whole, in pieces of
// the fuzzer's choosing and byte by byte; and well-formed answers built from the fuzzer's bytes,
// whose body must come back exactly.
//
// Input: one byte that chooses the mode, two bytes that choose the pieces, then the bytes.

#include "audio/http_response_parser.h"
#include "fuzz_support.h"

using namespace orvo;
using orvo::fuzz::check;

namespace {

struct Outcome
{
    HttpResponseParser::State state;
    bool hasHead;
    int status;
    QByteArray reason;
    HttpResponseParser::Headers headers;
    QByteArray body;
    QString error;
    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// Feeds `wire` in pieces whose sizes come from `nextSize`, then closes, as the connection does.
template <typename NextSize> Outcome parse(const QByteArray &wire, NextSize nextSize)
{
    HttpResponseParser parser;
    Outcome out;
    qsizetype at = 0;
    while (at < wire.size()) {
        const QByteArray piece = wire.mid(at, std::max<qsizetype>(1, nextSize()));
        at += piece.size();
        if (parser.feed(piece) == HttpResponseParser::State::body)
            parser.feed({}); // past the head: the rest of this piece is body
        out.body += parser.takeBody();
    }
    parser.close();
    out.body += parser.takeBody();
    out.state = parser.state();
    out.hasHead = parser.hasHead();
    out.status = parser.status();
    out.reason = parser.reason();
    out.headers = parser.headers();
    out.error = parser.error();

    check(out.state == HttpResponseParser::State::ended ||
              out.state == HttpResponseParser::State::failed,
          "a closed answer has ended or failed");
    check((out.state == HttpResponseParser::State::failed) == !out.error.isEmpty(),
          "a failure says why");
    check(out.body.size() <= wire.size(), "the body is no longer than the wire");
    check(out.body.isEmpty() || out.hasHead, "no body before the head");
    check(out.headers.size() <= HttpResponseParser::maxHeaderFields, "field count");
    check(!out.hasHead || (out.status >= 200 && out.status <= 599), "a final status",
          QString::number(out.status));
    return out;
}

Outcome parseThreeWays(const QByteArray &wire, quint32 seed)
{
    const Outcome whole = parse(wire, [&] { return wire.size(); });
    const Outcome pieces = parse(wire, [&] {
        seed = seed * 1103515245u + 12345u;
        return qsizetype((seed >> 16) % 97);
    });
    const Outcome single = parse(wire, [] { return qsizetype(1); });
    check(pieces == whole && single == whole, "the same answer however the wire is split");
    return whole;
}

// A well-formed answer around `body`: chunked or with a length, CRLF or bare LF, after an
// interim head or not, with bytes after its end that are not part of it.
void roundTrip(const QByteArray &body, quint32 seed)
{
    auto next = [&seed](quint32 range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    const bool chunked = next(2) == 0;
    const QByteArray eol = next(2) == 0 ? "\r\n" : "\n";
    QByteArray wire;
    if (next(3) == 0)
        wire += "HTTP/1.1 100 Continue" + eol + eol;
    wire += "HTTP/1.1 200 OK" + eol + "Content-Type: audio/mpeg" + eol;
    if (chunked) {
        wire += "Transfer-Encoding: chunked" + eol + eol;
        for (qsizetype at = 0; at < body.size();) {
            const qsizetype size = std::min<qsizetype>(body.size() - at, 1 + next(300));
            wire += QByteArray::number(size, 16) + (next(4) == 0 ? ";ext=1" : "") + eol +
                    body.mid(at, size) + eol;
            at += size;
        }
        wire += "0" + eol + eol;
    } else {
        wire += "Content-Length: " + QByteArray::number(body.size()) + eol + eol + body;
    }
    wire += "HTTP/1.1 200 OK"; // what follows the end is not read
    const Outcome outcome = parseThreeWays(wire, seed);
    check(outcome.state == HttpResponseParser::State::ended, "a well-formed answer ends",
          outcome.error);
    check(outcome.status == 200 && outcome.body == body, "the body comes back exactly");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const quint32 seed = quint32(data[1]) << 8 | data[2];
    const QByteArray bytes = fuzz::bytes(data + 3, size - 3);
    if (data[0] & 1)
        roundTrip(bytes, seed);
    else
        parseThreeWays(bytes, seed);
    return 0;
}
