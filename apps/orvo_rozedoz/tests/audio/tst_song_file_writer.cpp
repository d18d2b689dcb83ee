// A kept song's file: cut to whole frames of the stream's own bytes, tagged, named safely and
// written through a temporary file.
#include "audio/song_file_writer.h"

#include "audio/song_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Converts through UTF-8 (the true argument to to8Bit), so Polish letters read back from tags
// compare equal to the QString originals.
QString fromTagLib(const TagLib::String &text)
{
    return QString::fromStdString(text.to8Bit(true));
}

// Copies the raw bytes of a TagLib picture so they can be compared byte for byte with the cover
// given in the request.
QByteArray fromTagLib(const TagLib::ByteVector &bytes)
{
    return QByteArray(bytes.data(), bytes.size());
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover dot-named temporary file would still
    // make the folder checks fail.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

class TestSongFileWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;
    // Whole encoded tones, made once in initTestCase and sliced or copied by each test.
    QByteArray _mp3;
    QByteArray _aac;
    // Counts the folders handed out, so each test writes into a fresh, empty folder kept1, kept2
    // and so on.
    int _folders = 0;

    // Only builds the path and does not create the folder; keptFileReadsBack relies on
    // writeSongFile creating it, while the failure test calls mkpath itself.
    QString newFolder() { return _dir.filePath(u"kept%1"_s.arg(++_folders)); }

    // A minimal request whose expected file name is Artist - Title.mp3, as the failure test
    // assumes.
    SongFileRequest mp3Request(const QString &folder)
    {
        SongFileRequest request;
        request.audio = _mp3;
        request.codec = StreamCodec::mp3;
        request.tags.artist = u"Artist"_s;
        request.tags.title = u"Title"_s;
        request.folder = folder;
        return request;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Six seconds of tone per codec, the 6 that expectedSeconds later scales.
        _mp3 = testing::encodedTone(u"mp3"_s, _dir.filePath(u"tone.mp3"_s), 6);
        _aac = testing::encodedTone(u"aac"_s, _dir.filePath(u"tone.aac"_s), 6);
        // Without ffmpeg the fixtures come back empty; stopping here keeps later checks from
        // failing for an unrelated reason.
        QVERIFY2(!_mp3.isEmpty() && !_aac.isEmpty(), "ffmpeg made no fixture");
    }

    // Cut in the middle of frames at both ends, as marks fall: the file holds whole frames of
    // the very bytes given, its tags and length read back the same with TagLib and ffprobe.
    void keptFileReadsBack_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp3") << u"mp3"_s;
        QTest::newRow("aac") << u"aac"_s;
    }
    void keptFileReadsBack()
    {
        QFETCH(QString, codec);
        const bool mp3 = codec == u"mp3";
        const QByteArray &whole = mp3 ? _mp3 : _aac;
        // Offsets chosen to land mid-frame at both ends, so the writer must find frame boundaries
        // in the given bytes itself.
        const qint64 from = 1001;
        const qint64 to = whole.size() - 517;
        SongFileRequest request;
        request.audio = whole.mid(from, to - from);
        request.codec = mp3 ? StreamCodec::mp3 : StreamCodec::aac;
        request.tags = {u"Zespół Ćma"_s, u"Żółta łódź"_s, u"Radio ORVO"_s,
                        QDateTime(QDate(2026, 12, 17), QTime(21, 14, 5)), testing::coverJpeg(),
                        u"image/jpeg"_s};
        request.folder = newFolder();
        const QString path = writeSongFile(request);
        // AAC is expected inside an MP4 container, hence the .m4a extension, and the non-ASCII
        // tags survive into the name unchanged.
        QCOMPARE(path, request.folder + u"/Zespół Ćma - Żółta łódź."_s + (mp3 ? u"mp3"_s : u"m4a"_s));
        // Exactly one file, so the temporary file was renamed into place rather than left beside
        // it.
        QCOMPARE(filesIn(request.folder), QStringList{QFileInfo(path).fileName()});
        // Readable by the listener's other programs, unlike the owner-only temporary file.
        QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOther));

        // The cut loses under a frame at each end of the fixture's share of the tone.
        const double expectedSeconds = 6.0 * double(to - from) / double(whole.size());
        // One frame's duration at the assumed 44100 Hz: 1152 samples for mp3, about 0.026 s, 1024
        // for AAC, about 0.023 s; the tolerance of two frames plus 0.03 s is about 0.082 s for
        // mp3.
        const double frameSeconds = mp3 ? 1152.0 / 44100 : 1024.0 / 44100;
        // TagLib opens files by a local 8-bit path, so the non-ASCII name must be encoded first.
        const QByteArray encodedPath = QFile::encodeName(path);
        if (mp3) {
            TagLib::MPEG::File file(encodedPath.constData());
            QVERIFY(file.isValid() && file.ID3v2Tag());
            const TagLib::ID3v2::Tag &tag = *file.ID3v2Tag();
            QCOMPARE(fromTagLib(tag.artist()), request.tags.artist);
            QCOMPARE(fromTagLib(tag.title()), request.tags.title);
            // The station is stored in the TRSN frame and the recording time in TDRC, in ISO form
            // with seconds.
            QCOMPARE(fromTagLib(tag.frameListMap()["TRSN"].front()->toString()), u"Radio ORVO"_s);
            QCOMPARE(fromTagLib(tag.frameListMap()["TDRC"].front()->toString()), u"2026-12-17T21:14:05"_s);
            const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(
                tag.frameListMap()["APIC"].front());
            QVERIFY(picture);
            QCOMPARE(fromTagLib(picture->picture()), request.tags.cover);
            QVERIFY(std::abs(file.audioProperties()->lengthInMilliseconds() / 1000.0 - expectedSeconds) < 2 * frameSeconds + 0.03);
            // Right after the tag: whole frames to the end, a contiguous run of the given bytes.
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            QVERIFY(bytes.startsWith("ID3"));
            const auto syncsafe = [&bytes](int at) { return qint64(quint8(bytes.at(at)) & 0x7f); };
            // The ID3v2 header is 10 bytes and its size is four bytes of seven bits each: bytes 0,
            // 0, 2, 1 give 2·128+1 = 257, so the audio starts at 267.
            const qint64 tagEnd = 10 + (syncsafe(6) << 21 | syncsafe(7) << 14 | syncsafe(8) << 7 | syncsafe(9));
            const QByteArray audio = bytes.mid(tagEnd);
            qint64 frameEnd = 0;
            // Walks frame by frame with the writer's own frameLengthAt, which stops at the first
            // place holding no frame; frameEnd equal to the audio size means no partial frame or
            // trailing junk.
            while (const std::optional<qint64> frame = frameLengthAt(audio, frameEnd, StreamCodec::mp3))
                frameEnd += *frame;
            QVERIFY(frameEnd > 0);
            QCOMPARE(frameEnd, audio.size());
            // The written audio must appear verbatim inside the slice, starting and ending under
            // 1000 bytes from its edges: only partial frames were trimmed, nothing was re-encoded.
            const qint64 at = request.audio.indexOf(audio);
            QVERIFY2(at >= 0 && at < 1000, "the audio is not the stream's own bytes");
            QVERIFY(request.audio.size() - (at + audio.size()) < 1000);
        } else {
            TagLib::MP4::File file(encodedPath.constData());
            QVERIFY(file.isValid() && file.tag());
            TagLib::MP4::Tag &tag = *file.tag();
            QCOMPARE(fromTagLib(tag.artist()), request.tags.artist);
            QCOMPARE(fromTagLib(tag.title()), request.tags.title);
            // For MP4 the station goes in a freeform atom, the date in the day atom, and exactly
            // one cover in covr.
            QCOMPARE(fromTagLib(tag.item("----:com.apple.iTunes:RADIOSTATION").toStringList().front()), u"Radio ORVO"_s);
            QCOMPARE(fromTagLib(tag.item("\251day").toStringList().front()), u"2026-12-17T21:14:05"_s);
            const TagLib::MP4::CoverArtList covers = tag.item("covr").toCoverArtList();
            QCOMPARE(covers.size(), 1u);
            QCOMPARE(fromTagLib(covers.front().data()), request.tags.cover);
            QVERIFY(std::abs(file.audioProperties()->lengthInMilliseconds() / 1000.0 - expectedSeconds) < 2 * frameSeconds + 0.03);
        }

        // A second, independent reader: the fixture's ffprobe output must agree with TagLib on
        // tags, codec and length.
        const QJsonObject probed = testing::probe(path);
        const QJsonObject tags = probed[u"format"_s][u"tags"_s].toObject();
        QCOMPARE(tags[u"artist"_s].toString(), request.tags.artist);
        QCOMPARE(tags[u"title"_s].toString(), request.tags.title);
        QCOMPARE(tags[u"date"_s].toString(), u"2026-12-17T21:14:05"_s);
        QCOMPARE(probed[u"streams"_s][0][u"codec_name"_s].toString(), mp3 ? u"mp3"_s : u"aac"_s);
        const double probedSeconds = probed[u"format"_s][u"duration"_s].toString().toDouble();
        QVERIFY2(std::abs(probedSeconds - expectedSeconds) < 2 * frameSeconds + 0.03,
                 qPrintable(u"%1 s, expected %2 s"_s.arg(probedSeconds).arg(expectedSeconds)));
    }

    // A failure at the last step leaves nothing: no file under the final name, no temporary
    // file; a file already there keeps its bytes, and the next song there gets a number.
    void failureLeavesNoFileAndNamesStayUnique()
    {
        const QString folder = newFolder();
        QVERIFY(QDir().mkpath(folder));
        SongFileRequest failing = mp3Request(folder);
        // Called with the fully written temporary file just before the final rename; throwing here
        // simulates a failure at that last step.
        failing.beforeRename = [](const QString &temporary) {
            QVERIFY(QFileInfo(temporary).size() > 0);
            throw SongFileError("disk went away");
        };
        QVERIFY_THROWS_EXCEPTION(SongFileError, writeSongFile(failing));
        // An empty listing shows that neither the final file nor the temporary file remains.
        QCOMPARE(filesIn(folder), QStringList());

        QFile existing(folder + u"/Artist - Title.mp3"_s);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("mine") == 4);
        existing.close();
        // The existing name is never overwritten; numbering starts at (2), then (3).
        QCOMPARE(writeSongFile(mp3Request(folder)), folder + u"/Artist - Title (2).mp3"_s);
        QCOMPARE(writeSongFile(mp3Request(folder)), folder + u"/Artist - Title (3).mp3"_s);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), "mine"_ba);
        // The user's file plus the two numbered songs.
        QCOMPARE(filesIn(folder).size(), 3);

        // Audio with no frames in it is refused before anything is written.
        SongFileRequest noise = mp3Request(newFolder());
        // A run of one repeated byte that the test expects to hold no frame at all.
        noise.audio = QByteArray(20000, '\x5a');
        QVERIFY_THROWS_EXCEPTION(SongFileError, writeSongFile(noise));
        // Passes whether or not the folder was created, as long as nothing was written into it.
        QCOMPARE(filesIn(noise.folder), QStringList());
    }

    void unsafeNames_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"Artist"_s << u"Title"_s << u"Artist - Title"_s;
        // Slashes become underscores and the leading dot is replaced, so the name cannot climb out
        // of the folder.
        QTest::newRow("path") << u"../../etc"_s << u"passwd"_s << u"_.._etc - passwd"_s;
        // A name that reduces to nothing falls back to Song, with no dangling separator.
        QTest::newRow("hidden") << u".."_s << u""_s << u"Song"_s;
        QTest::newRow("dot file") << u""_s << u".bashrc"_s << u"bashrc"_s;
        QTest::newRow("separators") << u"AC/DC"_s << u"a\\b:c*d?\"<>|"_s << u"AC_DC - a_b_c_d_____"_s;
        // The tab becomes a space; other control characters and the direction override become
        // underscores.
        QTest::newRow("controls") << u"A\tB\u0001"_s << u"C\u202Ed"_s << u"A B_ - C_d"_s;
        QTest::newRow("nothing") << u"  "_s << u""_s << u"Song"_s;
        // Each ż takes two UTF-8 bytes, so the cut keeps maxFileNameBytes/2 of them and drops the
        // separator and title entirely.
        QTest::newRow("long") << QString(200, u'ż') << u"x"_s << QString(maxFileNameBytes / 2, u'ż');
        // The four-byte emoji would not fit, so it is dropped whole rather than split into half a
        // surrogate pair.
        QTest::newRow("long, no half emoji") << QString(197, u'a') << u"😀"_s << QString(197, u'a') + u" -"_s;
    }
    void unsafeNames()
    {
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(safeSongFileName(artist, title), name);
    }

    // A name that tries to leave the folder still lands in it.
    void fileStaysInItsFolder()
    {
        SongFileRequest request = mp3Request(newFolder());
        request.tags.artist = u"../../.."_s;
        request.tags.title = u"/tmp/x"_s;
        const QString path = writeSongFile(request);
        // The file's parent is the request folder itself, so the slashes in the tags made no
        // subfolders and escaped nothing.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(request.folder).absoluteFilePath());
        QCOMPARE(filesIn(request.folder), QStringList{QFileInfo(path).fileName()});
    }
};

// Runs the tests without a GUI application, since nothing here needs a display.
QTEST_GUILESS_MAIN(TestSongFileWriter)
#include "tst_song_file_writer.moc"
