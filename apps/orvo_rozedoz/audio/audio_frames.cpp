// Frame headers of MPEG audio and ADTS, for cutting a stream on frame boundaries.
#include "audio/audio_frames.h"

#include <QString>

namespace orvo {
namespace {
quint8 byteAt(const QByteArray &bytes, qint64 at)
{
    return static_cast<quint8>(bytes.at(at));
}

std::optional<qint64> mpegFrameLength(const QByteArray &bytes, qint64 at)
{
    if (at + 4 > bytes.size() || byteAt(bytes, at) != 0xFF ||
        (byteAt(bytes, at + 1) & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (byteAt(bytes, at + 1) >> 3) & 0x3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (byteAt(bytes, at + 1) >> 1) & 0x3;   // 1: III, 2: II, 3: I, 0: reserved
    const int bitrateIndex = byteAt(bytes, at + 2) >> 4;
    const int rateIndex = (byteAt(bytes, at + 2) >> 2) & 0x3;
    const int padding = (byteAt(bytes, at + 2) >> 1) & 0x1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr int kbps[2][3][15] = {
        {// MPEG 1: layers I, II, III
         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {// MPEG 2 and 2.5
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer; // 0: I, 1: II, 2: III
    const qint64 bitrate = kbps[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000LL;
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (layerIndex == 0)
        return (12 * bitrate / rate + padding) * 4;
    const int samplesPerByte = (layerIndex == 2 && !mpeg1) ? 72 : 144;
    return samplesPerByte * bitrate / rate + padding;
}

std::optional<qint64> adtsFrameLength(const QByteArray &bytes, qint64 at)
{
    if (at + 7 > bytes.size() || byteAt(bytes, at) != 0xFF ||
        (byteAt(bytes, at + 1) & 0xF6) != 0xF0)
        return std::nullopt;
    const int rateIndex = (byteAt(bytes, at + 2) >> 2) & 0xF;
    const bool crc = (byteAt(bytes, at + 1) & 0x1) == 0;
    const qint64 length = (qint64(byteAt(bytes, at + 3) & 0x3) << 11) |
                          (qint64(byteAt(bytes, at + 4)) << 3) | (byteAt(bytes, at + 5) >> 5);
    if (rateIndex > 12 || length < (crc ? 9 : 7))
        return std::nullopt;
    return length;
}

// The parts of a header that stay the same from frame to frame of one stream.
quint32 streamSignature(const QByteArray &bytes, qint64 at, StreamCodec codec)
{
    if (codec == StreamCodec::mp3) // version, layer, sample rate
        return (byteAt(bytes, at + 1) & 0xFE) << 8 | (byteAt(bytes, at + 2) & 0x0C);
    // ADTS: profile, sample rate and channels
    return (byteAt(bytes, at + 2) & 0xFD) << 8 | (byteAt(bytes, at + 3) & 0xC0);
}
} // namespace

std::optional<StreamCodec> streamCodecOf(const QString &contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    if (type == u"audio/mpeg" || type == u"audio/mp3" || type == u"audio/mpeg3")
        return StreamCodec::mp3;
    if (type == u"audio/aac" || type == u"audio/aacp" || type == u"audio/x-aac")
        return StreamCodec::aac;
    return std::nullopt;
}

std::optional<qint64> frameLengthAt(const QByteArray &bytes, qint64 at, StreamCodec codec)
{
    return codec == StreamCodec::mp3 ? mpegFrameLength(bytes, at) : adtsFrameLength(bytes, at);
}

std::optional<FrameRun> wholeFrames(const QByteArray &bytes, StreamCodec codec)
{
    // A sync word may occur by chance inside audio data: a start counts only when the next
    // frame's header follows where this one says it ends, and belongs to the same stream.
    for (qint64 start = 0; start + 4 <= bytes.size(); ++start) {
        const std::optional<qint64> length = frameLengthAt(bytes, start, codec);
        if (!length)
            continue;
        const qint64 next = start + *length;
        if (!frameLengthAt(bytes, next, codec) ||
            streamSignature(bytes, next, codec) != streamSignature(bytes, start, codec))
            continue;
        FrameRun run{start, start, 0};
        const quint32 signature = streamSignature(bytes, start, codec);
        // Frame by frame while the next header is sound and the frame fits wholly.
        for (qint64 at = start;;) {
            const std::optional<qint64> frame = frameLengthAt(bytes, at, codec);
            if (!frame || at + *frame > bytes.size() ||
                streamSignature(bytes, at, codec) != signature)
                break;
            at += *frame;
            run.end = at;
            ++run.frames;
        }
        return run;
    }
    return std::nullopt;
}

} // namespace orvo
