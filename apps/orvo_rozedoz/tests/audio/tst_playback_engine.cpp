/*
 * Drives a whole PlayerModel against a local test station and, where pulseaudio and pactl are
 * installed, a private sound server. It checks playback and pause per codec, volume, output
 * routing, failover order and waits, rewind steps, early failover and restarting a song. Each test
 * builds its model through startModel, which gives it a settings file of its own, null audio
 * output, short failover waits and offline metadata. The station and the log capture are shared by
 * the whole run: initTestCase creates them, init clears the log before each test, and most checks
 * count or time the captured log entries. Faults are armed through the station's control call and
 * cleared again by scope guards.
 */
#include "audio/private_sound_server.h"
#include "base/error_hooks.h"
#include "http_client_factory.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
using testing::PrivateSoundServer;

// Returns the run of non-space characters after "endpoint=" in a logged connect line, or an empty
// string when there is none; "... endpoint=tovani-mp3-128 x" gives "tovani-mp3-128".
QString endpointOf(const QString &connectLine)
{
    // Static, so the pattern is compiled once and then reused for every line.
    static const QRegularExpression pattern(u"endpoint=(\\S+)"_s);
    return pattern.match(connectLine).captured(1);
}

// The one bound used for every wait on the status becoming playing, since it covers connecting,
// loading and buffering.
constexpr int playingTimeoutMs = 30000;
} // namespace

class TestPlaybackEngine : public QObject
{
    Q_OBJECT
    std::unique_ptr<testing::LocalStation> _station;
    // A heap object so that init can clear it between tests; some tests also call init() partway
    // through, so that later counts only cover what follows.
    std::unique_ptr<testing::LogCapture> _log;
    QTemporaryDir _dir;
    // Numbers the default settings files s1.conf, s2.conf and so on, so that no model reads
    // another test's stored endpoint, delay or output.
    int _files = 0;
    // The clock that rewindPresses hands to its model as nowMs; moving it forward makes time look
    // buffered without waiting for it.
    qint64 _fakeNow = 0;

    // Builds a model from the defaults below and returns null when initialized() fails, which is
    // why every caller checks it with QVERIFY. adjust runs last, so it can override any default,
    // and a settingsFile that is passed in is used as it stands.
    std::unique_ptr<PlayerModel> startModel(QList<RadioEndpoint> catalogue,
                                            std::function<void(PlayerModel::Config &)> adjust = {},
                                            QString settingsFile = {})
    {
        PlayerModel::Config config;
        config.settingsFile = settingsFile.isEmpty() ? _dir.filePath(u"s%1.conf"_s.arg(++_files)) : settingsFile;
        config.audio.nullAudioOutput = true;
        config.catalogue = std::move(catalogue);
        // Short waits keep the failover tests quick; refusedEndpointsWalkTheOrderWithGrowingWaits
        // measures exactly these four values.
        config.failoverWaitsMs = {100, 200, 300, 400};
        config.metadata = testing::offlineMetadata();
        if (adjust)
            adjust(config);
        auto model = std::make_unique<PlayerModel>(config);
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        return model;
    }

    // Every endpoint on a port where nothing listens.
    static QList<RadioEndpoint> refusingCatalogue()
    {
        // The same origin is passed for all three StreamOrigins arguments, so every endpoint that
        // radioOrvoEndpoints builds from them gets refused.
        const QString closed = u"http://127.0.0.1:9"_s;
        return radioOrvoEndpoints(StreamOrigins(closed, closed, closed));
    }

private slots:
    void initTestCase()
    {
        _log = std::make_unique<testing::LogCapture>(false);
        _station = std::make_unique<testing::LocalStation>();
        // A failure here in initTestCase stops the whole run, since every test depends on the
        // station's catalogue.
        QVERIFY2(_station->isReady(), "the local station did not start");
    }

    void cleanupTestCase()
    {
        _station.reset();
        _log.reset();
    }

    void init()
    {
        _log->clear();
    }

    void playsEachCodecAndPauses_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("mp3 128") << u"tovani-mp3-128"_s;
        QTest::newRow("aac 64") << u"tovani-aac-64"_s;
    }

    // Seeds a stored endpoint and a 30 s delay that does not follow the buffer. Playing resets the
    // delay to live and back to following in the model, while the file keeps 30. Pausing then
    // drops the source and leaves the failover state as it was.
    void playsEachCodecAndPauses()
    {
        QFETCH(QString, endpoint);
        const QString file = _dir.filePath(u"codec-%1.conf"_s.arg(endpoint));
        {
            // The inner block destroys the QSettings before startModel runs, which writes the
            // seeded values to the file the model then opens.
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue(u"lastEndpointId"_s, endpoint);
            seed.setValue(u"rewindDelaySeconds"_s, 30.0);
            seed.setValue(u"rewindFollowsBuffer"_s, false);
        }
        auto model = startModel(_station->catalogue(), {}, file);
        QVERIFY(model);
        QCOMPARE(model->timeShift()->rewindDelaySeconds(), 30.0); // shown until the first connection

        QVERIFY(testing::awaitFuture(model->play()));
        QCOMPARE(model->timeShift()->rewindDelaySeconds(), 0.0);
        QCOMPARE(model->timeShift()->rewindFollowsBuffer(), true);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QCOMPARE(model->playback()->currentEndpoint().id(), endpoint);
        // QTRY, because the last endpoint may be written some time after playback starts.
        QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(u"lastEndpointId"_s).toString(), endpoint);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"rewindDelaySeconds"_s).toDouble(), 30.0);
        // Waits for buffered audio, so that the pause below happens with bytes in hand and not
        // during the connect.
        QTRY_VERIFY(model->playback()->audioSource() && model->playback()->audioSource()->bufferedBytes() > 0);

        // Kept so the check after the pause can show that the pause did not advance the failover
        // order.
        const int endpointIndex = model->playback()->failover().currentIndex();
        QVERIFY(testing::awaitFuture(model->togglePlayback()));
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QVERIFY(!model->playback()->audioSource());
        // 300 ms is at least each of the first three failover waits (100, 200, 300), so a failover
        // set off by the pause would have connected again by now.
        QTest::qWait(300);
        // The player's idle during a pause is no failure: no failover, same endpoint next time.
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QCOMPARE(_log->entriesStartingWith(u"[player] failover"_s).size(), 0);
        QCOMPARE(model->playback()->failover().currentIndex(), endpointIndex);
        QCOMPARE(model->playback()->failover().consecutiveFailures(), 0);
    }

    // With PulseAudio, volume and mute are the stream's volume in the server, which applies them
    // at once, however much audio is buffered; the pipeline's own volume stays at full. A stream opened
    // again after a pause gets the volume too.
    void volumeAndMuteGoThroughTheSoundServer()
    {
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
            QSKIP("needs pulseaudio and pactl");
        // The checks below read streamVolume and streamSink from this server, so every later
        // QVERIFY2 depends on it having started.
        PrivateSoundServer server;
        QVERIFY2(server.isReady(), "the sound server did not start");
        auto model = startModel(_station->catalogue(),
                                [](PlayerModel::Config &config) { config.audio.nullAudioOutput = false; });
        QVERIFY(model);
        // The volume is set before play, so the stream opens at 0.3; the server reports it as a
        // percentage, 30.
        QVERIFY(testing::awaitFuture(model->setVolume(0.3)));
        QVERIFY(testing::awaitFuture(model->play()));
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamVolume(), 30, 10000);
        QFuture<double> reported = model->player()->queryVolume();
        QVERIFY(testing::awaitFuture(reported));
        // qRound on the value times 100 makes a reported 0.3 compare as exactly 30, whatever its
        // floating-point error.
        QCOMPARE(qRound(reported.result() * 100), 30);

        QVERIFY(testing::awaitFuture(model->toggleMute()));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamVolume(), 0, 10000);
        QVERIFY(testing::awaitFuture(model->toggleMute()));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamVolume(), 30, 10000);

        QVERIFY(testing::awaitFuture(model->togglePlayback()));
        // The test expects -1 once the pause has closed the stream; the volume set next must reach
        // the stream that play opens later.
        QTRY_COMPARE_WITH_TIMEOUT(server.streamVolume(), -1, 10000);
        QVERIFY(testing::awaitFuture(model->setVolume(0.6)));
        QVERIFY(testing::awaitFuture(model->play()));
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamVolume(), 60, 10000);
        QVERIFY(testing::awaitFuture(model->player()->dispose()));
    }

    // The chosen output takes the playing stream over in the sound server: the same stream,
    // without a new connection, and back to the default the same way.
    void chosenOutputTakesThePlayingStream()
    {
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
            QSKIP("needs pulseaudio and pactl");
        PrivateSoundServer server;
        QVERIFY2(server.isReady(), "the sound server did not start");
        // loadSink returns an id on success; missingOutputFallsBackAndIsTakenAgain passes that id
        // to unloadModule to remove the sink again.
        QVERIFY(!server.loadSink(u"second"_s).isEmpty());
        auto model = startModel(_station->catalogue(),
                                [](PlayerModel::Config &config) { config.audio.nullAudioOutput = false; });
        QVERIFY(model);
        AudioOutputs *devices = model->soundOutput()->devices();
        QTRY_VERIFY_WITH_TIMEOUT(devices->contains(u"second"_s), 10000);
        // The output list must show the sink's description, which for this sink equals its name.
        QCOMPARE(devices->data(devices->index(devices->indexOf(u"second"_s)), AudioOutputs::DescriptionRole),
                 QVariant(u"second"_s));
        QVERIFY(testing::awaitFuture(model->play()));
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        // The stream begins on the server's default sink, named "null".
        QTRY_COMPARE_WITH_TIMEOUT(server.streamSink(), u"null"_s, 10000);

        QVERIFY(testing::awaitFuture(model->soundOutput()->setDevice(u"second"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamSink(), u"second"_s, 10000);
        QVERIFY(testing::awaitFuture(model->soundOutput()->setDevice(QString())));
        QTRY_COMPARE_WITH_TIMEOUT(server.streamSink(), u"null"_s, 10000);
        QCOMPARE(model->playback()->status(), PlaybackStatus::playing);
        // Exactly one connect line across both moves proves the output changes did not reconnect
        // the stream.
        QCOMPARE(_log->entriesStartingWith(u"[player] connect generation="_s).size(), 1);
        QVERIFY(testing::awaitFuture(model->player()->dispose()));
    }

    // A stored output that is not there at the start plays on the default, said once; when it
    // appears the stream moves to it, and when it goes the sound server keeps the stream on the
    // default, said once again.
    void missingOutputFallsBackAndIsTakenAgain()
    {
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
            QSKIP("needs pulseaudio and pactl");
        PrivateSoundServer server;
        QVERIFY2(server.isReady(), "the sound server did not start");
        const QString file = _dir.filePath(u"stored-output.conf"_s);
        // This temporary QSettings is destroyed at the end of the statement, so "second" is on
        // disk before the model reads the file.
        QSettings(file, QSettings::IniFormat).setValue(u"audioOutput"_s, u"second"_s);
        auto model = startModel(_station->catalogue(),
                                [](PlayerModel::Config &config) { config.audio.nullAudioOutput = false; },
                                file);
        QVERIFY(model);
        QVERIFY(testing::awaitFuture(model->play()));
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamSink(), u"null"_s, 10000);
        // The exact message is counted twice: once at the start, and once more after the sink is
        // unloaded.
        const QString missing = u"[player] audio output \"second\" is missing; playing on the system default"_s;
        QTRY_COMPARE_WITH_TIMEOUT(_log->entriesStartingWith(missing).size(), 1, 10000);
        QVERIFY(model->soundOutput()->isDeviceMissing());
        QCOMPARE(model->soundOutput()->device(), u"second"_s);

        const QString module = server.loadSink(u"second"_s);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamSink(), u"second"_s, 10000);
        QVERIFY(!model->soundOutput()->isDeviceMissing());
        QCOMPARE(_log->entriesStartingWith(u"[player] audio output \"second\" is back"_s).size(), 1);

        server.unloadModule(module);
        QTRY_COMPARE_WITH_TIMEOUT(_log->entriesStartingWith(missing).size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server.streamSink(), u"null"_s, 10000);
        QCOMPARE(model->playback()->status(), PlaybackStatus::playing);
        // A missing output does not overwrite the stored choice; the setting still names "second".
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"audioOutput"_s).toString(), u"second"_s);
        QVERIFY(testing::awaitFuture(model->player()->dispose()));
    }

    // No audio output at all (no sound server, no ALSA device), at the start or lost under a
    // playing stream: no fault of the stream, so no failover; said once; and playback comes back
    // by itself once an output appears.
    void noAudioOutputWaitsForOne_data()
    {
        QTest::addColumn<bool>("lostWhilePlaying");
        QTest::newRow("none at the start") << false;
        QTest::newRow("lost while playing") << true;
    }

    void noAudioOutputWaitsForOne()
    {
        QFETCH(bool, lostWhilePlaying);
        // ALSA's default is pointed at the card named in this config, and PulseAudio at a socket
        // path in the temporary folder that nothing creates.
        QTemporaryDir alsa;
        QFile config(alsa.filePath(u"asound.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n");
        config.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config.fileName()));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(alsa.filePath(u"no-server"_s)));
        // Restores the environment even when a QVERIFY returns from the test early.
        auto restore = qScopeGuard([] {
            qunsetenv("ALSA_CONFIG_PATH");
            qunsetenv("PULSE_SERVER");
        });
        std::unique_ptr<PrivateSoundServer> server;
        // Only in the "lost" case does a server exist at the start, so that playback can begin
        // before the output goes away.
        if (lostWhilePlaying) {
            server = std::make_unique<PrivateSoundServer>();
            QVERIFY(server->isReady());
        }
        auto model = startModel(_station->catalogue(), [](PlayerModel::Config &c) {
            c.audio.nullAudioOutput = false;
            // With probes every 200 ms, the 1500 ms wait below gives about seven looks for an
            // output, and the message must still appear only once.
            c.outputProbeMs = 200;
        });
        QVERIFY(model);
        // The future of play is handed to catchUncaught and not awaited, since playback here may
        // fail to start.
        catchUncaught(model->play(), this);
        if (lostWhilePlaying) {
            QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
            // Clears the log, so the single "No audio output" entry counted below is the one
            // caused by losing the server.
            init();
            server.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(model->playback()->hasNoAudioOutput(), 20000);
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QTest::qWait(1500); // several looks for an output
        QCOMPARE(_log->entriesStartingWith(u"[player] No audio output: "_s).size(), 1);
        QVERIFY(_log->entriesStartingWith(u"[player] failover after error"_s).isEmpty());
        QCOMPARE(model->playback()->failover().consecutiveFailures(), 0);
        QVERIFY(model->playback()->hasNoAudioOutput());

        // No play call follows: playback has to return by itself once an output exists again.
        server = std::make_unique<PrivateSoundServer>();
        QVERIFY(server->isReady());
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QVERIFY(!model->playback()->hasNoAudioOutput());
        QVERIFY(!_log->entriesStartingWith(u"[player] an audio output is available again"_s).isEmpty());
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // Two plays in a row: both futures complete and both connect, but only the second gets loaded
    // and played, and neither counts as a failover.
    void twoQuickPlaysLoadOnlyTheSecond()
    {
        auto model = startModel(_station->catalogue());
        QVERIFY(model);
        QFuture<void> first = model->play();
        QFuture<void> second = model->play();
        QVERIFY(testing::awaitFuture(first) && testing::awaitFuture(second));
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QCOMPARE(_log->entriesStartingWith(u"[player] connect generation="_s).size(), 2);
        QCOMPARE(_log->entriesStartingWith(u"[player] setAudioSource ok"_s).size(), 1);
        QCOMPARE(_log->entriesStartingWith(u"[player] play requested"_s).size(), 1);
        QCOMPARE(_log->entriesStartingWith(u"[player] failover"_s).size(), 0);
    }

    void refusedEndpointsWalkTheOrderWithGrowingWaits()
    {
        auto model = startModel(refusingCatalogue());
        QVERIFY(model);
        catchUncaught(model->play(), this);
        // Six connects cover all four endpoints plus a wrap back to the first two, as the expected
        // list below shows.
        QTRY_VERIFY_WITH_TIMEOUT(_log->entriesStartingWith(u"[player] connect generation="_s).size() >= 6, 30000);
        const auto connects = _log->entriesStartingWith(u"[player] connect generation="_s);
        const auto failures = _log->entriesStartingWith(u"[player] connect failed"_s);
        QStringList visited;
        for (int i = 0; i < 6; ++i)
            visited.append(endpointOf(connects.at(i).text));
        QCOMPARE(visited, (QStringList{u"tovani-mp3-128"_s, u"tovani-aac-64"_s, u"kelt-mp3-192"_s,
                                       u"kelt-mp3-320"_s, u"tovani-mp3-128"_s, u"tovani-aac-64"_s}));
        // Each reconnection comes no sooner than its wait: 100, 200, 300, then 400 from the 4th on.
        const int waits[] = {100, 200, 300, 400, 400};
        // Each gap runs from the i-th failure entry to the next connect entry, with 5 ms of slack;
        // the gap after the fourth failure, for example, must be at least 395 ms, because the last
        // wait repeats.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(connects.at(i + 1).atMs - failures.at(i).atMs >= waits[i] - 5,
                     qPrintable(u"wait %1 too short"_s.arg(i)));
        // After at least five refused connects the model is still reconnecting and does not give
        // up.
        QVERIFY(model->playback()->status() == PlaybackStatus::reconnecting);
        QVERIFY(model->playback()->failover().consecutiveFailures() >= 5);
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // Uses real-length waits: the second connect must come at least 995 ms after the first
    // failure, the 1000 ms wait less 5 ms of slack.
    void firstFailoverWaitIsOneSecondInRealTime()
    {
        auto model = startModel(refusingCatalogue(), [](PlayerModel::Config &c) {
            c.failoverWaitsMs = {1000, 2000, 5000, 10000};
        });
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_VERIFY_WITH_TIMEOUT(_log->entriesStartingWith(u"[player] connect generation="_s).size() >= 2, 20000);
        const qint64 waited = _log->entriesStartingWith(u"[player] connect generation="_s).at(1).atMs -
                              _log->entriesStartingWith(u"[player] connect failed"_s).at(0).atMs;
        QVERIFY2(waited >= 995, qPrintable(QString::number(waited)));
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // Pausing during a 1500 ms wait: 2500 ms later a step that was still pending would have
    // connected again, so a single connect line shows that it was cancelled.
    void pauseDuringFailoverWaitStaysIdle()
    {
        auto model = startModel(refusingCatalogue(), [](PlayerModel::Config &c) {
            c.failoverWaitsMs = {1500, 1500, 1500, 1500};
        });
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_VERIFY_WITH_TIMEOUT(!_log->entriesStartingWith(u"[player] failover after error"_s).isEmpty(), 20000);
        QCOMPARE(model->playback()->status(), PlaybackStatus::reconnecting);
        QVERIFY(testing::awaitFuture(model->pause()));
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QTest::qWait(2500);
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
        QCOMPARE(_log->entriesStartingWith(u"[player] connect generation="_s).size(), 1);
    }

    void qualitySwitchDuringFailoverWaitKeepsTheNewOrder()
    {
        auto model = startModel(refusingCatalogue(), [](PlayerModel::Config &c) {
            c.failoverWaitsMs = {1500, 1500, 1500, 1500};
        });
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_VERIFY_WITH_TIMEOUT(!_log->entriesStartingWith(u"[player] failover after error"_s).isEmpty(), 20000);
        QCOMPARE(model->playback()->status(), PlaybackStatus::reconnecting);
        // The user switches quality while "Reconnecting": the switch connects at once, and the
        // pending failover step must reconnect within the new order, not the one it began with.
        QVERIFY(testing::awaitFuture(model->setQuality(StreamQuality::high)));
        // Four connects: the play, the switch, the end of the pending wait, and that step's next
        // failure.
        QTRY_VERIFY_WITH_TIMEOUT(_log->entriesStartingWith(u"[player] connect generation="_s).size() >= 4, 20000);
        QStringList visited;
        for (const testing::LogCapture::Entry &line : _log->entriesStartingWith(u"[player] connect generation="_s).mid(0, 4))
            visited.append(endpointOf(line.text));
        QCOMPARE(visited, (QStringList{u"tovani-mp3-128"_s, // play, normal order
                                       u"kelt-mp3-320"_s,   // the quality switch
                                       u"kelt-mp3-320"_s,   // end of the wait: the high order in force
                                       u"kelt-mp3-192"_s})); // its next failure walks the high order
        QCOMPARE(model->quality(), StreamQuality::high);
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // A live stream that ends must not leave the model "playing" in silence.
    void endedStreamFailsOverAndStablePlaybackClearsFailures()
    {
        // Arms the station's drop fault on /orvo before the model starts and clears it once a
        // failover has been logged, so that the next endpoint can play.
        QVERIFY(_station->control(u"fault"_s, u"path=/orvo&mode=drop&seconds=2"_s));
        const QString file = _dir.filePath(u"ended.conf"_s);
        // A short stablePlaybackMs makes the failure count return to zero soon after playback
        // settles.
        auto model = startModel(_station->catalogue(), [](PlayerModel::Config &c) { c.stablePlaybackMs = 400; }, file);
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_VERIFY_WITH_TIMEOUT(!_log->entriesStartingWith(u"[player] failover after error"_s).isEmpty(), 40000);
        QVERIFY(_station->control(u"fault"_s, u"path=/orvo&mode=none"_s));
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QCOMPARE(model->playback()->currentEndpoint().id(), u"tovani-aac-64"_s);
        QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(u"lastEndpointId"_s).toString(),
                     u"tovani-aac-64"_s);
        // Index 1 is tovani-aac-64, second in the order that
        // refusedEndpointsWalkTheOrderWithGrowingWaits records.
        QCOMPARE(model->playback()->failover().currentIndex(), 1);
        QTRY_COMPARE(model->playback()->failover().consecutiveFailures(), 0); // after stable playback
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // The expected bytes are kbps × 125 × seconds: 320 × 125 × 15 = 600000, and 1 × 125 × 0.004 =
    // 0.5, which is rounded up to 1.
    void rewindOffsets_data()
    {
        QTest::addColumn<int>("kbps");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("15 s at 320") << 320 << 15.0 << 600000LL;
        QTest::newRow("45 s at 192") << 192 << 45.0 << 1080000LL;
        QTest::newRow("10 s at 64") << 64 << 10.0 << 80000LL;
        QTest::newRow("half byte rounds up") << 1 << 0.004 << 1LL;
    }

    void rewindOffsets()
    {
        QFETCH(int, kbps);
        QFETCH(double, seconds);
        QFETCH(qint64, bytes);
        QCOMPARE(TimeShift::rewindOffsetBytes(kbps, seconds), bytes);
    }

    // Each press steps back 15 s from the buffered time until 0 s, and the next press returns to
    // live; 40 s gives 25, 10, then 0 (no −5). Under a second of buffer, every press stays at
    // live.
    void rewindPresses_data()
    {
        QTest::addColumn<double>("buffered");
        QTest::addColumn<QList<double>>("delays"); // -1: back at live
        QTest::newRow("60 s") << 60.0 << QList<double>{45, 30, 15, 0, -1};
        QTest::newRow("40 s") << 40.0 << QList<double>{25, 10, 0, -1};
        QTest::newRow("25 s") << 25.0 << QList<double>{10, 0, -1};
        QTest::newRow("10 s") << 10.0 << QList<double>{0, -1};
        QTest::newRow("0.4 s") << 0.4 << QList<double>{-1, -1};
    }

    void rewindPresses()
    {
        QFETCH(double, buffered);
        QFETCH(QList<double>, delays);
        // The fake clock starts at a fixed value; only the advances made to it below matter.
        _fakeNow = 1'700'000'000'000;
        auto model = startModel(_station->catalogue(), [this](PlayerModel::Config &c) {
            c.nowMs = [this] { return _fakeNow; };
            // A 20 ms tick makes the buffered time follow the moved clock quickly.
            c.bufferTickMs = 20;
        });
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        // Moves the clock forward by the row's buffered seconds; 60.0 becomes 60000 ms.
        _fakeNow += static_cast<qint64>(buffered * 1000);
        QTRY_COMPARE(model->timeShift()->rewindBufferSeconds(), buffered);

        for (double expected : delays) {
            QVERIFY(testing::awaitFuture(model->cycleRewindDelay()));
            if (expected < 0) {
                QVERIFY(model->timeShift()->rewindFollowsBuffer());
                QCOMPARE(model->timeShift()->rewindDelaySeconds(), 0.0);
            } else {
                QVERIFY(!model->timeShift()->rewindFollowsBuffer());
                QCOMPARE(model->timeShift()->rewindDelaySeconds(), expected);
                // The offsets are checked at 128 kbps, the rate of tovani-mp3-128, which plays
                // first.
                QCOMPARE(model->playback()->audioSource()->rewindOffsetBytes(),
                         TimeShift::rewindOffsetBytes(128, expected));
            }
        }
        // Reloading the source behind live keeps it playing.
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // An upstream that ends, or goes quiet, while audio is still buffered: the next endpoint
    // opens at once, and follows the buffered audio in the same player, with no new connection
    // and no stop in between.
    void failsOverBeforeTheSilence_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("noticed");
        QTest::newRow("drop") << u"drop"_s << u"[player] upstream ended with audio still buffered"_s;
        QTest::newRow("stall") << u"stall"_s << u"[player] upstream silent for"_s;
    }

    void failsOverBeforeTheSilence()
    {
        QFETCH(QString, fault);
        QFETCH(QString, noticed);
        // With 60 s waits, an ordinary failover could not finish within the 30 s bounds below, so
        // only the endpoint opened ahead can pass.
        auto model = startModel(_station->catalogue(), [](PlayerModel::Config &c) {
            // Only the endpoint opened ahead can make the switch quick.
            c.failoverWaitsMs = {60000, 60000, 60000, 60000};
        });
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        const QString first = model->playback()->currentEndpoint().id();
        const QString path = model->playback()->currentEndpoint().url().path();
        // init then clears the log, so every entry checked below belongs to the fault.
        QTest::qWait(4000); // the player's own buffer fills
        init();
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=%2&seconds=0"_s.arg(path, fault)));
        // The guard clears the fault on this path even when a check fails, so later tests get a
        // healthy station.
        auto clearFault = qScopeGuard([&] { _station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(path)); });

        QTRY_VERIFY_WITH_TIMEOUT(!_log->entriesStartingWith(u"[player] failover at once to endpoint="_s).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QVERIFY(model->playback()->currentEndpoint().id() != first);
        const QList<testing::LogCapture::Entry> ahead = _log->entriesStartingWith(noticed);
        const QList<testing::LogCapture::Entry> failedOver = _log->entriesStartingWith(u"[player] failover after error"_s);
        QVERIFY(!ahead.isEmpty() && !failedOver.isEmpty());
        // Opened while the old stream still played, before the player ran dry.
        QVERIFY(ahead.constFirst().atMs <= failedOver.constFirst().atMs);
        QVERIFY(ahead.constFirst().text.contains(u"opening endpoint="_s + model->playback()->currentEndpoint().id()));
        QVERIFY(_log->entriesStartingWith(u"[player] connect failed"_s).isEmpty());
        // One failure, one failover: the old stream's late error report moves nothing.
        QCOMPARE(model->playback()->failover().consecutiveFailures(), 1);
        // No connect generation line since the fault: the switch used the endpoint already opened
        // ahead, and no processing=idle state shows a stop.
        QCOMPARE(failedOver.size(), 1);
        QVERIFY(_log->entriesStartingWith(u"[player] connect generation="_s).isEmpty());
        for (const testing::LogCapture::Entry &line : _log->entriesStartingWith(u"[player] state "_s))
            QVERIFY2(!line.text.contains(u"processing=idle"_s), qPrintable(line.text));
        // The player still holds the same source object that playback reports, now fed by a
        // healthy upstream.
        QCOMPARE(model->player()->source(), model->playback()->audioSource());
        QVERIFY(model->playback()->audioSource()->isUpstreamHealthy());
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // A stream that only trickles (a third of its rate, never silent for long) once the player's
    // own buffer has run out: failed as stalled, and the next endpoint plays.
    void tricklingUpstreamFailsOver()
    {
        // The drip fault is checked through the stall report; the long quietMs keeps the early
        // failover on silence from firing.
        auto model = startModel(_station->catalogue(), [](PlayerModel::Config &c) {
            // The endpoint opened ahead on a short silence is another path: kept out of the way.
            c.source.quietMs = 5000;
        });
        QVERIFY(model);
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        const QString first = model->playback()->currentEndpoint().id();
        const QString path = model->playback()->currentEndpoint().url().path();
        init();
        QVERIFY(_station->control(u"fault"_s, u"path=%1&mode=drip&seconds=0"_s.arg(path)));
        auto clearFault =
            qScopeGuard([&] { _station->control(u"fault"_s, u"path=%1&mode=none"_s.arg(path)); });

        // Up to 60 s, since the slow flow must first outlast the audio the player has already
        // buffered.
        QTRY_VERIFY_WITH_TIMEOUT(!_log->entriesStartingWith(u"[player] upstream slow: "_s).isEmpty(),
                                 60000);
        // The player reports the source's reason with the end of its audio.
        QTRY_VERIFY_WITH_TIMEOUT(
            !_log->entriesStartingWith(u"[player] playback event error: upstream stalled: "_s).isEmpty(),
            10000);
        QVERIFY(!_log->entriesStartingWith(u"[player] failover after error"_s).isEmpty());
        // No silence report, so the failover came from the stall path alone.
        QVERIFY(_log->entriesStartingWith(u"[player] upstream silent for"_s).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QVERIFY(model->playback()->currentEndpoint().id() != first);
        QVERIFY(testing::awaitFuture(model->pause()));
    }

    // Tracks change on a schedule and the stream names each change in its ICY titles: behind
    // live the model shows the track at the playhead, and "Restart this song" lands on the
    // change the stream named.
    void rewindAcrossATrackChangeAndRestartTheSong()
    {
        // A station of its own that changes tracks every 8 seconds, so several changes happen
        // within the test's waits.
        testing::LocalStation station({u"--track-seconds"_s, u"8"_s});
        QVERIFY2(station.isReady(), "the local station did not start");
        auto model = startModel(station.catalogue(), [&station](PlayerModel::Config &c) {
            c.metadata.siteOrigin = station.site();
            c.metadata.coverServiceOrigin = station.site();
            c.metadata.musicBrainzOrigin = station.site();
            c.metadata.coverArtArchiveOrigin = station.site();
            c.metadataPollMs = 1000;
        });
        QVERIFY(model);
        QList<NowPlaying> aired;
        // Records each distinct live track in the order it changes, with repeats of the same track
        // skipped.
        connect(model->track(), &CurrentTrack::changed, this, [&] {
            if (aired.isEmpty() || aired.constLast() != model->track()->liveNowPlaying())
                aired.append(model->track()->liveNowPlaying());
        });
        catchUncaught(model->play(), this);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        // Tuned in mid-song: where the first one began is not known.
        QTRY_VERIFY_WITH_TIMEOUT(!aired.isEmpty(), 10000);
        // When playback begins mid-track, the start of that track is unknown and restarting it is
        // blocked.
        if (aired.constFirst().hasTrack())
            QCOMPARE(model->timeShift()->restartBlock(), TimeShift::RestartBlock::StartUnknown);

        // A song whose start the stream's title change gave.
        static const QRegularExpression markPattern(u"track starts at (\\d+) \\(stream title\\) track=(?!<none>)"_s);
        qint64 change = -1;
        auto songMarked = [&] {
            for (const testing::LogCapture::Entry &line : _log->entriesStartingWith(u"[timeshift] track starts at"_s)) {
                const QRegularExpressionMatch match = markPattern.match(line.text);
                if (match.hasMatch())
                    change = match.captured(1).toLongLong();
            }
            return change >= 0;
        };
        // The mark is logged before the change is announced.
        QTRY_VERIFY_WITH_TIMEOUT(songMarked() && aired.constLast() == model->track()->liveNowPlaying(), 45000);
        // The songMarked wait above needs the mark and the live track to agree; two aired entries
        // mean there was an earlier track to rewind into.
        QVERIFY(aired.size() >= 2);
        auto source = model->playback()->audioSource();
        QVERIFY(source);
        const NowPlaying song = aired.constLast();
        const NowPlaying earlier = aired.at(aired.size() - 2);
        QCOMPARE(model->track()->nowPlaying(), song);
        QCOMPARE(model->timeShift()->restartBlock(), TimeShift::RestartBlock::None);

        // Bytes per second from the endpoint's rate: 128 kbps gives 16000.
        const double bytesPerSecond = model->playback()->currentEndpoint().bitrateKbps() * 1000.0 / 8.0;
        // Waits until live is more than two seconds of bytes past the change; at 128 kbps that is
        // more than 32000.
        QTRY_VERIFY(source->liveEdge() - change > 2 * bytesPerSecond);

        // Behind the change: the earlier track, while the song stays on air.
        const double behind = double(source->liveEdge() - change) / bytesPerSecond + 1.5;
        // The delay is the seconds from the change to live plus 1.5, which puts the playhead
        // before the change: 48000 bytes at 16000 B/s gives 3 + 1.5 = 4.5 s.
        QVERIFY(testing::awaitFuture(model->setRewindDelaySeconds(behind, false)));
        QCOMPARE(model->track()->nowPlaying(), earlier);
        QCOMPARE(model->track()->liveNowPlaying(), song);
        QVERIFY(model->timeShift()->restartBlock() != TimeShift::RestartBlock::None); // tuned in during it, or no song
        // Recorded so the refused restart can be shown to leave the request base where it was.
        const std::optional<qint64> baseBehind = source->requestBase();
        QVERIFY(testing::awaitFuture(model->timeShift()->restartCurrentSong())); // refused: nothing moves
        QCOMPARE(source->requestBase(), baseBehind);

        // Back at live, then to the start of the song on air.
        QVERIFY(testing::awaitFuture(model->setRewindDelaySeconds(0, true)));
        QCOMPARE(model->track()->nowPlaying(), song);
        // From live, restart rewinds to the song's start, which leaves the delay above 2 s and
        // stops it following the buffer.
        QVERIFY(testing::awaitFuture(model->timeShift()->restartCurrentSong()));
        QVERIFY(!model->timeShift()->rewindFollowsBuffer());
        QVERIFY(model->timeShift()->rewindDelaySeconds() > 2);
        QVERIFY(source->requestBase());
        // The new base must lie within one second of bytes of the marked change.
        QVERIFY2(std::abs(*source->requestBase() - change) <= bytesPerSecond,
                 qPrintable(u"base %1, change at %2"_s.arg(*source->requestBase()).arg(change)));
        QCOMPARE(model->track()->nowPlaying(), song);
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, playingTimeoutMs);
        QVERIFY(testing::awaitFuture(model->pause()));
        // After the pause, the restart state reads Idle.
        QCOMPARE(model->timeShift()->restartBlock(), TimeShift::RestartBlock::Idle);
    }
};

int main(int argc, char **argv)
{
    // Sets up the HTTP client defaults and the audio backend once, before qExec runs any test.
    QApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    AudioPlayer::initializeBackend();
    TestPlaybackEngine test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_playback_engine.moc"
