// A stream body with in-stream (ICY) metadata: the cutter, fed the same bytes whole, in pieces of
// the fuzzer's choosing and byte by byte, and the title of every block it finds.
//
// Input: two bytes of metadata interval, two bytes that choose the pieces, then the body.

#include "audio/icy_metadata.h"
#include "fuzz_support.h"
#include "station_text.h"

#include <QList>

#include <utility>

using namespace orvo;
using orvo::fuzz::check;

namespace {

struct Block
{
    qint64 audioOffset; // audio bytes of the whole body before it
    QByteArray bytes;
    friend bool operator==(const Block &, const Block &) = default;
};

struct Cut
{
    QByteArray audio;
    QList<Block> blocks;
};

// Feeds `body` in pieces whose sizes come from `nextSize`, as the source gets them.
template <typename NextSize> Cut cutInPieces(qint64 interval, const QByteArray &body, NextSize nextSize)
{
    IcyMetadataCutter cutter;
    cutter.start(interval);
    Cut cut;
    qsizetype at = 0;
    while (at < body.size()) {
        const QByteArray piece = body.mid(at, nextSize());
        at += piece.size();
        const qint64 before = cut.audio.size();
        const QByteArray audio = cutter.cut(piece, [&](qint64 audioBytesBefore, const QByteArray &block) {
            check(audioBytesBefore >= 0 && audioBytesBefore <= piece.size(),
                  "a block lies within its piece's audio");
            cut.blocks.append({before + audioBytesBefore, block});
        });
        check(audio.size() <= piece.size(), "audio never longer than the bytes fed");
        cut.audio += audio;
    }
    return cut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Intervals from 1 to 4096 bytes: the ones a station uses (8192, 16000) only take longer
    // to reach their first block.
    const qint64 interval = ((qint64(data[0]) << 8 | data[1]) & 0x0fff) + 1;
    quint32 seed = quint32(data[2]) << 8 | data[3];
    const QByteArray body = fuzz::bytes(data + 4, size - 4);

    const Cut whole = cutInPieces(interval, body, [&] { return body.size(); });
    const Cut pieces = cutInPieces(interval, body, [&] {
        seed = seed * 1103515245u + 12345u;
        return qsizetype((seed >> 16) % 97);
    });
    const Cut single = cutInPieces(interval, body, [] { return qsizetype(1); });

    check(pieces.audio == whole.audio && single.audio == whole.audio,
          "the same audio however the body is split");
    check(pieces.blocks == whole.blocks && single.blocks == whole.blocks,
          "the same blocks at the same places however the body is split");

    // The body is audio, a length byte and its block, again and again: so many audio bytes and
    // blocks that are not empty, and each block after a multiple of the interval.
    qint64 audioBytes = 0;
    qint64 rest = body.size();
    qsizetype blockCount = 0;
    qint64 pos = 0;
    while (rest > 0) {
        const qint64 audio = std::min(interval, rest);
        audioBytes += audio;
        rest -= audio;
        pos += audio;
        if (rest == 0)
            break;
        const qint64 length = qint64(static_cast<unsigned char>(body.at(pos))) * 16;
        --rest;
        ++pos;
        if (length > 0 && rest >= length)
            ++blockCount;
        rest -= std::min(rest, length);
        pos += length;
    }
    check(whole.audio.size() == audioBytes, "audio byte count",
          QString::number(whole.audio.size()) + QStringLiteral(" != ") + QString::number(audioBytes));
    check(whole.blocks.size() == blockCount, "block count");
    for (qsizetype i = 0; i < whole.blocks.size(); ++i) {
        const Block &block = whole.blocks.at(i);
        // Empty blocks are not reported, so the offsets may skip intervals.
        check(block.audioOffset > 0 && block.audioOffset % interval == 0 &&
                  (i == 0 || block.audioOffset > whole.blocks.at(i - 1).audioOffset),
              "a block follows a whole number of intervals of audio");
        check(block.bytes.size() % 16 == 0 && block.bytes.size() <= 255 * 16, "block length");
    }

    // Titles: from the blocks found and from the raw bytes as one block.
    QList<Block> all = whole.blocks;
    all.append({0, body});
    for (const Block &block : std::as_const(all)) {
        const std::optional<QString> title = parseStreamTitle(block.bytes);
        if (!title)
            continue;
        check(block.bytes.contains("StreamTitle='"), "a title comes from a StreamTitle");
        check(*title == title->trimmed(), "titles are trimmed");
        check(*title == cleanStationText(*title), "titles are clean station text");
        check(title->size() <= block.bytes.size(), "a title is no longer than its block");
    }
    return 0;
}
