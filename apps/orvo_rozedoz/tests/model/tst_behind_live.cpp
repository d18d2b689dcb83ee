// Behind live on disk with a real model playing the local station: pause goes on recording and
// play goes on from the paused moment; a history row plays again from its song's first byte.
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Every endpoint of the local station's first stream is MP3 at 128 kbit/s.
constexpr qint64 bytesPerSecond = 128 * 1000 / 8;
// The station's in-stream metadata interval: a title changes on such a boundary.
constexpr qint64 icyInterval = 16000;
} // namespace

class TestBehindLive : public QObject
{
    Q_OBJECT
    std::unique_ptr<testing::LocalStation> _station;
    QTemporaryDir _dir;
    int _models = 0;

    // A model keeping 30 minutes on disk, with two seconds in memory so that older audio is
    // read from disk; `diskBound` bytes at most on disk (0: as long as 30 minutes take).
    std::unique_ptr<PlayerModel> startModel(qint64 diskBound = 0, int sleepMinuteMs = 0)
    {
        ++_models;
        PlayerModel::Config config;
        config.settingsFile = _dir.filePath(u"model-%1.conf"_s.arg(_models));
        config.historyDatabasePath = _dir.filePath(u"history-%1.db"_s.arg(_models));
        config.audio.nullAudioOutput = true;
        config.catalogue = _station->catalogue();
        config.metadata = testing::offlineMetadata();
        config.metadata.siteOrigin = _station->site();
        config.metadataPollMs = 500;
        config.source.windowMicros = 2'000'000;
        config.source.disk.folder = _dir.filePath(u"cache/behind-live/run-%1"_s.arg(_models));
        config.source.disk.maxBytes = diskBound;
        config.source.disk.pieceBytes = 8000;
        if (sleepMinuteMs > 0) {
            config.sleepMinuteMs = sleepMinuteMs;
            config.sleepFadeMs = 500;
        }
        auto model = std::make_unique<PlayerModel>(config);
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        testing::awaitFuture(model->timeShift()->setKeepBehindLiveMinutes(30));
        return model;
    }

    static bool playing(const PlayerModel &model)
    {
        return model.playback()->status() == PlaybackStatus::playing;
    }

private slots:
    void initTestCase()
    {
        _station =
            std::make_unique<testing::LocalStation>(QStringList{u"--track-seconds"_s, u"8"_s});
        QVERIFY2(_station->isReady(), "the local station did not start");
    }
    void cleanupTestCase() { _station.reset(); }

    void pausePlayGoesOnFromThePausedMoment_data()
    {
        QTest::addColumn<qint64>("diskBound");
        QTest::addColumn<bool>("backToLive");
        QTest::newRow("within the buffer") << 0LL << false;
        // Three seconds kept: a longer pause goes on from the oldest audio kept.
        QTest::newRow("longer than the buffer") << 3 * bytesPerSecond << false;
        QTest::newRow("back to live while paused") << 0LL << true;
    }

    void pausePlayGoesOnFromThePausedMoment()
    {
        QFETCH(qint64, diskBound);
        QFETCH(bool, backToLive);
        auto model = startModel(diskBound);
        QVERIFY(model);
        model->play();
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto source = model->playback()->audioSource();
        QVERIFY(source && source->diskBuffer());

        const qint64 pausedAt = source->liveEdge() - source->rewindOffsetBytes();
        testing::awaitFuture(model->pause());
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        // The connection goes on recording while the sound is stopped: five seconds' worth.
        QTRY_VERIFY_WITH_TIMEOUT(source->liveEdge() >= pausedAt + 5 * bytesPerSecond, 30000);
        QCOMPARE(model->playback()->audioSource(), source);
        if (backToLive)
            testing::awaitFuture(model->setRewindDelaySeconds(0, true));

        const qint64 oldest = source->oldestOffset();
        const qint64 live = source->liveEdge();
        testing::awaitFuture(model->play());
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        // The same connection, not a new one, and the playhead where the pause said.
        QCOMPARE(model->playback()->audioSource(), source);
        QVERIFY(source->requestBase());
        const qint64 base = *source->requestBase();
        if (backToLive) {
            QVERIFY(base >= live);
            QVERIFY(model->timeShift()->rewindFollowsBuffer());
        } else if (diskBound > 0) {
            // The paused moment has gone: the oldest audio kept, well behind live.
            QVERIFY(pausedAt < oldest);
            QVERIFY2(base >= oldest && base <= oldest + 8000,
                     qPrintable(u"%1 %2"_s.arg(base).arg(oldest)));
            QVERIFY(base < live - bytesPerSecond);
        } else {
            QCOMPARE(base, pausedAt);
            QVERIFY(!model->timeShift()->rewindFollowsBuffer());
            QVERIFY(model->timeShift()->rewindDelaySeconds() >= 4.5);
        }
    }

    // The sleep timer's last step pauses, and that pause closes the connection as a pause
    // without a disk buffer does.
    void sleepTimerPauseClosesTheConnection()
    {
        auto model = startModel(0, 300);
        QVERIFY(model);
        model->play();
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto source = model->playback()->audioSource();
        QVERIFY(source && source->diskBuffer());
        const QString folder = source->diskBuffer()->config().folder;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder), 30000); // made with the first write

        model->sleepTimer()->setMinutes(1);
        QTRY_VERIFY_WITH_TIMEOUT(model->sleepTimer()->minutes() == 0 &&
                                     model->playback()->status() == PlaybackStatus::idle,
                                 30000);
        // The connection is let go, and its audio on disk with it.
        QTRY_VERIFY_WITH_TIMEOUT(!model->playback()->audioSource(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 30000);
        // Play opens a new connection at live.
        testing::awaitFuture(model->play());
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        QVERIFY(model->timeShift()->rewindFollowsBuffer());
    }

    // A history row whose airing is buffered plays again from the byte where the station's
    // stream title changed, read back from disk.
    void playAgainStartsOnTheTitleChange()
    {
        auto model = startModel();
        QVERIFY(model);
        model->play();
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto source = model->playback()->audioSource();
        QSignalSpy changes(source.get(), &TimeShiftAudioSource::streamTitleChanged);
        TimeShift &timeShift = *model->timeShift();

        // The oldest row whose song began after the player tuned in, and so can be played
        // again; with a later title change in, its own change has come too.
        const NowPlayingHistoryEntry *row = nullptr;
        auto findRow = [&] {
            const QList<NowPlayingHistoryEntry> &entries = model->history()->entries()->entries();
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                if (timeShift.isAiringBuffered(entry->trackKey(), entry->playedAt())) {
                    row = &*entry;
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 2 && findRow(), 60000);
        // Past the memory window: what plays comes from disk.
        QTRY_VERIFY_WITH_TIMEOUT(source->baseOffset() > changes.last().at(0).toLongLong() + 1,
                                 30000);
        QVERIFY(findRow());
        const QString key = row->trackKey();
        const qint64 playedAt = row->playedAt();

        testing::awaitFuture(timeShift.playAiring(key, playedAt));
        QVERIFY(source->requestBase());
        const qint64 start = *source->requestBase();
        QList<qint64> changeOffsets;
        for (const QList<QVariant> &change : std::as_const(changes))
            changeOffsets.append(change.at(0).toLongLong());
        QVERIFY2(changeOffsets.contains(start), qPrintable(u"%1 not a title change"_s.arg(start)));
        QCOMPARE(start % icyInterval, 0);
        QVERIFY(start < source->baseOffset());
        QVERIFY(!timeShift.rewindFollowsBuffer());
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        QCOMPARE(model->playback()->audioSource(), source);
    }

    // A failover while paused: the old connection's audio is kept as a past segment while the
    // next endpoint records on. Play goes on in the old segment from the paused moment and
    // crosses into the new one; a row aired before the failover plays again from its title
    // change; back to one minute in memory drops the past segment with its files.
    void pauseAcrossFailoverGoesOnInTheOldSegment()
    {
        auto model = startModel();
        QVERIFY(model);
        model->play();
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto old = model->playback()->audioSource();
        QVERIFY(old && old->diskBuffer());
        QSignalSpy changes(old.get(), &TimeShiftAudioSource::streamTitleChanged);
        TimeShift &timeShift = *model->timeShift();
        QString key;
        QString artist;
        QString title;
        qint64 playedAt = 0;
        // The oldest row that can be played again: a later song began after it.
        auto findRow = [&] {
            const QList<NowPlayingHistoryEntry> &entries = model->history()->entries()->entries();
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                if (timeShift.isAiringBuffered(entry->trackKey(), entry->playedAt())) {
                    key = entry->trackKey();
                    artist = entry->artist();
                    title = entry->title();
                    playedAt = entry->playedAt();
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 2 && findRow(), 60000);

        const qint64 pausedAt = old->liveEdge() - old->rewindOffsetBytes();
        testing::awaitFuture(model->pause());
        QVERIFY(model->playback()->audioSource() == old);
        // Some audio after the paused moment, so that the old segment goes on for a while.
        QTRY_VERIFY_WITH_TIMEOUT(old->liveEdge() >= pausedAt + 5 * bytesPerSecond, 30000);
        const QString path = model->playback()->currentEndpoint().url().path();
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=drop&seconds=0"_s.arg(path)));
        // The next endpoint records on while the listener is still paused.
        QTRY_VERIFY_WITH_TIMEOUT(
            model->playback()->audioSource() != old && model->playback()->audioSource() &&
                model->playback()->audioSource()->liveEdge() > 2 * bytesPerSecond,
            60000);
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(path)));
        const auto next = model->playback()->audioSource();
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QCOMPARE(model->playback()->pastSegments().size(), size_t(1));
        QCOMPARE(model->playback()->pastSegments().front().source, old);
        QVERIFY(!old->isDisposed() && old->isPastSegment());
        QVERIFY(timeShift.isAiringBuffered(key, playedAt));
        // Wholly in the old segment, so it can be kept too.
        QCOMPARE(model->songKeeping()->airingBlock(artist, title, playedAt),
                 SongKeeping::Block::None);

        QSignalSpy crossings(model->player(), &AudioPlayer::advancedToQueued);
        testing::awaitFuture(model->play());
        QCOMPARE(model->player()->source(), old);
        QCOMPARE(old->requestBase().value_or(-1), pausedAt);
        QVERIFY(!timeShift.rewindFollowsBuffer());
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        // Past the old segment's last byte, the new connection's audio follows in the same play.
        QTRY_VERIFY_WITH_TIMEOUT(model->player()->source() == next, 60000);
        QCOMPARE(crossings.count(), 1);
        QVERIFY(model->playback()->isPlayingOrBuffering());
        QCOMPARE(model->playback()->audioSource(), next);

        // Play again of a row aired before the failover: on its title-change byte, in the old
        // segment.
        testing::awaitFuture(timeShift.playAiring(key, playedAt));
        QCOMPARE(model->player()->source(), old);
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        QVERIFY(old->requestBase());
        QList<qint64> changeOffsets;
        for (const QList<QVariant> &change : std::as_const(changes))
            changeOffsets.append(change.at(0).toLongLong());
        QVERIFY2(changeOffsets.contains(*old->requestBase()),
                 qPrintable(u"%1 not a title change"_s.arg(*old->requestBase())));

        const QString oldFolder = old->diskBuffer()->config().folder;
        QVERIFY(QFileInfo::exists(oldFolder));
        testing::awaitFuture(timeShift.setKeepBehindLiveMinutes(1));
        QVERIFY(model->playback()->pastSegments().empty());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder), 30000);
    }

    // A failover while playing keeps the old connection as a past segment, and all segments
    // share the one disk bound: as the new connection records, the past segment's oldest
    // pieces go, and once emptied it goes with its files.
    void pastSegmentsShareTheDiskBound()
    {
        constexpr qint64 bound = 6 * bytesPerSecond;
        auto model = startModel(bound);
        QVERIFY(model);
        model->play();
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto old = model->playback()->audioSource();
        QTRY_VERIFY_WITH_TIMEOUT(old->diskBytes() >= bound - 8000, 30000);
        const QString oldFolder = old->diskBuffer()->config().folder;
        const QString path = model->playback()->currentEndpoint().url().path();
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=drop&seconds=0"_s.arg(path)));
        QTRY_VERIFY_WITH_TIMEOUT(model->playback()->audioSource() != old &&
                                     !model->playback()->pastSegments().empty(),
                                 60000);
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(path)));
        QCOMPARE(model->playback()->pastSegments().front().source, old);
        QVERIFY(old->isPastSegment());
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto next = model->playback()->audioSource();
        // The new connection grows; the past segment shrinks so that both stay within the bound
        // (one piece over at most: the newest piece of each store stays).
        QTRY_VERIFY_WITH_TIMEOUT(next->diskBytes() >= bound / 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(old->diskBytes() <= bound - next->diskBytes() + 8000, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(model->playback()->pastSegments().empty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder), 30000);
        QVERIFY(playing(*model));
    }

    // Sleep and wake with a disk buffer. By default the wake goes to live through a new
    // connection; with "Go on after sleep", sleep holds the playhead as a pause does, and the wake
    // plays on from it in the held connection, now a past segment, and then into the new one;
    // should the new connection fail or go quiet meanwhile, the sound goes on and the next
    // endpoint records behind it. A listener who had paused finds a new connection recording after the wake.
    void sleepAndWake_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::addColumn<bool>("pausedFirst");
        QTest::newRow("live by default") << false << false;
        QTest::newRow("go on after sleep") << true << false;
        QTest::newRow("paused before the sleep") << false << true;
    }

    void sleepAndWake()
    {
        QFETCH(bool, goOn);
        QFETCH(bool, pausedFirst);
        auto model = startModel();
        QVERIFY(model);
        testing::awaitFuture(model->timeShift()->setGoOnAfterSleep(goOn));
        model->play();
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const auto held = model->playback()->audioSource();
        QTRY_VERIFY_WITH_TIMEOUT(held->liveEdge() >= 13 * bytesPerSecond, 30000);
        testing::awaitFuture(model->setRewindDelaySeconds(12, false));
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        const qint64 pausedAt = held->liveEdge() - held->rewindOffsetBytes();
        if (pausedFirst)
            testing::awaitFuture(model->pause());

        testing::awaitFuture(model->playback()->onSleepChanged(true));
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QCOMPARE(model->playback()->audioSource() == held, goOn || pausedFirst);
        // The station goes on while the machine sleeps; here the held connection may record it.
        QTest::qWait(2000);
        testing::awaitFuture(model->playback()->onSleepChanged(false));
        QTRY_VERIFY_WITH_TIMEOUT(
            model->playback()->audioSource() && model->playback()->audioSource() != held, 30000);
        const auto next = model->playback()->audioSource();
        QSignalSpy crossings(model->player(), &AudioPlayer::advancedToQueued);

        if (pausedFirst) {
            // Still paused, the new connection recording; play goes on from the paused moment.
            QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
            QCOMPARE(model->playback()->pastSegments().front().source, held);
            QTRY_VERIFY_WITH_TIMEOUT(next->liveEdge() > 0, 30000);
            testing::awaitFuture(model->play());
        } else if (!goOn) {
            QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
            QVERIFY(model->timeShift()->rewindFollowsBuffer());
            QVERIFY(model->playback()->pastSegments().empty());
            QVERIFY(held->isDisposed());
            return;
        }
        QCOMPARE(model->player()->source(), held);
        QCOMPARE(held->requestBase().value_or(-1), pausedAt);
        QVERIFY(held->isPastSegment());
        QVERIFY(!model->timeShift()->rewindFollowsBuffer());
        QTRY_VERIFY_WITH_TIMEOUT(playing(*model), 30000);
        if (pausedFirst) {
            // Past the held audio, the new connection follows in the same play.
            QTRY_VERIFY_WITH_TIMEOUT(model->player()->source() == next, 60000);
            QCOMPARE(crossings.count(), 1);
            QVERIFY(model->playback()->isPlayingOrBuffering());
            return;
        }
        // The new connection drops while the held audio plays.
        QTRY_VERIFY_WITH_TIMEOUT(next->liveEdge() > 0, 30000);
        const QString path = next->uri().path();
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=drop&seconds=0"_s.arg(path)));
        QTRY_VERIFY_WITH_TIMEOUT(model->playback()->audioSource() != next, 30000);
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(path)));
        const auto third = model->playback()->audioSource();
        QVERIFY(third);
        QVERIFY(next->isPastSegment());

        // That one goes quiet, and the network changes, still behind live: the next connection
        // records on and the sound plays on.
        QTRY_VERIFY_WITH_TIMEOUT(third->liveEdge() > 0, 30000);
        const QString thirdPath = third->uri().path();
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=stall&seconds=0"_s.arg(thirdPath)));
        QTRY_VERIFY_WITH_TIMEOUT(third->msSinceLastByte() > 1500, 30000);
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(thirdPath)));
        QVERIFY(!model->playback()->standbySource());
        model->playback()->onPrimaryConnectionChanged();
        const auto fourth = model->playback()->audioSource();
        QVERIFY(fourth && fourth != third);
        QVERIFY(third->isPastSegment());
        // Held audio, then what each replaced connection kept, then the newest: all in one
        // play, without a new start.
        QTRY_VERIFY_WITH_TIMEOUT(model->player()->source() == fourth, 60000);
        QCOMPARE(crossings.count(), 3);
        QVERIFY(model->playback()->isPlayingOrBuffering());
    }
};

QTEST_MAIN(TestBehindLive)
#include "tst_behind_live.moc"
