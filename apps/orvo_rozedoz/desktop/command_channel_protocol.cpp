/*
 * Splits the bytes a client has sent into lines, turns each line into a request, and builds the
 * one-line JSON answers. takeCommandChannelLine works on a buffer the caller owns and keeps. Each
 * line it returns goes to parseCommandChannelLine. Whatever that gives is answered with
 * commandChannelResultLine or commandChannelErrorLine.
 */
#include "desktop/command_channel_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace orvo {
namespace {
QByteArray answerLine(const QJsonObject &answer)
{
    // Compact JSON holds no raw line feed, because one inside a string is escaped, so the feed
    // added here ends exactly one answer.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

CommandChannelLine takeCommandChannelLine(QByteArray &buffer, qsizetype maxLineBytes)
{
    for (;;) {
        // The length is checked before the end is known. With maxLineBytes 4, "abcde" without a
        // feed is tooLong at once, while "abcd\n" gives the line "abcd".
        const qsizetype end = buffer.indexOf('\n');
        const qsizetype lineLength = end < 0 ? buffer.size() : end;
        if (lineLength > maxLineBytes)
            return {CommandChannelLine::Status::tooLong, {}};
        if (end < 0)
            return {CommandChannelLine::Status::incomplete, {}};
        QByteArray line = buffer.left(end);
        // Takes out the line and its line feed, end + 1 bytes, so the next round starts at the
        // following line.
        buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines, or lines of white space, are dropped and the loop goes on. So "\r\n
        // \n{}\n" yields "{}", with everything before it gone.
        if (!line.trimmed().isEmpty())
            return {CommandChannelLine::Status::line, line};
    }
}

CommandChannelRequest parseCommandChannelLine(const QByteArray &line)
{
    using Method = CommandChannelRequest::Method;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        return {Method::other, QStringLiteral("not JSON: ") + error.errorString()};
    if (!document.isObject())
        return {Method::other, QStringLiteral("not a JSON object")};
    // A missing or non-string "method" gives an empty string. That falls through to `other` with
    // no error, so the line is answered and the connection stays.
    const QString method = document.object().value(QStringLiteral("method")).toString();
    if (method == QLatin1String("showWindow"))
        return {Method::showWindow, std::nullopt};
    if (method == QLatin1String("togglePlayback"))
        return {Method::togglePlayback, std::nullopt};
    return {Method::other, std::nullopt};
}

QByteArray commandChannelResultLine()
{
    return answerLine(QJsonObject{{QStringLiteral("result"), QJsonValue::Null}});
}

QByteArray commandChannelErrorLine(const QString &message)
{
    return answerLine(QJsonObject{
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
}

} // namespace orvo
