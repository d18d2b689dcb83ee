#pragma once

#include "audio/audio_frames.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

namespace orvo {

// What a kept song's file is tagged with.
struct SongFileTags
{
    QString artist;
    QString title;
    QString station;
    QDateTime airedAt;
    QByteArray cover;      // an encoded picture; empty when none is known
    QString coverMimeType; // "image/jpeg" or "image/png"
};

// One song to save: the stream's own bytes between its marks, cut here to whole frames.
struct SongFileRequest
{
    QByteArray audio;
    StreamCodec codec = StreamCodec::mp3;
    SongFileTags tags;
    QString folder;
    // Called with the finished temporary file just before it takes its name; what it throws
    // fails the write (tests use it to fail at the last moment).
    std::function<void(const QString &temporaryPath)> beforeRename;
};

class SongFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file name (without extension) for a song: "Artist - Title" with no path separators,
// control or reserved characters, no leading dots, and at most `maxFileNameBytes` bytes in UTF-8
// (file systems count bytes, 255 at most; the rest is room for a number and the extension).
QString safeSongFileName(const QString &artist, const QString &title);
inline constexpr int maxFileNameBytes = 200;

// The extension a codec's file gets: "mp3" (MPEG audio with ID3v2) or "m4a" (AAC remuxed into
// MP4 with MP4 tags).
QString songFileExtension(StreamCodec codec);

// Writes the song into `request.folder` (made when missing) under a name of its own, through a
// temporary file in that folder that is renamed only when complete; a name that exists gets a
// number. Returns the file's path; throws SongFileError. Blocks: call it off the UI thread.
QString writeSongFile(const SongFileRequest &request);

// Remuxes an ADTS file into MP4 (no re-encoding). Throws SongFileError.
void remuxAdtsToMp4(const QString &adtsPath, const QString &mp4Path);

} // namespace orvo
