#pragma once

#include <QByteArray>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Helpers of the kept-song tests: audio made with ffmpeg at test time, and what ffprobe reads.
namespace orvo::testing {

// A few seconds of a tone as a bare stream: "mp3" (CBR 128 kb/s, no Xing header) or "aac"
// (ADTS, 64 kb/s). Empty when ffmpeg fails.
inline QByteArray encodedTone(const QString &codec, const QString &path, int seconds)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=f=440:d=%1").arg(seconds), QStringLiteral("-ac"),
                          QStringLiteral("2")};
    if (codec == u"mp3")
        arguments << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
                  << QStringLiteral("128k") << QStringLiteral("-write_xing") << QStringLiteral("0")
                  << QStringLiteral("-id3v2_version") << QStringLiteral("0") << QStringLiteral("-f")
                  << QStringLiteral("mp3");
    else
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QStringLiteral("64k") << QStringLiteral("-f") << QStringLiteral("adts");
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ffprobe's view of a file: {"format": {"duration", "tags"}, "streams": [{"codec_name"}]}.
inline QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("format=duration:format_tags:stream=codec_name"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// A small cover picture as JPEG.
inline QByteArray coverJpeg()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace orvo::testing
