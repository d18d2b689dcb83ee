/*
 * Strips ICY metadata out of a stream body and reads titles from it. IcyMetadataCutter::cut
 * carries each piece through three phases, kept across calls: audio until the interval runs out,
 * then one length byte, then the block. It hands every non-empty block to the handler, which may
 * pass it to parseStreamTitle. start must run before the first piece of each body.
 */
#include "audio/icy_metadata.h"

#include "station_text.h"

#include <QStringDecoder>

#include <algorithm>

namespace orvo {

std::optional<QString> parseStreamTitle(const QByteArray &block)
{
    static const QByteArray opening = QByteArrayLiteral("StreamTitle='");
    const qsizetype start = block.indexOf(opening);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + opening.size();
    // The title may hold apostrophes: it ends at "';", or at the block's end (padding cut).
    qsizetype end = block.indexOf("';", from);
    // With no "';" terminator, the title runs to the first NUL of the padding or to the block's
    // end, minus a closing apostrophe.
    if (end < 0) {
        end = block.indexOf('\0', from);
        if (end < 0)
            end = block.size();
        if (end > from && block.at(end - 1) == '\'')
            --end;
    }
    const QByteArray raw = block.mid(from, end - from);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (utf8.hasError())
        text = QString::fromLatin1(raw);
    return cleanStationText(text);
}

void IcyMetadataCutter::start(qint64 interval)
{
    _interval = interval;
    _audioUntilMeta = interval;
    _metaBytesLeft = -1;
    _inMeta = false;
    _metaBlock.clear();
}

QByteArray IcyMetadataCutter::cut(const QByteArray &bytes, const BlockHandler &onBlock)
{
    if (_interval <= 0)
        return bytes;
    QByteArray audio;
    audio.reserve(bytes.size());
    qint64 i = 0;
    const qint64 size = bytes.size();
    while (i < size) {
        if (!_inMeta) {
            const qint64 take = std::min(_audioUntilMeta, size - i);
            audio.append(bytes.constData() + i, take);
            i += take;
            _audioUntilMeta -= take;
            if (_audioUntilMeta == 0) {
                _inMeta = true;
                _metaBytesLeft = -1;
            }
        } else if (_metaBytesLeft < 0) {
            // The length byte counts 16-byte units: 2 means a 32-byte block, and 0 means no block,
            // so the check below switches straight back to audio.
            _metaBytesLeft = static_cast<unsigned char>(bytes.at(i)) * 16;
            ++i;
        } else {
            const qint64 skip = std::min(_metaBytesLeft, size - i);
            _metaBlock.append(bytes.constData() + i, skip);
            i += skip;
            _metaBytesLeft -= skip;
        }
        if (_inMeta && _metaBytesLeft == 0) {
            _inMeta = false;
            _audioUntilMeta = _interval;
            if (!_metaBlock.isEmpty() && onBlock)
                onBlock(audio.size(), _metaBlock);
            _metaBlock.clear();
        }
    }
    return audio;
}

} // namespace orvo
