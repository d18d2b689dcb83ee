#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace orvo {

// The compressed formats a station sends, as far as cutting them goes.
enum class StreamCodec
{
    mp3, // MPEG audio (layers I to III), frame sync and header per frame
    aac  // AAC in ADTS frames
};

// The codec of a stream's content type ("audio/mpeg", "audio/aac", "audio/aacp", ...); none for
// a type that cannot be cut into frames here.
std::optional<StreamCodec> streamCodecOf(const QString &contentType);

// The length in bytes of the frame whose header starts at `at`; none when no valid header
// starts there.
std::optional<qint64> frameLengthAt(const QByteArray &bytes, qint64 at, StreamCodec codec);

// The run of whole frames in `bytes`, as [begin, end): it begins at the first header that a
// second valid header of the same stream follows, and ends after the last frame that fits
// wholly. None when no two frames follow each other.
struct FrameRun
{
    qint64 begin = 0;
    qint64 end = 0;
    qint64 frames = 0;
};
std::optional<FrameRun> wholeFrames(const QByteArray &bytes, StreamCodec codec);

} // namespace orvo
