// Saving a song from the buffered stream: cut to whole frames, tagged with TagLib, written
// through a temporary file.
#include "audio/song_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <memory>

namespace orvo {
namespace {
// Free-form names for what the tag formats have no common field for.
constexpr const char *stationItem = "----:com.apple.iTunes:RADIOSTATION";
constexpr const char *airedItem = "----:com.apple.iTunes:AIRED";

TagLib::String tagText(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// ISO 8601 with the listener's offset, to the second.
QString airedText(const QDateTime &airedAt)
{
    return airedAt.toOffsetFromUtc(airedAt.offsetFromUtc()).toString(Qt::ISODate);
}

// The local date and time as ID3v2.4 and MP4 date fields take it (no zone).
QString recordingDateText(const QDateTime &airedAt)
{
    return airedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void addTextFrame(TagLib::ID3v2::Tag &tag, const char *id, const QString &text)
{
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id),
                                                                          TagLib::String::UTF8);
    frame->setText(tagText(text));
    tag.removeFrames(id);
    tag.addFrame(frame.release());
}

void tagMp3(const QString &path, const SongFileTags &tags)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid())
        throw SongFileError("the cut audio is no MPEG audio");
    TagLib::ID3v2::Tag &tag = *file.ID3v2Tag(true);
    tag.setArtist(tagText(tags.artist));
    tag.setTitle(tagText(tags.title));
    if (!tags.station.isEmpty())
        addTextFrame(tag, "TRSN", tags.station); // internet radio station name
    if (tags.airedAt.isValid()) {
        addTextFrame(tag, "TDRC", recordingDateText(tags.airedAt));
        auto aired =
            std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
        aired->setDescription("AIRED");
        aired->setText(tagText(airedText(tags.airedAt)));
        tag.addFrame(aired.release());
    }
    if (!tags.cover.isEmpty()) {
        auto picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
        picture->setMimeType(tagText(tags.coverMimeType));
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(
            TagLib::ByteVector(tags.cover.constData(), unsigned(tags.cover.size())));
        tag.addFrame(picture.release());
    }
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4))
        throw SongFileError("the tags could not be written");
}

void tagMp4(const QString &path, const SongFileTags &tags)
{
    TagLib::MP4::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid() || !file.tag())
        throw SongFileError("the remuxed file is no MP4");
    TagLib::MP4::Tag &tag = *file.tag();
    tag.setArtist(tagText(tags.artist));
    tag.setTitle(tagText(tags.title));
    if (!tags.station.isEmpty())
        tag.setItem(stationItem, TagLib::StringList(tagText(tags.station)));
    if (tags.airedAt.isValid()) {
        tag.setItem("\251day", TagLib::StringList(tagText(recordingDateText(tags.airedAt))));
        tag.setItem(airedItem, TagLib::StringList(tagText(airedText(tags.airedAt))));
    }
    if (!tags.cover.isEmpty()) {
        const auto format = tags.coverMimeType == u"image/png" ? TagLib::MP4::CoverArt::PNG
                                                               : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(
            format, TagLib::ByteVector(tags.cover.constData(), unsigned(tags.cover.size()))));
        tag.setItem("covr", covers);
    }
    if (!file.save())
        throw SongFileError("the tags could not be written");
}

// A hidden temporary file in `folder`, kept open: removed when it goes out of scope.
std::unique_ptr<QTemporaryFile> temporaryIn(const QString &folder, const QString &suffix)
{
    auto file =
        std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.keeping-XXXXXX.") + suffix);
    if (!file->open())
        throw SongFileError("no file can be made in " + folder.toStdString() + ": " +
                            file->errorString().toStdString());
    return file;
}

void writeAll(QFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw SongFileError("the audio could not be written: " + file.errorString().toStdString());
}

// Moves the finished file to a free name: "Name.ext", else "Name (2).ext" and on. The rename
// does not replace an existing file.
QString renameToFreeName(QTemporaryFile &temporary, const QString &folder, const QString &name,
                         const QString &extension)
{
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = folder + u'/' + name +
                                  (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + u'.' +
                                  extension;
        if (QFileInfo::exists(candidate))
            continue;
        if (temporary.rename(candidate)) {
            temporary.setAutoRemove(false);
            return candidate;
        }
        if (!QFileInfo::exists(candidate))
            break; // not taken, so the rename itself fails
    }
    throw SongFileError("the file could not be given its name: " +
                        temporary.errorString().toStdString());
}
} // namespace

QString safeSongFileName(const QString &artist, const QString &title)
{
    const QString a = artist.simplified();
    const QString t = title.simplified();
    QString joined = a.isEmpty() ? t : t.isEmpty() ? a : a + QStringLiteral(" - ") + t;
    QString name;
    name.reserve(joined.size());
    for (const QChar c : joined) {
        // Separators, controls, and what other file systems the folder may live on refuse.
        const bool unsafe = c.category() == QChar::Other_Control ||
                            c.category() == QChar::Other_Format ||
                            QStringView(u"/\\:*?\"<>|").contains(c);
        name.append(unsafe ? QChar(u'_') : c);
    }
    while (name.startsWith(u'.') || name.startsWith(u' ') || name.startsWith(u'-'))
        name.remove(0, 1);
    // Whole characters off the end: a surrogate pair goes as one.
    while (name.toUtf8().size() > maxFileNameBytes)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Song") : name;
}

QString songFileExtension(StreamCodec codec)
{
    return codec == StreamCodec::mp3 ? QStringLiteral("mp3") : QStringLiteral("m4a");
}

QString writeSongFile(const SongFileRequest &request)
{
    const std::optional<FrameRun> run = wholeFrames(request.audio, request.codec);
    if (!run || run->frames < 2)
        throw SongFileError("no whole frames in the song's audio");
    const QByteArray audio = request.audio.mid(run->begin, run->end - run->begin);
    const QString folder = QDir::cleanPath(request.folder);
    if (!QDir().mkpath(folder))
        throw SongFileError("the folder cannot be made: " + folder.toStdString());

    const QString extension = songFileExtension(request.codec);
    std::unique_ptr<QTemporaryFile> finished = temporaryIn(folder, extension);
    if (request.codec == StreamCodec::mp3) {
        writeAll(*finished, audio);
        finished->close();
        tagMp3(finished->fileName(), request.tags);
    } else {
        std::unique_ptr<QTemporaryFile> adts = temporaryIn(folder, QStringLiteral("aac"));
        writeAll(*adts, audio);
        adts->close();
        finished->close();
        remuxAdtsToMp4(adts->fileName(), finished->fileName());
        tagMp4(finished->fileName(), request.tags);
    }
    // A kept song is a music file like any other in that folder, not the player's private
    // data: readable by the listener's other programs (a media server, a backup under another
    // account), where the temporary file was made for the owner alone.
    finished->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (request.beforeRename)
        request.beforeRename(finished->fileName());
    return renameToFreeName(*finished, folder,
                            safeSongFileName(request.tags.artist, request.tags.title), extension);
}

} // namespace orvo
