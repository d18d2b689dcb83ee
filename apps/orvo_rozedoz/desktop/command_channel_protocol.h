#pragma once

// The command channel's wire format, apart from its sockets: one JSON object per line, each
// answered by one line.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvo {

// The next line a client sent, taken from the front of what has arrived so far.
struct CommandChannelLine
{
    enum class Status
    {
        line,       // `line` holds it, without its line feed (and a carriage return before it)
        incomplete, // no line feed yet: wait for more bytes
        tooLong,    // the line, ended or not, is longer than allowed
    };
    Status status = Status::incomplete;
    QByteArray line;
};

// Takes the next line that is not blank out of `buffer` (blank lines before it go too). A line
// longer than `maxLineBytes` is refused before its end arrives, so a client cannot make the buffer
// grow without bound; the refused line is then left at the front of `buffer`.
CommandChannelLine takeCommandChannelLine(QByteArray &buffer, qsizetype maxLineBytes);

// What one line asks for. A line that is not a JSON object is an error, and the connection ends.
struct CommandChannelRequest
{
    enum class Method
    {
        showWindow,
        togglePlayback,
        other, // answered, nothing done
    };
    Method method = Method::other;
    std::optional<QString> error; // the message answered before closing
};
CommandChannelRequest parseCommandChannelLine(const QByteArray &line);

// {"result":null} and {"error":{"message":...}}, each with its line feed.
QByteArray commandChannelResultLine();
QByteArray commandChannelErrorLine(const QString &message);

} // namespace orvo
