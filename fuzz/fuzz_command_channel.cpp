// What a client of the command channel may send: the lines taken from the bytes as they arrive,
// what each asks for and the answer it gets. The same bytes arriving whole or in pieces must give
// the same answers.
//
// Input: one byte that chooses the line limit and the pieces, then the bytes sent.

#include "desktop/command_channel_protocol.h"
#include "fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

using namespace orvo;
using orvo::fuzz::check;

namespace {

// The connection's side: answers in order; a bad line is answered with an error and ends it.
struct Transcript
{
    QList<QByteArray> answers;
    bool closed = false;
    friend bool operator==(const Transcript &, const Transcript &) = default;
};

void checkAnswer(const QByteArray &answer)
{
    check(answer.endsWith('\n') && answer.count('\n') == 1, "an answer is one line", answer);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    check(error.error == QJsonParseError::NoError && document.isObject(),
          "an answer is a JSON object", answer);
    const QJsonObject object = document.object();
    const bool result = object.contains(u"result") && object.value(u"result").isNull();
    const bool failure =
        !object.value(u"error").toObject().value(u"message").toString().isEmpty();
    check(result != failure, "an answer is a result or an error with a message", answer);
}

Transcript converse(const QByteArray &sent, qsizetype maxLineBytes, qsizetype pieceSize)
{
    Transcript transcript;
    QByteArray buffer;
    for (qsizetype at = 0; at < sent.size() && !transcript.closed; at += pieceSize) {
        buffer += sent.mid(at, pieceSize);
        for (;;) {
            const qsizetype before = buffer.size();
            const CommandChannelLine next = takeCommandChannelLine(buffer, maxLineBytes);
            if (next.status == CommandChannelLine::Status::incomplete) {
                check(!buffer.contains('\n') && buffer.size() <= maxLineBytes,
                      "waiting only for the rest of a line within the limit");
                break;
            }
            if (next.status == CommandChannelLine::Status::tooLong) {
                const qsizetype end = buffer.indexOf('\n');
                check((end < 0 ? buffer.size() : end) > maxLineBytes,
                      "only a line over the limit is refused");
                transcript.answers.append(commandChannelErrorLine(QStringLiteral("line too long")));
                transcript.closed = true;
                break;
            }
            check(!next.line.contains('\n') && next.line.size() <= maxLineBytes &&
                      !next.line.trimmed().isEmpty(),
                  "a line is one line, within the limit, not blank", next.line);
            check(buffer.size() < before, "each line taken shortens the buffer");
            const CommandChannelRequest request = parseCommandChannelLine(next.line);
            if (request.error) {
                check(!request.error->isEmpty(), "an error has a message");
                transcript.answers.append(commandChannelErrorLine(*request.error));
                transcript.closed = true;
                break;
            }
            transcript.answers.append(commandChannelResultLine());
        }
    }
    for (const QByteArray &answer : std::as_const(transcript.answers))
        checkAnswer(answer);
    return transcript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The channel's own limit (64 KiB) is longer than most inputs; small limits reach the
    // refusal of a long line too.
    const qsizetype maxLineBytes = data[0] & 1 ? 64 * 1024 : (data[0] >> 1) + 1;
    const qsizetype pieceSize = (data[0] >> 4) + 1;
    const QByteArray sent = fuzz::bytes(data + 1, size - 1);

    const Transcript whole = converse(sent, maxLineBytes, qMax<qsizetype>(sent.size(), 1));
    check(converse(sent, maxLineBytes, pieceSize) == whole,
          "the same answers however the bytes arrive");
    check(converse(sent, maxLineBytes, 1) == whole, "the same answers byte by byte");
    return 0;
}
