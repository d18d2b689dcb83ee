#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace orvo {

// The title of an in-stream (ICY) metadata block: the text between "StreamTitle='" and the
// "';" that ends it, as UTF-8 (Latin-1 when the bytes are no UTF-8), cleaned as every station
// text is (cleanStationText). None when the block names no title.
std::optional<QString> parseStreamTitle(const QByteArray &block);

// Cuts the in-stream (ICY) metadata out of a stream's body: after every `interval` audio bytes
// comes a length byte (the block's size in units of 16) and then the block. The body may arrive
// in pieces split anywhere; the cutter remembers where it is between them.
class IcyMetadataCutter
{
public:
    // Called for each complete block that is not empty, with the number of audio bytes of the
    // current piece that come before it.
    using BlockHandler = std::function<void(qint64 audioBytesBefore, const QByteArray &block)>;

    // Starts counting a new body; an interval of zero or less means the body is audio only.
    void start(qint64 interval);
    qint64 interval() const { return _interval; }

    // The audio bytes of the next piece of the body, in order.
    QByteArray cut(const QByteArray &bytes, const BlockHandler &onBlock);

private:
    qint64 _interval = 0;
    qint64 _audioUntilMeta = 0;
    qint64 _metaBytesLeft = -1; // -1: next byte is the length byte of a block
    bool _inMeta = false;
    QByteArray _metaBlock;
};

} // namespace orvo
