// Keeping a song: which songs can be kept, and saving one off the UI thread.
#include "model/song_keeping.h"

#include "audio/song_file_writer.h"
#include "audio/time_shift_audio_source.h"
#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "model/player_model.h"
#include "ui/cover_fetch.h"

#include "log_categories.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMetaEnum>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdlib>

namespace orvo {
namespace {
// The settings key for the chosen folder. An absent or empty value means the default music folder
// is used.
const QString keyKeptSongsFolder = QStringLiteral("keptSongsFolder");
const QString stationName = QStringLiteral("Radio ORVO");
// A history row is the airing of a mark when its time of play and the mark's first byte are
// this close: the report that records a row comes within a poll or two of the title change.
constexpr qint64 airingMatchMs = 120 * 1000;

// Artist and title are compared after trimming and case folding, so a history row matches a mark
// despite case or stray spaces.
QString folded(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

// The bytes [from, to) of the stream: what memory holds is copied at once, what is on disk is
// read on the disk buffer's own thread, so that a song's megabytes never hold up the window.
// None when any of them has left the buffer.
QFuture<std::optional<QByteArray>> readSong(const TimeShiftAudioSource &source, qint64 from,
                                            qint64 to)
{
    // Bytes before baseOffset are on disk and the rest are in memory. For from 1000, to 5000 and
    // base 3000, the disk holds [1000, 3000) and memory holds [3000, 5000). If base ≤ from, split
    // equals from and everything is in memory.
    const qint64 split = std::clamp(source.baseOffset(), from, to);
    std::optional<QByteArray> memory = source.readStoredRange(split, to);
    const DiskBufferStore *disk = source.diskBuffer();
    // The result is ready at once when everything is in memory, when the memory part has already
    // gone, or when there is no disk buffer. In the last two cases it is none.
    if (!memory || from == split || !disk)
        return QtFuture::makeReadyFuture(from == split ? memory : std::nullopt);
    return disk->readLater(from, split)
        .then([memory = std::move(*memory), size = split - from](const QByteArray &stored) {
            // A short disk read means some of those bytes have left, so the song is dropped.
            // Otherwise the disk part comes first, followed by the memory part.
            return stored.size() == size ? std::optional(stored + memory) : std::nullopt;
        });
}
} // namespace

SongKeeping::SongKeeping(PlayerModel &model) : QObject(&model), _model(model) {}

void SongKeeping::_restore(const SettingsStore &settings)
{
    // This is empty until a folder has been chosen.
    _chosenFolder = settings.text(keyKeptSongsFolder).value_or(QString());
}

QString SongKeeping::folder() const
{
    if (!_chosenFolder.isEmpty())
        return _chosenFolder;
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

QFuture<void> SongKeeping::setFolder(const QUrl &folder)
{
    // A URL that is not a local file stores an empty path, which falls back to the default folder.
    // changed is emitted before the write completes, and a failed write is reported instead of
    // returned.
    const QString path = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    _chosenFolder = path;
    emit changed();
    return reportFailures(_model._writeText(keyKeptSongsFolder, path), this);
}

// Past segments come first, in their stored order, and the current connection's marks come last.
// The current marks are added only if they belong to that connection, and _findCurrent relies on
// them being last.
std::vector<SongKeeping::Marks> SongKeeping::_allMarks() const
{
    std::vector<Marks> all;
    for (const PastSegment &segment : _model._playback->pastSegments()) {
        if (!segment.marks.empty())
            all.push_back({segment.source, &segment.marks});
    }
    const auto &source = _model._playback->audioSource();
    const TimeShift &timeShift = *_model._timeShift;
    if (source && source.get() == timeShift._marksSource && !timeShift._trackMarks.empty())
        all.push_back({source, &timeShift._trackMarks});
    return all;
}

SongKeeping::Found SongKeeping::_judge(const Marks &marks, size_t index) const
{
    // The first check that fails decides the block. The newest mark of a list is StillPlaying even
    // when its start is unknown, unless it holds no song.
    const TimeShift::TrackMark &mark = (*marks.marks)[index];
    Found found;
    found.mark = mark;
    found.source = marks.source;
    // In a past segment the last song was cut off where its connection ended.
    if (!mark.record.hasTrack())
        found.block = Block::NoSong;
    else if (index + 1 >= marks.marks->size())
        found.block = Block::StillPlaying;
    else if (!mark.startKnown)
        found.block = Block::StartUnknown;
    else if (mark.offset < marks.source->oldestOffset())
        found.block = Block::StartGone;
    else {
        found.block = Block::None;
        // A song ends where the next mark begins.
        found.end = (*marks.marks)[index + 1].offset;
    }
    return found;
}

SongKeeping::Found SongKeeping::_findCurrent() const
{
    const std::vector<Marks> all = _allMarks();
    const TimeShift::TrackMark *heard = _model._timeShift->heardMark();
    for (const Marks &marks : all) {
        const TimeShift::TrackMark *first = marks.marks->data();
        // Pointer bounds identify which list holds the heard mark, and the index within that list.
        if (heard && heard >= first && heard < first + marks.marks->size())
            return _judge(marks, size_t(heard - first));
    }
    // At live: the newest mark of the current connection.
    if (all.empty() || all.back().source != _model._playback->audioSource())
        return {};
    // This is the newest mark, so _judge returns StillPlaying, or NoSong if the mark holds no
    // song.
    return _judge(all.back(), all.back().marks->size() - 1);
}

SongKeeping::Found SongKeeping::_findAiring(const QString &artist, const QString &title,
                                            qint64 playedAt) const
{
    const std::vector<Marks> all = _allMarks();
    if (all.empty())
        return {};
    const Marks *bestMarks = nullptr;
    size_t best = 0;
    // Starting one past the window means only marks aired within airingMatchMs of playedAt can
    // win.
    qint64 bestDistance = airingMatchMs + 1;
    for (const Marks &candidate : all) {
        const std::vector<TimeShift::TrackMark> &marks = *candidate.marks;
        const TimeShiftAudioSource &source = *candidate.source;
        for (size_t i = 0; i < marks.size(); ++i) {
            const TimeShift::TrackMark &mark = marks[i];
            if (folded(mark.record.artist()) != folded(artist) ||
                folded(mark.record.title()) != folded(title))
                continue;
            // A mark whose start has left, or that was on at tuning in, holds the oldest audio:
            // the row aired no later than that audio.
            const std::optional<qint64> at =
                source.receivedAtMicros(std::max(mark.offset, source.oldestOffset()));
            if (!at)
                continue;
            // Receipt times are in microseconds, while playedAt is compared in milliseconds.
            const qint64 airedMs = *at / 1000;
            const bool oldest = i == 0 && (!mark.startKnown || mark.offset < source.oldestOffset());
            // A mark holding the oldest audio matches at distance 0 when the row was played no
            // later than that audio. With airedMs 100000 and playedAt 90000, it scores 0 instead
            // of 10000.
            const qint64 distance =
                oldest && playedAt <= airedMs ? 0 : std::abs(airedMs - playedAt);
            // Because the comparison is strict, a tie keeps the earlier candidate, from an earlier
            // segment or an earlier mark.
            if (distance < bestDistance) {
                bestDistance = distance;
                bestMarks = &candidate;
                best = i;
            }
        }
    }
    // A song with no matching airing inside the window counts as gone from the buffer.
    if (!bestMarks) {
        Found gone;
        gone.block = Block::StartGone;
        return gone;
    }
    return _judge(*bestMarks, best);
}

SongKeeping::Block SongKeeping::currentSongBlock() const
{
    return _findCurrent().block;
}

SongKeeping::Block SongKeeping::airingBlock(const QString &artist, const QString &title,
                                            qint64 playedAt) const
{
    return _findAiring(artist, title, playedAt).block;
}

QFuture<void> SongKeeping::keepCurrentSong()
{
    return _keep(_findCurrent());
}

QFuture<void> SongKeeping::keepAiring(const QString &artist, const QString &title, qint64 playedAt)
{
    return _keep(_findAiring(artist, title, playedAt));
}

QFuture<QByteArray> SongKeeping::_coverFor(const std::optional<QUrl> &cover)
{
    // With no cover, the song is kept without a picture.
    if (!cover || cover->isEmpty())
        return QtFuture::makeReadyFuture(QByteArray());
    // The picture the window shows is usually kept already, and comes at once.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    // The fetch deletes itself through finish. The promise lives on in the shared pointer that
    // finish captures, so it outlives this call.
    auto *fetch = new CoverFetch(this);
    auto finish = [promise, fetch](const QByteArray &bytes) {
        promise->addResult(bytes);
        promise->finish();
        fetch->deleteLater();
    };
    connect(fetch, &CoverFetch::loaded, this, [finish](const QImage &image) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The picture is re-encoded as JPEG at quality 90, matching the mime type that is set on
        // the tags.
        image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90);
        finish(jpeg);
    });
    connect(fetch, &CoverFetch::failed, this, [finish] { finish(QByteArray()); });
    QFuture<QByteArray> future = promise->future();
    fetch->fetch(*cover);
    return future;
}

QFuture<void> SongKeeping::_keep(const Found &found)
{
    const auto source = found.source;
    if (found.block != Block::None || !source || source->isDisposed()) {
        // The reason given is the enum key's name, such as StartGone.
        const QString why = QString::fromLatin1(
            QMetaEnum::fromType<Block>().valueToKey(static_cast<int>(found.block)));
        qCInfo(lcTimeShift).noquote() << QStringLiteral("keep song unavailable: ") + why;
        emit keepFailed(why);
        return QtFuture::makeReadyFuture();
    }
    const TimeShift::TrackMark &mark = *found.mark;
    const std::optional<StreamCodec> codec = streamCodecOf(source->contentType());
    if (!codec) {
        const QString why = QStringLiteral("unsupported type ") + source->contentType();
        qCWarning(lcTimeShift).noquote() << QStringLiteral("keep song failed: ") + why;
        emit keepFailed(why);
        return QtFuture::makeReadyFuture();
    }
    SongFileRequest request;
    request.codec = *codec;
    request.tags.artist = mark.record.artist();
    request.tags.title = mark.record.title();
    request.tags.station = stationName;
    // The aired time is set only when the receipt time of the song's first byte is known.
    if (const std::optional<qint64> at = source->receivedAtMicros(mark.offset))
        request.tags.airedAt = QDateTime::fromMSecsSinceEpoch(*at / 1000);
    request.folder = folder();
    qCInfo(lcTimeShift).noquote() << QStringLiteral("keep song bytes=") +
                                         QString::number(mark.offset) + u'-' +
                                         QString::number(found.end) + QStringLiteral(" track=") +
                                         mark.key.value_or(QString());
    // The steps run in order: read the bytes, fetch the cover, then write on the thread pool. A
    // throw at any step skips the rest and reaches onFailed.
    return readSong(*source, mark.offset, found.end)
        .then(this,
              [this, request = std::move(request),
               cover = mark.cover](std::optional<QByteArray> audio) mutable {
                  if (!audio)
                      throw SongFileError("audio left the buffer");
                  request.audio = std::move(*audio);
                  return _coverFor(cover)
                      .then(this,
                            [request = std::move(request)](const QByteArray &picture) mutable {
                                request.tags.cover = picture;
                                // The JPEG type is set even when the picture is empty.
                                request.tags.coverMimeType = QStringLiteral("image/jpeg");
                                // Disk work and the remux stay off the UI thread.
                                return QtConcurrent::run([request = std::move(request)] {
                                    return writeSongFile(request);
                                });
                            })
                      .unwrap();
              })
        .unwrap()
        .then(this,
              [this](const QString &path) {
                  qCInfo(lcTimeShift).noquote() << QStringLiteral("song kept file=") + path;
                  emit songKept(QFileInfo(path).fileName());
              })
        .onFailed(this, [this](const std::exception &error) {
            // The exception's message becomes the reason passed to keepFailed.
            const QString why = QString::fromUtf8(error.what());
            qCWarning(lcTimeShift).noquote() << QStringLiteral("keep song failed: ") + why;
            emit keepFailed(why);
        });
}

} // namespace orvo
