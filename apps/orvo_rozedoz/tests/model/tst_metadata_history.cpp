/*
 * Tests how PlayerModel's metadata refreshes, cover lookups and play history work together. A
 * local TestHttpServer answers the now-playing, release-search and cover requests. Each test sets
 * the fixture fields that the server handlers read, starts a model whose config points every
 * origin at that server, and then runs refreshes by hand through PlayerModelTestAccess. It then
 * checks the current track, the stored plays and the history list. A message handler collects
 * every log line into a shared list that tests filter by prefix, so many assertions compare exact
 * log lines. initTestCase registers the handlers once, and init resets their inputs and the log
 * before each test function.
 */
#include "base/error_hooks.h"
#include "http_client_factory.h"
#include "model/player_model.h"
#include "history/list_announcements.h"
#include "history/song_history_store.h"
#include "test_http_server.h"
#include "test_support.h"
#include "write_protection.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::TestHttpRequest;
using orvo::testing::TestHttpResponse;
using orvo::testing::TestHttpServer;

namespace orvo {
// Calls the refresh and player-state handlers held by the model's track and playback members
// directly. Tests can then run a refresh under a chosen trigger name, which appears in the log as
// trigger=..., without waiting for the poll timer.
struct PlayerModelTestAccess
{
    static QFuture<void> refresh(PlayerModel &model, const QString &trigger)
    {
        // Returns that refresh's future, so awaiting it means the refresh has ended. In
        // failedRefreshChangesNothing it still completes after an HTTP 500, with the failure only
        // logged.
        return model._track->_refreshMetadata(trigger);
    }
    static void playerState(PlayerModel &model, const AudioPlayerState &state)
    {
        // Reports a player state as the audio player would, so eachChangeNotifiesOnlyItsGroup can
        // make a model play even though its audio output is null.
        model._playback->_handlePlayerState(state);
    }
};
} // namespace orvo

namespace {
// Guards g_log, because Qt may call the message handler from any thread that logs.
QMutex g_mutex;
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker lock(&g_mutex);
    // The prefixes the tests query begin with the category in brackets, such as "[metadata] ", so
    // each stored line keeps the category ahead of the message.
    g_log.append(logLine(context.category, message));
}
// Copies the matching lines, in the order they were logged, while holding the lock. Callers can
// then iterate over them while other threads keep logging.
QStringList logLines(const QString &prefix)
{
    QMutexLocker lock(&g_mutex);
    QStringList lines;
    for (const QString &line : std::as_const(g_log))
        if (line.startsWith(prefix))
            lines.append(line);
    return lines;
}

// Artist and title joined by a NUL character, the form the tests expect in logged keys and stored
// trackKey values; for example, key("A", "Song") gives "A", NUL, "Song".
QString key(const QString &artist, const QString &title)
{
    return artist + QChar(u'\0') + title;
}

// Plays recorded before the model starts, one a minute, the newest last.
void storeOldPlays(const QString &database, int count)
{
    // Opens the database directly, without a model, so the plays exist before any model loads the
    // file.
    SongHistoryStore store(database);
    for (int i = 0; i < count; ++i) {
        // Times are in milliseconds a minute apart: i = 3 gives 1,700,000,180,000, and with count
        // 40 the newest play lands 39 minutes after the first.
        const qint64 at = 1'700'000'000'000 + i * 60'000;
        const QString title = u"Old %1"_s.arg(i);
        // Each play is by "Past", is titled "Old <i>", is reported at "10:00" and has no cover
        // URL, so searches for the tests' own titles never match these rows.
        testing::awaitFuture(store.recordPlay({key(u"Past"_s, title), u"Past"_s, title, u"10:00"_s, std::nullopt,
                                               detail::playedDateSearchString(at), at}));
    }
    // Waits for the close so the store is shut before a model opens the same database file.
    testing::awaitFuture(store.close());
}

QList<SongHistoryRecord> storedPlays(SongHistoryStore &store)
{
    // 1000 is more plays than any test stores, so the list holds every stored play.
    QFuture<QList<SongHistoryRecord>> plays = store.fetchRecent(1000);
    testing::awaitFuture(plays);
    return plays.result();
}
} // namespace

// Fixture whose fields describe what the server should answer; the handlers registered in
// initTestCase read them on each request.
class TestMetadataHistory : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;
    // Numbers each config's settings and history files, so every test starts with files no earlier
    // test has used.
    int _files = 0;
    std::unique_ptr<TestHttpServer> _server;
    QByteArray _onAir;       // now-playing body; empty: HTTP 500
    bool _hasCover = false;  // the release search finds a release
    // HTTP status for the release search answer; trackIsRecordedWhileTheReleaseSearchAnswers400
    // sets it to 400.
    int _releaseSearchStatus = 200;
    // How the release search fails: "" answers normally; "slow" answers after the time limit,
    // "drop" closes without answering, "type" names a release id of the wrong type.
    QByteArray _releaseSearchFault;
    std::chrono::milliseconds _onAirDelay{0}; // before the now-playing answer

    // Builds the compact JSON now-playing body from the title, author and date_time keys; the
    // handler serves it until the next call or until _onAir is cleared.
    void onAir(const QString &artist, const QString &title, const QString &at = u"2025-01-31 14:05"_s)
    {
        _onAir = QJsonDocument(QJsonObject{{u"title"_s, title}, {u"author"_s, artist}, {u"date_time"_s, at}})
                     .toJson(QJsonDocument::Compact);
    }

    PlayerModel::Config config(const QString &database = {})
    {
        PlayerModel::Config c;
        // Pre-increments, so the default database on the next line shares this settings file's
        // number.
        c.settingsFile = _dir.filePath(u"settings-%1.conf"_s.arg(++_files));
        // Tests that prepare a database beforehand pass its path; otherwise each config gets a new
        // empty one.
        c.historyDatabasePath = database.isEmpty() ? _dir.filePath(u"history-%1.db"_s.arg(_files)) : database;
        // No audio device is opened; playing is driven through PlayerModelTestAccess::playerState
        // instead.
        c.audio.nullAudioOutput = true;
        c.metadataPollMs = 3'600'000; // the test refreshes by hand
        // All four origins point at the one server, which routes requests by path alone.
        c.metadata.siteOrigin = _server->origin();
        c.metadata.coverServiceOrigin = _server->origin();
        c.metadata.musicBrainzOrigin = _server->origin();
        c.metadata.coverArtArchiveOrigin = _server->origin();
        // The model's refreshes do not wait for the release search's pace (radio_core tests it),
        // so a short cover time limit is spent on the request itself.
        c.metadata.releaseSearch.spacing = std::chrono::milliseconds(0);
        // Removes the wait after a track change, so a cover lookup starts within the same refresh.
        c.metadata.releaseSearch.trackChangeDelay = [] { return std::chrono::milliseconds(0); };
        return c;
    }

    // A model whose two start-up refreshes have finished.
    std::unique_ptr<PlayerModel> startModel(const PlayerModel::Config &c)
    {
        auto model = std::make_unique<PlayerModel>(c);
        // A model whose initialization failed yields nullptr, which the tests' QVERIFY(model)
        // reports.
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        // Waits up to 20 s for the start-up refresh with trigger "immediate" to log either done or
        // failed. The model is returned even if the deadline passes, and later assertions then
        // fail.
        QDeadlineTimer deadline(20000);
        while (logLines(u"[metadata] refresh done trigger=immediate"_s).isEmpty() &&
               logLines(u"[metadata] refresh failed trigger=immediate"_s).isEmpty() && !deadline.hasExpired())
            QTest::qWait(10);
        return model;
    }

    // Returns whether the refresh's future completed; a refresh that fails with an error still
    // counts as completed here.
    static bool refresh(PlayerModel &model, const QString &trigger = u"manual"_s)
    {
        return testing::awaitFuture(PlayerModelTestAccess::refresh(model, trigger));
    }

private slots:
    void initTestCase()
    {
        // Installed before any model exists, so every log line from the first test on is captured.
        qInstallMessageHandler(&captureLog);
        _server = std::make_unique<TestHttpServer>();
        // Answers the now-playing request with the _onAir body, or with HTTP 500 when it is empty,
        // delayed by _onAirDelay when that is set.
        _server->handle("/player/getRds", [this](const TestHttpRequest &) {
            TestHttpResponse response =
                _onAir.isEmpty() ? TestHttpResponse::statusOnly(500) : TestHttpResponse::json(_onAir);
            return _onAirDelay.count() > 0 ? response.withDelay(_onAirDelay) : response;
        });
        _server->handle("/ws/2/release", [this](const TestHttpRequest &) {
            // Checked first, so the wrong id type is served whatever _hasCover and
            // _releaseSearchStatus say.
            if (_releaseSearchFault == "type")
                return TestHttpResponse::json(R"({"releases":[{"id":7}]})");
            TestHttpResponse response = TestHttpResponse::json(
                _hasCover ? R"({"releases":[{"id":"mb-1"}]})" : R"({"releases":[]})", _releaseSearchStatus);
            if (_releaseSearchFault == "slow")
                response.withDelay(std::chrono::milliseconds(3000));
            response.dropBeforeHeaders = _releaseSearchFault == "drop";
            return response;
        });
        // The cover service always returns an empty list, so any cover the tests see comes from
        // the release search and has the form origin + "/release/mb-1/front-500".
        _server->respond("/covers.php", TestHttpResponse::json("[]"));
    }

    void init()
    {
        // Cleared under the same lock that captureLog takes, since logging may still be under way
        // on another thread.
        QMutexLocker lock(&g_mutex);
        g_log.clear();
        _hasCover = false;
        _releaseSearchStatus = 200;
        _releaseSearchFault.clear();
        _onAirDelay = std::chrono::milliseconds(0);
        // Request counts such as requestsTo("/ws/2/release").size() then cover only the current
        // test function.
        _server->clearRequests();
    }

    void firstRefreshRecordsOnePlayAndLaterRefreshesUpdateIt()
    {
        onAir(u"Artysta"_s, u"Piosenka"_s, u"14:05"_s);
        auto model = startModel(config());
        QVERIFY(model);
        const QString k = key(u"Artysta"_s, u"Piosenka"_s);
        QCOMPARE(logLines(u"[metadata] track changed"_s),
                 QStringList{u"[metadata] track changed previous=<none> current="_s + k});
        QCOMPARE(model->track()->currentTrackKey(), std::optional(k));
        QVERIFY(!logLines(u"[metadata] refresh start trigger=init url="_s + _server->origin()).isEmpty());

        // The same track later, now with a cover and a new time: the one play takes both.
        _hasCover = true;
        // Same artist and title with a new reported time, so the refresh counts as the same
        // airing.
        onAir(u"Artysta"_s, u"Piosenka"_s, u"14:06"_s);
        QVERIFY(refresh(*model));
        const auto plays = storedPlays(model->history()->historyStore());
        // One play, updated in place: it takes the later reported time and the cover found this
        // time.
        QCOMPARE(plays.size(), 1);
        QCOMPARE(plays.first().reportedAt, u"14:06"_s);
        QCOMPARE(plays.first().coverArtUrl, std::optional(_server->origin() + u"/release/mb-1/front-500"_s));
        QCOMPARE(model->history()->historyEntries().size(), 1);
        // The history row and the current track show the same cover URL.
        QCOMPARE(model->history()->historyEntries().first().coverArtUrl(), model->track()->coverArtUrl());
    }

    void coverLookupsStopAfterThree()
    {
        onAir(u"Nobody"_s, u"Has A Cover"_s);
        // Starting runs refreshes 1 and 2, each a cover lookup attempt for this track.
        auto model = startModel(config()); // refreshes 1 and 2
        QVERIFY(model);
        for (int i = 0; i < 3; ++i)
            QVERIFY(refresh(*model)); // refreshes 3, 4, 5
        const QString k = key(u"Nobody"_s, u"Has A Cover"_s);
        QStringList attempts;
        for (const QString &line : logLines(u"[metadata] cover lookup attempt="_s))
            attempts.append(line.section(u' ', 3, 3).section(u'=', 1));
        QCOMPARE(attempts, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(logLines(u"[metadata] cover lookup exhausted"_s),
                 QStringList{u"[metadata] cover lookup exhausted track="_s + k + u" attempts=3"_s});
        QCOMPARE(logLines(u"[metadata] cover lookup skipped"_s).size(), 2);
        QCOMPARE(_server->requestsTo("/ws/2/release").size(), 3);

        // A found cover is reused without asking again.
        _hasCover = true;
        onAir(u"Somebody"_s, u"Has One"_s);
        QVERIFY(refresh(*model));
        // The first refresh for the new track asks the release search (request 4); the second
        // reuses the cover it found without asking.
        QVERIFY(refresh(*model));
        QCOMPARE(logLines(u"[metadata] cover reuse track="_s + key(u"Somebody"_s, u"Has One"_s)).size(), 1);
        QCOMPARE(_server->requestsTo("/ws/2/release").size(), 4);
    }

    void airingsAreJudgedAgainstTheNewestPlay()
    {
        onAir(u"A"_s, u"Song"_s);
        const PlayerModel::Config c = config();
        auto model = startModel(c);
        QVERIFY(model);
        // A body that names only the station leaves no current track, so the key becomes nullopt.
        _onAir = R"({"title":"Radio ORVO","author":"","date_time":""})"; // station only
        QVERIFY(refresh(*model));
        QCOMPARE(model->track()->currentTrackKey(), std::nullopt);
        onAir(u"a "_s, u"SONG"_s); // same track, other case and blanks
        QVERIFY(refresh(*model));
        // Still one play: "a " / "SONG" matches the newest play "A" / "Song" despite the different
        // case and blanks.
        QCOMPARE(storedPlays(model->history()->historyStore()).size(), 1);
        // Three changes: none to A, A to none, and none to "a SONG".
        QCOMPARE(logLines(u"[metadata] track changed"_s).size(), 3);
        // The stored key takes the new form; the list entry keeps the old one.
        QCOMPARE(storedPlays(model->history()->historyStore()).first().trackKey, key(u"a"_s, u"SONG"_s));
        QCOMPARE(model->history()->historyEntries().first().trackKey(), key(u"A"_s, u"Song"_s));

        onAir(u"B"_s, u"Other"_s);
        QVERIFY(refresh(*model));
        onAir(u"A"_s, u"Song"_s);
        QVERIFY(refresh(*model));
        // A to B to A gives three plays, because each airing is compared only with the newest
        // play.
        QCOMPARE(storedPlays(model->history()->historyStore()).size(), 3);

        // Restarting while A is on air continues its play.
        model.reset();
        PlayerModel::Config again = c;
        // A fresh settings file, but the same database path copied from c.
        again.settingsFile = _dir.filePath(u"restart.conf"_s);
        auto restarted = startModel(again);
        QVERIFY(restarted);
        // A is still on air and is the newest stored play, so the restart adds no play.
        QCOMPARE(storedPlays(restarted->history()->historyStore()).size(), 3);
    }

    void trackIsRecordedWhileTheReleaseSearchAnswers400()
    {
        _releaseSearchStatus = 400; // Qt reports it as a protocol error, yet it is an answer
        onAir(u"Bad"_s, u"Request"_s);
        auto model = startModel(config());
        QVERIFY(model);
        const QString k = key(u"Bad"_s, u"Request"_s);
        QCOMPARE(model->track()->currentTrackKey(), std::optional(k));
        const auto plays = storedPlays(model->history()->historyStore());
        QCOMPARE(plays.size(), 1);
        QCOMPARE(plays.first().trackKey, k);
        QCOMPARE(model->history()->historyEntries().size(), 1);
        QCOMPARE(model->history()->historyEntries().first().trackKey(), k);
        // The release search's 400 answer did not stop the lookup from reaching the cover service.
        QVERIFY(!_server->requestsTo("/covers.php").isEmpty()); // the lookup went on to the cover service
        QVERIFY(logLines(u"[metadata] refresh failed"_s).isEmpty());
    }

    void coverLookupFailureStillShowsAndRecordsTheTrack_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("time-out") << QByteArray("slow");
        QTest::newRow("connection closed") << QByteArray("drop");
        QTest::newRow("release id of a wrong type") << QByteArray("type");
    }

    // A track that airs while the cover lookup fails is shown and recorded at once, without a
    // cover; the failure counts as an attempt, and a lookup that works later adds the cover to
    // the same play.
    void coverLookupFailureStillShowsAndRecordsTheTrack()
    {
        QFETCH(QByteArray, fault);
        _releaseSearchFault = fault;
        onAir(u"Lost"_s, u"Cover"_s);
        PlayerModel::Config c = config();
        // Short enough that the "slow" answer, delayed by 3000 ms, runs past it.
        c.metadata.coverArtTimeLimit = std::chrono::milliseconds(500);
        auto model = startModel(c);
        QVERIFY(model);
        const QString k = key(u"Lost"_s, u"Cover"_s);
        QCOMPARE(model->track()->currentTrackKey(), std::optional(k));
        QCOMPARE(model->track()->nowPlaying().title(), u"Cover"_s);
        QCOMPARE(model->track()->coverArtUrl(), std::nullopt);
        QVERIFY(logLines(u"[metadata] refresh failed"_s).isEmpty());
        // The failure is logged as attempt 1 together with its error, so it counts toward the
        // limit of three.
        const QStringList failed = logLines(u"[metadata] cover lookup failed track="_s + k + u" attempts=1 error="_s);
        QCOMPARE(failed.size(), 1);
        auto plays = storedPlays(model->history()->historyStore());
        QCOMPARE(plays.size(), 1);
        QCOMPARE(plays.first().trackKey, k);
        QCOMPARE(model->history()->historyEntries().size(), 1);

        _releaseSearchFault.clear();
        _hasCover = true;
        QVERIFY(refresh(*model));
        // The next refresh is attempt 2 and succeeds with release "mb-1".
        QCOMPARE(logLines(u"[metadata] cover lookup attempt=2 track="_s + k).size(), 1);
        const std::optional<QString> cover = _server->origin() + u"/release/mb-1/front-500"_s;
        QCOMPARE(model->track()->coverArtUrl(), cover);
        plays = storedPlays(model->history()->historyStore());
        // The cover is added to the existing play rather than creating a second one.
        QCOMPARE(plays.size(), 1);
        QCOMPARE(plays.first().coverArtUrl, cover);
        QCOMPARE(model->history()->historyEntries().first().coverArtUrl(), model->track()->coverArtUrl());
    }

    void streamTitleNamesTheReport_data()
    {
        QTest::addColumn<QString>("streamTitle");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("names");
        QTest::newRow("song") << u"Artysta - Piosenka"_s << u"Artysta"_s << u"Piosenka"_s << true;
        // Expected to match despite the capitals, the en dash, the "(Radio ORVO)" suffix in the
        // stream title and the "!" in the report's title.
        QTest::newRow("song, other spelling and a suffix")
            << u"ARTYSTA – piosenka (Radio ORVO)"_s << u"Artysta"_s << u"Piosenka!"_s << true;
        QTest::newRow("another song") << u"Artysta - Inna"_s << u"Artysta"_s << u"Piosenka"_s << false;
        // A break announced before its own stream title must still be placed at that title,
        // or the next song's mark takes the break's place.
        QTest::newRow("break") << u"Radio ORVO - Najlepsza muzyka w mieście"_s << u"Radio ORVO"_s
                               << u"Najlepsza muzyka w mieście"_s << true;
        QTest::newRow("break, title only") << u"Radio ORVO"_s << u""_s << u"Radio ORVO"_s << true;
        QTest::newRow("song with the station's name, against a break")
            << u"Artysta - Piosenka | Radio ORVO"_s << u""_s << u"Radio ORVO"_s << false;
        // A stream title that is blank on both sides of the dash names nothing.
        QTest::newRow("empty stream title") << u" - "_s << u""_s << u"Radio ORVO"_s << false;
    }

    void streamTitleNamesTheReport()
    {
        QFETCH(QString, streamTitle);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(bool, names);
        // NowPlaying takes the title before the artist.
        QCOMPARE(detail::streamTitleNames(streamTitle, NowPlaying(title, artist, u"12:00"_s)), names);
    }

    void failedRefreshChangesNothing()
    {
        onAir(u"Stable"_s, u"Track"_s);
        auto model = startModel(config());
        QVERIFY(model);
        const NowPlaying before = model->track()->nowPlaying();
        // An empty body makes the server answer HTTP 500.
        _onAir.clear(); // HTTP 500
        // Created after start-up, so only this refresh's notifications are counted.
        QSignalSpy notified(model.get(), &PlayerModel::changed);
        QVERIFY(refresh(*model, u"timer#7"_s));
        const QStringList failures = logLines(u"[metadata] refresh failed trigger=timer#7 error="_s);
        QCOMPARE(failures.size(), 1);
        // The logged error carries the exception type and runs over more than one line.
        QVERIFY2(failures.first().contains(u"MetadataException"_s) && failures.first().contains(u'\n'),
                 qPrintable(failures.first()));
        QCOMPARE(model->track()->nowPlaying(), before);
        QCOMPARE(notified.count(), 0);
        // The one play from start-up is still the only one.
        QCOMPARE(storedPlays(model->history()->historyStore()).size(), 1);
    }

    void likesClearingAndSearchModes()
    {
        onAir(u"Liked"_s, u"Tune"_s);
        auto model = startModel(config());
        QVERIFY(model);
        QVERIFY(!model->isCurrentTrackLiked());
        QVERIFY(testing::awaitFuture(model->toggleCurrentTrackLike()));
        QVERIFY(model->isCurrentTrackLiked());
        QVERIFY(model->history()->historyEntries().first().liked());

        // Two reloads one after the other (typing): the list ends with the newer one's result.
        onAir(u"Second"_s, u"Number"_s);
        QVERIFY(refresh(*model));
        // Both queries are issued before either is awaited, as typing would issue them; the list
        // must show the second one's result even though the first may finish later.
        QFuture<void> older = model->setHistorySearchQuery(u"liked"_s);
        QFuture<void> newer = model->setHistorySearchQuery(u"number"_s);
        QVERIFY(testing::awaitFuture(older) && testing::awaitFuture(newer));
        // "number" is plain text, so the query mode is "text".
        QCOMPARE(historyQueryModeName(model->history()->historyQueryMode()), u"text"_s);
        QCOMPARE(model->history()->historyEntries().size(), 1);
        QCOMPARE(model->history()->historyEntries().first().title(), u"Number"_s);
        QVERIFY(!model->history()->historyLoading());

        const struct
        {
            QString query;
            QString mode;
        } modes[] = {{u"Wczoraj "_s, u"date"_s}, {u"14:30"_s, u"time"_s}, {u"24:00"_s, u"text"_s},
                     {u"5.3 8:15"_s, u"date"_s}, {u""_s, u"recent"_s}};
        for (const auto &row : modes) {
            QVERIFY(testing::awaitFuture(model->setHistorySearchQuery(row.query)));
            QCOMPARE(historyQueryModeName(model->history()->historyQueryMode()), row.mode);
        }
        // The current time of day targets the newest play.
        QVERIFY(testing::awaitFuture(model->setHistorySearchQuery(QTime::currentTime().toString(u"H:mm"_s))));
        QCOMPARE(model->history()->historyTargetIndex(), std::optional<qsizetype>(0));

        // Clearing removes the plays and likes and also resets the search query.
        QVERIFY(testing::awaitFuture(model->clearHistory()));
        QVERIFY(model->history()->historyEntries().isEmpty());
        QVERIFY(model->history()->likedTrackKeys().isEmpty());
        QCOMPARE(model->history()->historySearchQuery(), QString());
        // With no plays left, the track on air no longer matches a newest play, so it is stored
        // again.
        QVERIFY(refresh(*model)); // the track on air is recorded anew
        QCOMPARE(storedPlays(model->history()->historyStore()).size(), 1);
    }

    void historyListAnnouncesWhatHappened()
    {
        const QString database = _dir.filePath(u"announced.db"_s);
        // Forty old plays exist before the model opens this database.
        storeOldPlays(database, 40);
        onAir(u"Liked"_s, u"Tune"_s, u"14:05"_s);
        auto model = startModel(config(database));
        QVERIFY(model);
        HistoryListModel &list = *model->history()->entries();
        // Reports through QtTest any inconsistency in the list model's signals and counts during
        // the rest of the test.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Records each row signal as a string such as "insert 0-0", "remove 30-41", "change 0
        // liked" or "reset"; take() returns them and starts over.
        testing::ListAnnouncements seen(list);
        // Start-up loaded 40 rows, the new play made 41, and the list was then cut to 30.
        QCOMPARE(list.rowCount(), 30); // the new play cut the 40 loaded at start-up
        QCOMPARE(list.entries().first().title(), u"Tune"_s);

        // The same airing with a new time: the newest row's time, nothing else.
        onAir(u"Liked"_s, u"Tune"_s, u"14:06"_s);
        QVERIFY(refresh(*model));
        QCOMPARE(seen.take(), QStringList{u"change 0 reportedAt"_s});
        QVERIFY(refresh(*model));
        // An identical refresh changes nothing, so nothing is announced.
        QCOMPARE(seen.take(), QStringList());

        // A like marks its row; the reload that follows brings back the rows after the 30th.
        QVERIFY(testing::awaitFuture(model->toggleCurrentTrackLike()));
        // The like changes row 0. The reload then inserts rows 30 to 40, 11 rows, bringing the
        // list to 41 (40 old plays plus the new one).
        QCOMPARE(seen.take(), (QStringList{u"change 0 liked"_s, u"insert 30-40"_s}));
        QVERIFY(list.entries().first().liked());

        // A new play: a row at the top, then the cut to 30.
        onAir(u"Other"_s, u"Tune"_s);
        QVERIFY(refresh(*model));
        // The new play makes 42 rows, and removing rows 30 to 41 (12 rows) leaves 30.
        QCOMPARE(seen.take(), (QStringList{u"insert 0-0"_s, u"remove 30-41"_s}));
        QCOMPARE(list.entries().first().title(), u"Tune"_s);
        QCOMPARE(list.rowCount(), 30);

        // A search is a new list; a new play that it finds arrives as one row.
        QVERIFY(testing::awaitFuture(model->setHistorySearchQuery(u"tune"_s)));
        QCOMPARE(seen.take(), QStringList{u"reset"_s});
        // Only "Liked Tune" and "Other Tune" match "tune"; the old plays are all titled "Old <i>".
        QCOMPARE(list.rowCount(), 2);
        onAir(u"Third"_s, u"Tune"_s);
        QVERIFY(refresh(*model));
        QCOMPARE(seen.take(), QStringList{u"insert 0-0"_s});
        onAir(u"Not"_s, u"Found"_s);
        QVERIFY(refresh(*model));
        // "Not Found" does not match the search, so no row is announced, although the play is
        // still recorded.
        QCOMPARE(seen.take(), QStringList());
        QCOMPARE(list.rowCount(), 3);

        QVERIFY(testing::awaitFuture(model->clearHistory()));
        QCOMPARE(seen.take(), QStringList{u"reset"_s});
        QCOMPARE(list.rowCount(), 0);
    }

    void eachChangeNotifiesOnlyItsGroup()
    {
        onAir(u"First"_s, u"Track"_s);
        PlayerModel::Config c = config();
        // The buffer ticks every 20 ms, so ten rewind notifications arrive quickly.
        c.bufferTickMs = 20;
        // Every clock reading is 1000 ms later than the last, so the rewind buffer grows by a
        // second each tick.
        c.nowMs = [at = std::make_shared<qint64>(0)] { return *at += 1000; }; // a second a reading
        auto model = startModel(c);
        QVERIFY(model);
        // Indexed like spies: groups[i] names what spies[i] listens to.
        const char *groups[] = {"rewind", "playbackStatus", "nowPlaying", "settings", "historyState"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        spies.push_back(std::make_unique<QSignalSpy>(model->timeShift(), &TimeShift::changed));
        spies.push_back(std::make_unique<QSignalSpy>(model->playback(), &Playback::changed));
        spies.push_back(std::make_unique<QSignalSpy>(model->track(), &CurrentTrack::changed));
        spies.push_back(std::make_unique<QSignalSpy>(model.get(), &PlayerModel::settingsChanged));
        spies.push_back(std::make_unique<QSignalSpy>(model->history(), &PlayHistory::changed));
        QSignalSpy changed(model.get(), &PlayerModel::changed);
        testing::ListAnnouncements rows(*model->history()->entries());
        // Returns the names of the groups whose spies fired since the last call, then clears every
        // spy so the next call starts from zero.
        auto notified = [&] {
            QStringList names;
            for (size_t i = 0; i < spies.size(); ++i) {
                if (!spies[i]->isEmpty())
                    names.append(QLatin1String(groups[i]));
                spies[i]->clear();
            }
            return names;
        };

        const struct
        {
            const char *name;
            std::function<QFuture<void>()> change;
            QStringList groups;
        } cases[] = {
            {"volume", [&] { return model->setVolume(0.3); }, {u"settings"_s}},
            {"the same volume", [&] { return model->setVolume(0.3); }, {}},
            {"vinyl", [&] { return model->setShowVinyl(false); }, {u"settings"_s}},
            {"search", [&] { return model->setHistorySearchQuery(u"zzz"_s); }, {u"historyState"_s}},
            {"search cleared", [&] { return model->setHistorySearchQuery(QString()); }, {u"historyState"_s}},
            {"new track",
             [&] {
                 onAir(u"Second"_s, u"Track"_s);
                 return PlayerModelTestAccess::refresh(*model, u"manual"_s);
             },
             {u"nowPlaying"_s}},
            {"the same refresh", [&] { return PlayerModelTestAccess::refresh(*model, u"manual"_s); }, {}},
            {"like", [&] { return model->toggleCurrentTrackLike(); }, {u"nowPlaying"_s, u"historyState"_s}},
            {"quality", [&] { return model->setQuality(StreamQuality::high); },
             {u"playbackStatus"_s, u"settings"_s}},
        };
        for (const auto &row : cases) {
            changed.clear();
            QVERIFY2(testing::awaitFuture(row.change()), row.name);
            // PlayerModel::changed is expected for every case, even those that notify no group.
            QVERIFY2(!changed.isEmpty(), row.name); // C++ listeners hear every change
            const QStringList names = notified();
            QVERIFY2(names == row.groups, qPrintable(QLatin1String(row.name) + u": "_s + names.join(u',')));
        }
        // Discards the row announcements caused by the cases above, so the playing phase starts
        // from none.
        rows.take();

        // Playing: the buffer ticks announce the rewind values and nothing else.
        PlayerModelTestAccess::playerState(*model, {true, ProcessingState::ready});
        QCOMPARE(notified(), QStringList{u"playbackStatus"_s});
        changed.clear();
        // Waits up to 20 s for at least ten rewind notifications.
        QTRY_VERIFY_WITH_TIMEOUT(spies[0]->count() >= 10, 20000);
        QVERIFY(model->timeShift()->rewindBufferSeconds() >= 10);
        const int ticks = int(changed.count());
        // Every PlayerModel::changed while playing came with a rewind notification: the two counts
        // are equal.
        QCOMPARE(int(spies[0]->count()), ticks);
        spies[0]->clear();
        QCOMPARE(notified(), QStringList());
        QCOMPARE(rows.take(), QStringList());
    }

    void unreadableHistoryDoesNotStopThePlayer()
    {
        // A folder where the file should be: nothing can be opened there, nor moved aside.
        const QString database = _dir.filePath(u"unopenable.db"_s);
        // A directory at the database path, so the history file cannot be opened there.
        QVERIFY(QDir().mkpath(database));
        onAir(u"Still"_s, u"Polling"_s);
        auto model = startModel(config(database));
        QVERIFY(model);
        QVERIFY(!logLines(u"[history] loading the history failed"_s).isEmpty());
        QCOMPARE(model->track()->nowPlaying().title(), u"Polling"_s); // polling went on
        // The start-up refresh with trigger "init" logs a failure, yet polling goes on and a track
        // is shown.
        QVERIFY(!logLines(u"[metadata] refresh failed trigger=init"_s).isEmpty());

        // Once the path is free again the next operation works.
        QVERIFY(QDir().rmdir(database));
        QVERIFY(refresh(*model));
        QCOMPARE(storedPlays(model->history()->historyStore()).size(), 1);
    }

    // A refresh queued behind a running one never starts once the model is gone: the running
    // one is cancelled with the model, and the queue must not reach into what is destroyed.
    void queuedRefreshDoesNotOutliveTheModel()
    {
        onAir(u"Slow"_s, u"Answer"_s);
        auto model = startModel(config());
        QVERIFY(model);
        // The now-playing answer now takes 3000 ms, so the first refresh is still waiting when the
        // model is destroyed.
        _onAirDelay = std::chrono::milliseconds(3000);
        PlayerModelTestAccess::refresh(*model, u"running"_s);
        // Issued while the first is running, so it waits behind it; both futures are dropped.
        PlayerModelTestAccess::refresh(*model, u"queued"_s);
        QTRY_VERIFY(!logLines(u"[metadata] refresh start trigger=running"_s).isEmpty());
        model.reset();
        // Gives any leftover queued work 200 ms to run before the log is checked.
        QTest::qWait(200);
        QCOMPARE(logLines(u"[metadata] refresh start trigger=queued"_s), QStringList());
    }

    // A history that may only be read is shown, and the player goes on without recording.
    void readOnlyHistoryIsShownAndRecordsNothing()
    {
        const QString database = _dir.filePath(u"read-only.db"_s);
        storeOldPlays(database, 5);
        // Makes the database file read-only for as long as protection lives; the test is skipped
        // where that cannot be done.
        testing::WriteProtection protection(database);
        if (!protection.holds())
            QSKIP(testing::WriteProtection::notHeld);
        onAir(u"New"_s, u"Song"_s);
        auto model = startModel(config(database));
        QVERIFY(model);
        // Waits for loading to finish, since it may complete after start-up.
        QTRY_COMPARE(model->history()->historyEntries().size(), 5);
        // The newest old play comes first.
        QCOMPARE(model->history()->historyEntries().first().nowPlaying().title(), u"Old 4"_s);
        // One log line names the database as read-only.
        QCOMPARE(logLines(u"[history] "_s + database + u" is read-only ("_s).size(), 1);
        onAir(u"Newer"_s, u"Song"_s);
        QVERIFY(refresh(*model));
        QCOMPARE(model->track()->nowPlaying().artist(), u"Newer"_s);
        QVERIFY(logLines(u"[metadata] refresh failed"_s).isEmpty());
        QVERIFY(logLines(u"[history] loading the history failed"_s).isEmpty());
        QCOMPARE(model->history()->historyEntries().size(), 5);
        // Neither new track was stored: the list and the store still hold the five old plays.
        QCOMPARE(storedPlays(model->history()->historyStore()).size(), 5);
    }
};

int main(int argc, char **argv)
{
    // A QApplication event loop serves the awaited futures, the delayed server answers and
    // QTest::qWait.
    QApplication app(argc, argv);
    // Runs before the test object and any model are created.
    HttpClientFactory::installDefaults();
    TestMetadataHistory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_metadata_history.moc"
