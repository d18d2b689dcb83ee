// Keeping a song from the local station's stream: offered only while the song's start and end
// are both buffered, the menu entry saying why otherwise, and the kept file tagged and as long
// as the audio between its marks.
#include "audio/song_fixture.h"
#include "base/error_hooks.h"
#include "http_client_factory.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"
#include "ui/quick_scene.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <taglib/fileref.h>
#include <taglib/tag.h>

// Links the statically built QML module, so the scene's import OrvoRozedoz can find SongMenu.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// The time allowed for reaching PlaybackStatus::playing.
constexpr int playingTimeoutMs = 30000;

struct Mark
{
    // Stream byte offset where the logged track starts. Later it is divided by bytes per second to
    // get seconds.
    qint64 offset;
    // True when the start came from a stream title change, false when it came from a report.
    bool exact;
    QString artist;
    QString title;
};

// The track starts the model logged, in order; a start made exact later replaces its first.
QList<Mark> loggedMarks(const testing::LogCapture &log)
{
    // Group 1 is the offset, group 2 the source and group 3 the track key.
    // DotMatchesEverythingOption lets the key match any character.
    static const QRegularExpression pattern(
        u"^\\[timeshift\\] track starts at (\\d+) \\((stream title|report)\\) track=(.*)$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    QList<Mark> marks;
    for (const QString &line : log.linesStartingWith(u"[timeshift] track starts at"_s)) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        // Artist and title are joined by a NUL character. value() gives an empty string when a
        // part is missing.
        const QStringList key = match.captured(3).split(QChar(u'\0'));
        const Mark mark{match.captured(1).toLongLong(), match.captured(2) == u"stream title",
                        key.value(0), key.value(1)};
        // Two consecutive marks for the same artist and title merge into one, so a song aired
        // twice in a row counts once.
        if (!marks.isEmpty() && marks.constLast().artist == mark.artist && marks.constLast().title == mark.title)
            marks.last() = mark;
        else
            marks.append(mark);
    }
    return marks;
}

// The history row of the first airing of `mark` since `since` (ms since the epoch).
std::optional<qint64> playedAtOf(PlayerModel &model, const Mark &mark, qint64 since)
{
    std::optional<qint64> found;
    for (const NowPlayingHistoryEntry &entry : model.history()->historyEntries()) {
        // Matching ignores case, and rows older than since are skipped. Returns nullopt when this
        // run's history has no such row.
        if (entry.artist().compare(mark.artist, Qt::CaseInsensitive) == 0 &&
            entry.title().compare(mark.title, Qt::CaseInsensitive) == 0 && entry.playedAt() >= since)
            found = entry.playedAt(); // newest first: the last one found is the first airing
    }
    return found;
}
} // namespace

class TestSongKeeping : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // Fails the whole run early if the temporary directory could not be made.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    // The chosen folder outlives the run; an empty choice goes back to the music folder.
    void chosenFolderIsKept()
    {
        PlayerModel::Config config;
        config.settingsFile = _dir.filePath(u"folder.conf"_s);
        config.historyDatabasePath = _dir.filePath(u"folder.db"_s);
        config.audio.nullAudioOutput = true;
        config.metadata = testing::offlineMetadata();
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        // A space and a '#' are characters a URL must escape, so they test the conversion between
        // URL and local path in both directions.
        const QString chosen = _dir.filePath(u"Moje #1 piosenki"_s);
        {
            PlayerModel model(config);
            QVERIFY(testing::awaitFuture(model.initialized()));
            QCOMPARE(model.songKeeping()->folder(), music);
            QVERIFY(!model.songKeeping()->isFolderChosen());
            QVERIFY(testing::awaitFuture(model.songKeeping()->setFolder(QUrl::fromLocalFile(chosen))));
            QCOMPARE(model.songKeeping()->folderUrl(), QUrl::fromLocalFile(chosen));
        }
        PlayerModel again(config);
        QVERIFY(testing::awaitFuture(again.initialized()));
        QCOMPARE(again.songKeeping()->folder(), chosen);
        QVERIFY(again.songKeeping()->isFolderChosen());
        // An empty URL clears the choice.
        QVERIFY(testing::awaitFuture(again.songKeeping()->setFolder(QUrl())));
        QCOMPARE(again.songKeeping()->folder(), music);
    }

    void keepsOnlyASongWhollyBuffered_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("extension");
        // A memory window of two seconds and a disk buffer: the song is read mostly from disk.
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("mp3") << u"tovani-mp3-128"_s << u"mp3"_s << false;
        QTest::newRow("aac") << u"tovani-aac-64"_s << u"m4a"_s << false;
        QTest::newRow("mp3 on disk") << u"tovani-mp3-128"_s << u"mp3"_s << true;
    }
    void keepsOnlyASongWhollyBuffered()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, extension);
        QFETCH(bool, onDisk);
        testing::LogCapture log;
        // Tracks of six seconds make song changes frequent enough to find two exact marks within
        // the wait below.
        testing::LocalStation station({u"--track-seconds"_s, u"6"_s});
        QVERIFY2(station.isReady(), "the local station did not start");
        // Each row gets its own name, so rows do not share files, folders or history.
        const QString name = endpoint + (onDisk ? u"-disk"_s : QString());
        const QString folder = _dir.filePath(name);
        const QString settings = _dir.filePath(name + u".conf"_s);
        {
            QSettings seed(settings, QSettings::IniFormat);
            seed.setValue(u"lastEndpointId"_s, endpoint);
            if (onDisk)
                seed.setValue(u"keepBehindLiveMinutes"_s, 30);
        }
        PlayerModel::Config config;
        config.settingsFile = settings;
        config.historyDatabasePath = _dir.filePath(name + u".db"_s);
        if (onDisk) {
            // A two-second memory window cannot hold a six-second song, so most of the kept audio
            // must come from the disk buffer.
            config.source.windowMicros = 2'000'000;
            config.source.disk.folder = _dir.filePath(u"behind-live/"_s + name);
        }
        config.audio.nullAudioOutput = true;
        config.catalogue = station.catalogue();
        config.metadata = testing::offlineMetadata();
        // Every metadata origin points at the local station, so lookups stay on the test machine.
        config.metadata.siteOrigin = station.site();
        config.metadata.coverServiceOrigin = station.site();
        config.metadata.musicBrainzOrigin = station.site();
        config.metadata.coverArtArchiveOrigin = station.site();
        config.metadataPollMs = 1000;
        PlayerModel model(config);
        QVERIFY(testing::awaitFuture(model.initialized()));
        SongKeeping &keeping = *model.songKeeping();
        QVERIFY(testing::awaitFuture(keeping.setFolder(QUrl::fromLocalFile(folder))));
        // Nothing plays yet, so nothing can be kept.
        QCOMPARE(keeping.currentSongBlock(), SongKeeping::Block::Idle);

        testing::QuickScene scene("import QtQuick\nimport OrvoRozedoz\nItem {\n"
                                  "    required property PlayerModel model\n"
                                  "    SongMenu { objectName: \"menu\"; playerModel: model }\n}\n",
                                  QSize(400, 400), QColor(5, 5, 5), {{u"model"_s, QVariant::fromValue(&model)}});
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QVERIFY(scene.show());
        QObject *menu = scene.root()->findChild<QObject *>(u"menu"_s);
        QObject *item = menu->findChild<QObject *>(u"keepSongItem"_s);
        QVERIFY(item);
        // Opens the menu as it would be for one airing, reads the keep entry's enabled state and
        // text, then closes it, so the next call starts fresh.
        auto openAndRead = [&](const QVariant &artist, const QVariant &title, const QVariant &playedAt) {
            QMetaObject::invokeMethod(menu, "openFor", Q_ARG(QVariant, artist), Q_ARG(QVariant, title),
                                      Q_ARG(QVariant, playedAt));
            const std::pair<bool, QString> shown{item->property("enabled").toBool(), item->property("text").toString()};
            QMetaObject::invokeMethod(menu, "close");
            return shown;
        };
        // As the now-playing panel opens it: the song heard, no time of play.
        auto openNowPlaying = [&] {
            const NowPlaying heard = model.track()->nowPlaying();
            return openAndRead(heard.artist(), heard.title(), QVariant());
        };

        // Taken before play, so only history rows from this run are matched.
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        // play's future is handed to catchUncaught instead of being awaited. The QTRY below waits
        // for playing.
        catchUncaught(model.play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model.playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QCOMPARE(model.playback()->currentEndpoint().id(), endpoint);
        // At live, the song on air has not ended.
        QTRY_VERIFY(model.track()->nowPlaying().hasTrack());
        QCOMPARE(keeping.currentSongBlock(), SongKeeping::Block::StillPlaying);
        QCOMPARE(openNowPlaying(),
                 std::make_pair(false, u"Keep this song (still playing)"_s));

        // A song between two changes the stream named is wholly buffered; station breaks are
        // passed over.
            Mark song{}, next{};
        qint64 playedAt = 0;
        // Finds the first pair of consecutive exact marks that both have a history row since
        // startedAt, where the first is an airing that is not NoSong. It fills song, next and
        // playedAt. Returning false lets the QTRY retry.
        auto songBetweenExactMarks = [&] {
            const QList<Mark> marks = loggedMarks(log);
            for (qsizetype i = 0; i + 1 < marks.size(); ++i) {
                const std::optional<qint64> at = playedAtOf(model, marks.at(i), startedAt);
                const std::optional<qint64> nextAt = playedAtOf(model, marks.at(i + 1), startedAt);
                if (!marks.at(i).exact || !marks.at(i + 1).exact || !at || !nextAt ||
                    keeping.airingBlock(marks.at(i).artist, marks.at(i).title, *at) == SongKeeping::Block::NoSong)
                    continue;
                song = marks.at(i);
                next = marks.at(i + 1);
                playedAt = *at;
                return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(songBetweenExactMarks(), 90000);
        QCOMPARE(keeping.airingBlock(song.artist, song.title, playedAt), SongKeeping::Block::None);
        QCOMPARE(openAndRead(song.artist, song.title, playedAt), std::make_pair(true, u"Keep this song"_s));
        // The song that is on now is not yet over; an airing not in the buffer has left it.
        const Mark onAir = loggedMarks(log).constLast();
        const std::optional<qint64> onAirAt = playedAtOf(model, onAir, startedAt);
        if (onAirAt && model.track()->liveNowPlaying().hasTrack() && model.track()->liveNowPlaying().title() == onAir.title)
            QCOMPARE(keeping.airingBlock(onAir.artist, onAir.title, *onAirAt), SongKeeping::Block::StillPlaying);
        // An hour before the real airing lies before anything buffered, so its start is gone.
        QCOMPARE(keeping.airingBlock(song.artist, song.title, playedAt - 3600 * 1000),
                 SongKeeping::Block::StartGone);
        QCOMPARE(openAndRead(song.artist, song.title, playedAt - 3600 * 1000),
                 std::make_pair(false, u"Keep this song (start no longer kept)"_s));

        // Behind live inside the song, the now-playing panel's entry keeps it too.
        auto source = model.playback()->audioSource();
        // kbps × 1000 / 8: 128 kbps gives 16000 bytes per second.
        const double bytesPerSecond = model.playback()->currentEndpoint().bitrateKbps() * 1000.0 / 8.0;
        // Seconds from the live edge back to the middle of the song. For example, an edge of
        // 400000 with marks at 100000 and 196000 gives (400000 − 148000) / 16000 = 15.75 s.
        const double behind = double(source->liveEdge() - (song.offset + next.offset) / 2) / bytesPerSecond;
        QVERIFY(testing::awaitFuture(model.setRewindDelaySeconds(behind, false)));
        QCOMPARE(model.track()->nowPlaying().title(), song.title);
        QCOMPARE(keeping.currentSongBlock(), SongKeeping::Block::None);
        QCOMPARE(openNowPlaying(), std::make_pair(true, u"Keep this song"_s));

        if (onDisk)
            QVERIFY(song.offset < source->baseOffset());
        QSignalSpy kept(&keeping, &SongKeeping::songKept);
        QVERIFY(testing::awaitFuture(keeping.keepCurrentSong(), 60000));
        QCOMPARE(kept.size(), 1);
        // songKept's first argument is the file name relative to the folder.
        const QString path = folder + u'/' + kept.at(0).at(0).toString();
        QCOMPARE(QFileInfo(path).suffix(), extension);
        // Hidden files are counted too, so no temporary file may be left beside the kept one.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

        const TagLib::FileRef file(QFile::encodeName(path).constData());
        QVERIFY(!file.isNull() && file.tag() && file.audioProperties());
        QCOMPARE(QString::fromStdString(file.tag()->artist().to8Bit(true)), song.artist);
        QCOMPARE(QString::fromStdString(file.tag()->title().to8Bit(true)), song.title);
        // As long as the audio between the marks, to a frame or two and the encoder's swing.
        const double expected = double(next.offset - song.offset) / bytesPerSecond;
        const double tagLibSeconds = file.audioProperties()->lengthInMilliseconds() / 1000.0;
        const QJsonObject probed = testing::probe(path);
        const double probedSeconds = probed[u"format"_s][u"duration"_s].toString().toDouble();
        QCOMPARE(probed[u"format"_s][u"tags"_s][u"title"_s].toString(), song.title);
        QVERIFY2(std::abs(tagLibSeconds - expected) < 0.05 * expected + 0.1 &&
                     std::abs(probedSeconds - expected) < 0.05 * expected + 0.1,
                 qPrintable(u"TagLib %1 s, ffprobe %2 s, marks %3 s"_s.arg(tagLibSeconds).arg(probedSeconds).arg(expected)));
        QVERIFY(!log.linesStartingWith(u"[timeshift] song kept file="_s).isEmpty());

        // Pause ends the connection and its buffer; with a disk buffer it goes on recording.
        QVERIFY(testing::awaitFuture(model.pause()));
        QCOMPARE(keeping.currentSongBlock(), onDisk ? SongKeeping::Block::None : SongKeeping::Block::Idle);
    }
};

// A custom main, because the HTTP defaults, audio backend and software renderer must be set up
// after QApplication exists and before any test runs.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    AudioPlayer::initializeBackend();
    testing::QuickScene::useSoftwareRenderer();
    TestSongKeeping test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_song_keeping.moc"
