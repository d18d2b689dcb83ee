// What the upstream's answer says of itself and how it behaves: its head (media type, bit rate,
// metadata interval), the stream titles cut out of its body, and how fast it sends.
#include "audio/stream_connection.h"
#include "audio/time_shift_audio_source.h"
#include "log_categories.h"

#include <QDebug>

#include <algorithm>

namespace orvo {
namespace {
// The socket wakes the reader once per quarter second of audio at the stream's bit rate, and at
// least four times within the quiet time, so that a batch never passes for a silence.
constexpr qint64 readBatchMs = 250;
constexpr qint64 maxReadBatchBytes = 16 * 1024;
constexpr int minServerKbps = 8;
constexpr int maxServerKbps = 512;
// Sizes the limit of a sender while the stream's own rate is unknown.
constexpr qint64 assumedFloodBytesPerSecond = 320 * 1000 / 8;
// Title lines in the log: a few a minute, cut short.
constexpr qint64 titleLogWindowMs = 60 * 1000;
constexpr int titleLinesPerWindow = 5;
constexpr qsizetype maxLoggedTitleChars = 200;

QString mediaTypeOf(const QByteArray &header)
{
    return QString::fromLatin1(header).section(u';', 0, 0).trimmed();
}

QString shortened(const QString &title)
{
    if (title.size() <= maxLoggedTitleChars)
        return title;
    qsizetype cut = maxLoggedTitleChars;
    if (title.at(cut - 1).isHighSurrogate())
        --cut;
    return title.left(cut) + u'…';
}

qint64 titleCost(const QString &title)
{
    return qint64(sizeof(TimeShiftAudioSource::TitleChange)) + title.size() * qint64(sizeof(QChar));
}
} // namespace

void TimeShiftAudioSource::_onHead(StreamConnection *reply)
{
    const int status = reply->statusCode();
    const QString mediaType = mediaTypeOf(reply->rawHeader("Content-Type"));
    qCInfo(lcTimeShift).noquote() << QStringLiteral("response status=") + QString::number(status) +
                                         QStringLiteral(" contentType=") +
                                         (mediaType.isEmpty() ? QStringLiteral("<none>")
                                                              : mediaType);
    if (!mediaType.isEmpty())
        _contentType = mediaType;
    // Rates count from the answer on: a slow head is the connection's time-out's business.
    _headIn = true;
    _wireRate.restart(_steadyNow());
    _audioRate.restart(_steadyNow());
    // The decoder must see audio only: metadata blocks are cut out before buffering. An interval
    // no station uses would cost a title per few bytes of audio: the answer is refused.
    const QByteArray metaint = reply->rawHeader("icy-metaint");
    if (!metaint.isEmpty()) {
        bool ok = false;
        const qint64 interval = metaint.toLongLong(&ok);
        if (!ok || interval < minIcyMetaInterval || interval > maxIcyMetaInterval) {
            throw UpstreamError(
                QStringLiteral(
                    "the stream's metadata interval (icy-metaint: %1) is outside %2 to %3 bytes")
                    .arg(QString::fromLatin1(metaint.left(40)))
                    .arg(minIcyMetaInterval)
                    .arg(maxIcyMetaInterval)
                    .toStdString());
        }
        _icyCutter.start(interval);
    }
    // The endpoint's own bit rate comes first; the server's figure only stands in for it.
    if (_kbps <= 0) {
        bool ok = false;
        const qint64 serverKbps =
            reply->rawHeader("icy-br").split(',').first().trimmed().toLongLong(&ok);
        if (ok && serverKbps > 0)
            _kbps = int(std::clamp<qint64>(serverKbps, minServerKbps, maxServerKbps));
    }
    if (_kbps > 0) {
        const qint64 batchMs = std::min<qint64>(readBatchMs, _config.quietMs / 4);
        reply->setReadBatchBytes(
            int(std::clamp<qint64>(bytesPerSecond() * batchMs / 1000, 1, maxReadBatchBytes)));
    }
}

// A sender that keeps sending several times the stream's bit rate is broken or hostile. Judged by
// what was received, not by what waits for the reader: while a reader at the live edge holds
// reading back, TCP slows a sender of audio to the reader's pace, and that is no fault.
void TimeShiftAudioSource::_noteReceived(qint64 bytes)
{
    const qint64 now = _steadyNow();
    _wireRate.add(now, bytes);
    if (_floodReported || _wireRate.completedSeconds(now) <= floodSeconds)
        return;
    const qint64 rate = _kbps > 0 ? bytesPerSecond() : assumedFloodBytesPerSecond;
    const std::optional<qint64> received = _wireRate.bytesOverLast(now, floodSeconds);
    if (!received || *received <= floodFactor * rate * floodSeconds)
        return;
    _floodReported = true;
    const QString why =
        QStringLiteral("upstream sends too fast: over %1 times its %2 kbit/s for %3 s")
            .arg(floodFactor)
            .arg(rate * 8 / 1000)
            .arg(floodSeconds);
    qCInfo(lcTimeShift).noquote() << why + QStringLiteral(", failing it");
    // Not from inside the connection's own signal.
    QMetaObject::invokeMethod(
        this, [this, why] { failUpstream(why); }, Qt::QueuedConnection);
}

QByteArray TimeShiftAudioSource::_stripInStreamMetadata(const QByteArray &bytes)
{
    return _icyCutter.cut(bytes, [this](qint64 audioBytesBefore, const QByteArray &block) {
        _onMetadataBlock(_liveEdge + audioBytesBefore, block);
    });
}

void TimeShiftAudioSource::_onMetadataBlock(qint64 audioOffset, const QByteArray &block)
{
    const std::optional<QString> title = parseStreamTitle(block);
    if (!title || title == _streamTitle)
        return;
    const bool first = !_streamTitle;
    _streamTitle = title;
    // The first title only says what was already on when we tuned in.
    if (first) {
        _initialStreamTitle = title;
        return;
    }
    _keepTitleChange(audioOffset, *title);
    _logTitleChange(audioOffset, *title);
    emit streamTitleChanged(audioOffset, *title);
}

// Kept while their audio is buffered, but never more than a few: a station changes its title
// every few minutes, a flood of changes keeps only the newest.
void TimeShiftAudioSource::_keepTitleChange(qint64 audioOffset, const QString &title)
{
    _titleChanges.push_back({audioOffset, title});
    _titleBytes += titleCost(title);
    if (_disk)
        _disk->noteTitleChange(audioOffset, title);
    while (_titleChanges.size() > 1 &&
           (_titleChanges.size() > maxTitleChanges || _titleBytes > maxTitleChangeBytes))
        _dropOldestTitleChange();
}

void TimeShiftAudioSource::_dropOldestTitleChange()
{
    _titleBytes -= titleCost(_titleChanges.front().title);
    _titleChanges.pop_front();
}

void TimeShiftAudioSource::_logTitleChange(qint64 audioOffset, const QString &title)
{
    const qint64 now = _steadyNow();
    if (!_titleLogWindowStart || now - *_titleLogWindowStart >= titleLogWindowMs) {
        _logDroppedTitleLines();
        _titleLogWindowStart = now;
        _titleLinesWritten = 0;
    }
    if (_titleLinesWritten >= titleLinesPerWindow) {
        ++_titleLinesDropped;
        return;
    }
    ++_titleLinesWritten;
    qCInfo(lcTimeShift).noquote() << QStringLiteral("stream title at=") +
                                         QString::number(audioOffset) + QStringLiteral(" title=") +
                                         shortened(title);
}

void TimeShiftAudioSource::_logDroppedTitleLines()
{
    if (_titleLinesDropped > 0)
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("stream title changes not logged: %1").arg(_titleLinesDropped);
    _titleLinesDropped = 0;
}

} // namespace orvo
