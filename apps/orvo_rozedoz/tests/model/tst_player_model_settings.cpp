/*
 * Checks how PlayerModel reads, writes and guards its settings file. Each test gets a fresh file
 * in a temporary directory from newSettingsFile, and most build the model through startModel,
 * which waits on the model's initialized future. Files are seeded either through QSettings in INI
 * format or as raw bytes. A second model opened on the same file then shows what was kept and what
 * the setters stored. Further cases cover volume clamping and muting as the player engine reports
 * them, setters that change nothing, deleting a model while its store is blocked on a FIFO, the
 * sleep timer's fade, and a model destroyed while a write is pending.
 */
#include "model/player_model.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Keeps the endpoints' order, so a whole failover order can be checked with one QStringList
// comparison.
QStringList ids(const QList<RadioEndpoint> &endpoints)
{
    QStringList result;
    for (const RadioEndpoint &endpoint : endpoints)
        result.append(endpoint.id());
    return result;
}

// Asks the player engine, not the model's stored value, so a test can tell the chosen volume apart
// from what is actually applied.
double engineVolume(PlayerModel &model)
{
    QFuture<double> volume = model.player()->queryVolume();
    // The -1 lies outside 0..1, so a query that never finishes fails the caller's comparison
    // instead of hanging it.
    if (!testing::awaitFuture(volume))
        return -1;
    return volume.result();
}

// Opens the pipe for writing as soon as its reader is there, then closes it: the reader sees an
// empty file. False when no reader came.
bool releaseReader(const QString &pipe)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // With O_NONBLOCK, opening a FIFO for writing fails with ENXIO while no reader has it
        // open, so each failed attempt means the reader is not there yet.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // Any other error, such as a missing path, will not go away by waiting.
        if (errno != ENXIO)
            return false;
        QTest::qWait(5);
    }
    return false;
}
} // namespace

class TestPlayerModelSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;
    // Numbers the files, so no two tests in the run share a settings file.
    int _files = 0;

    // Pre-increment: the first call gives settings-1.conf, the second settings-2.conf.
    QString newSettingsFile() { return _dir.filePath(u"settings-%1.conf"_s.arg(++_files)); }

    std::unique_ptr<PlayerModel> startModel(const QString &settingsFile)
    {
        PlayerModel::Config config;
        config.settingsFile = settingsFile;
        config.audio.nullAudioOutput = true;
        config.metadata = testing::offlineMetadata();
        auto model = std::make_unique<PlayerModel>(config);
        // Returns null when start-up never completes, which is why every caller checks the pointer
        // with QVERIFY.
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        return model;
    }

private slots:
    void defaultsOnAnEmptyStore()
    {
        PlayerModel::Config config;
        config.settingsFile = newSettingsFile();
        config.audio.nullAudioOutput = true;
        config.metadata = testing::offlineMetadata();
        // Built directly rather than through startModel, so its state can be read before start-up
        // has finished.
        PlayerModel model(config);
        // Usable at once with its defaults, before start-up finishes.
        QCOMPARE(model.playback()->status(), PlaybackStatus::idle);
        QCOMPARE(model.playback()->currentEndpoint().id(), u"tovani-mp3-128"_s);
        // The spy is attached before awaiting, so the notification that ends start-up is counted.
        QSignalSpy notified(&model, &PlayerModel::changed);
        QVERIFY(testing::awaitFuture(model.initialized()));
        QVERIFY(notified.count() >= 1); // start-up ends by notifying

        QCOMPARE(model.quality(), StreamQuality::normal);
        QCOMPARE(model.volume(), 0.7);
        QCOMPARE(model.muted(), false);
        QCOMPARE(model.showVinyl(), true);
        QCOMPARE(model.autoPlayOnLaunch(), false);
        QCOMPARE(model.languageMode(), u"system"_s);
        QCOMPARE(model.timeShift()->rewindDelaySeconds(), 0.0);
        QCOMPARE(model.timeShift()->rewindFollowsBuffer(), true);
        // Default order when nothing is stored: the current endpoint checked above comes first.
        QCOMPARE(ids(model.playback()->failover().endpoints()),
                 (QStringList{u"tovani-mp3-128"_s, u"tovani-aac-64"_s, u"kelt-mp3-192"_s, u"kelt-mp3-320"_s}));
        QCOMPARE(engineVolume(model), 0.7);
        QVERIFY(model.versionLabel().has_value());
    }

    void settingsRoundTrip()
    {
        const QString file = newSettingsFile();
        {
            auto model = startModel(file);
            QVERIFY(model);
            QVERIFY(testing::awaitFuture(model->setVolume(0.4)));
            QVERIFY(testing::awaitFuture(model->toggleMute()));
            QVERIFY(testing::awaitFuture(model->setQuality(StreamQuality::high)));
            QVERIFY(testing::awaitFuture(model->setAutoPlayOnLaunch(true)));
            QVERIFY(testing::awaitFuture(model->setShowVinyl(false)));
            QVERIFY(testing::awaitFuture(model->setLanguageMode(u"pl"_s)));
        }
        auto model = startModel(file);
        QVERIFY(model);
        QCOMPARE(model->volume(), 0.4);
        QCOMPARE(model->muted(), true);
        QCOMPARE(model->quality(), StreamQuality::high);
        QCOMPARE(model->autoPlayOnLaunch(), true);
        QCOMPARE(model->showVinyl(), false);
        QCOMPARE(model->languageMode(), u"pl"_s);
        // Switching to high quality made kelt-mp3-320 current, and that choice outlives the
        // restart.
        QCOMPARE(model->playback()->currentEndpoint().id(), u"kelt-mp3-320"_s);
        // The stored volume is still 0.4, but the restored mute keeps the engine at zero.
        QCOMPARE(engineVolume(*model), 0.0); // muted at start
    }

    // With normal quality the default order starts with tovani-mp3-128. The stored id moves to the
    // front, and the others keep their relative order.
    void storedLastEndpointGoesFirst()
    {
        const QString file = newSettingsFile();
        {
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue(u"lastEndpointId"_s, u"kelt-mp3-320"_s);
            seed.setValue(u"highQuality"_s, false);
        }
        auto model = startModel(file);
        QVERIFY(model);
        QCOMPARE(ids(model->playback()->failover().endpoints()),
                 (QStringList{u"kelt-mp3-320"_s, u"tovani-mp3-128"_s, u"tovani-aac-64"_s, u"kelt-mp3-192"_s}));
        QCOMPARE(model->playback()->currentEndpoint().id(), u"kelt-mp3-320"_s);
    }

    // Each key is seeded with a value of the wrong type or range. The unknown endpoint id must
    // fall back to the default endpoint.
    void garbageFallsBackToDefaultsAndIsLeftAlone()
    {
        const QString file = newSettingsFile();
        {
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue(u"highQuality"_s, u"yes please"_s);
            seed.setValue(u"volume"_s, u"loud"_s);
            seed.setValue(u"muted"_s, 17);
            seed.setValue(u"rewindDelaySeconds"_s, u"nan"_s);
            seed.setValue(u"rewindFollowsBuffer"_s, QStringList{u"a"_s, u"b"_s});
            seed.setValue(u"showVinyl"_s, 0.5);
            seed.setValue(u"languageMode"_s, QStringList{u"en"_s, u"pl"_s});
            seed.setValue(u"lastEndpointId"_s, u"no-such-endpoint"_s);
        }
        // The bytes are read before and after appending a broken section header and lines that are
        // not key=value. The damaged copy is later compared byte for byte.
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray before = raw.readAll();
        raw.close();
        QVERIFY(raw.open(QIODevice::ReadWrite | QIODevice::Append));
        raw.write("\n[broken\n=@Variant(\\0\\xff)\nnot a line at all\n");
        raw.close();
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray damaged = raw.readAll();
        raw.close();
        // Confirms the append really reached the file before the model reads it.
        QVERIFY(damaged.size() > before.size());

        auto model = startModel(file);
        QVERIFY(model);
        QCOMPARE(model->quality(), StreamQuality::normal);
        QCOMPARE(model->volume(), 0.7);
        QCOMPARE(model->muted(), false);
        QCOMPARE(model->timeShift()->rewindDelaySeconds(), 0.0);
        QCOMPARE(model->timeShift()->rewindFollowsBuffer(), true);
        QCOMPARE(model->showVinyl(), true);
        QCOMPARE(model->languageMode(), u"system"_s);
        QCOMPARE(model->playback()->currentEndpoint().id(), u"tovani-mp3-128"_s);
        // Destroying the model first means any write it might make has happened before the file is
        // read back.
        model.reset();
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.readAll(), damaged); // only setters write the file
    }

    // Damaged settings files: every value that can be read applies, the rest take their
    // defaults, the log says what was passed over, and setters still write the file.
    void damagedSettingsFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("goodKeysKept");
        QTest::addColumn<QStringList>("logged"); // each a line's beginning, after the file's path
        // Whether a copy named after the file with a .corrupt- suffix is expected next to it.
        QTest::addColumn<bool>("setAside");

        // Every key here differs from its default (showVinyl true, languageMode system,
        // autoPlayOnLaunch false), so the test can tell whether these keys were kept.
        const QByteArray good = "[General]\nshowVinyl=false\nlanguageMode=pl\nautoPlayOnLaunch=true\n";
        QByteArray binary(16 * 1024, Qt::Uninitialized);
        // A fixed seed gives the same 16 KiB every run. fillRange counts quint32 words, hence size
        // / 4.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(binary.data()), binary.size() / 4);

        // Readable keys survive, and each wrongly typed key is logged once.
        QTest::newRow("wrong types")
            << good + "volume=loud\nmuted=maybe\nhighQuality=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\n" << true
            << QStringList{u"[settings] \"highQuality\" holds a value of type "_s,
                           u"[settings] \"volume\" holds \"loud\", not a finite number; the default applies"_s,
                           u"[settings] \"muted\" holds \"maybe\", not true or false; the default applies"_s}
            << false;
        // autoPlayOnLaunch sits after the binary bytes in a second [General] section, so keeping
        // it shows that reading goes on past the damage.
        QTest::newRow("binary bytes among the settings")
            << "[General]\nshowVinyl=false\nlanguageMode=pl\n" + binary + "\n[General]\nautoPlayOnLaunch=true\n" << true
            << QStringList{u"[settings] %1 holds lines that are not settings; they are passed over"_s} << false;
        // Nothing readable: all keys take their defaults.
        QTest::newRow("nothing but binary bytes")
            << binary << false << QStringList{u"[settings] %1 holds lines that are not settings"_s} << false;
        // More than 17 MiB of one value: the file is not used at all, and the whole file is set
        // aside.
        QTest::newRow("far too large")
            << good + QByteArray("junk=") + QByteArray(17 * 1024 * 1024, 'x') + '\n' << false
            << QStringList{u"[settings] %1 is too large to be settings ("_s} << true;
    }

    void damagedSettingsFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, goodKeysKept);
        QFETCH(QStringList, logged);
        QFETCH(bool, setAside);
        const QString file = newSettingsFile();
        {
            QFile raw(file);
            QVERIFY(raw.open(QIODevice::WriteOnly));
            QCOMPARE(raw.write(content), content.size());
        }
        testing::LogCapture log;
        auto model = startModel(file);
        QVERIFY(model);
        QCOMPARE(model->volume(), 0.7);
        QCOMPARE(model->muted(), false);
        QCOMPARE(model->quality(), StreamQuality::normal);
        QCOMPARE(model->showVinyl(), !goodKeysKept);
        QCOMPARE(model->autoPlayOnLaunch(), goodKeysKept);
        QCOMPARE(model->languageMode(), goodKeysKept ? u"pl"_s : u"system"_s);
        for (const QString &line : logged) {
            // Lines holding %1 get the settings file's path filled in.
            const QString expected = line.contains(u"%1"_s) ? line.arg(file) : line;
            // Each expected line must appear exactly once. On failure, every [settings] line is
            // printed to help diagnose it.
            QVERIFY2(log.linesStartingWith(expected).size() == 1,
                     qPrintable(expected + u"\nlogged:\n"_s + log.linesStartingWith(u"[settings]"_s).join(u'\n')));
        }
        const QStringList aside = QDir(_dir.path()).entryList({QFileInfo(file).fileName() + u".corrupt-*"_s});
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        if (setAside)
            QCOMPARE(QFileInfo(_dir.filePath(aside.first())).size(), content.size());

        // Setters work, and what they wrote is read back with what was kept.
        QVERIFY(testing::awaitFuture(model->setVolume(0.3)));
        // Reopening shows that the setter's write kept the surviving keys. Where nothing was kept,
        // the defaults still hold.
        model.reset();
        model = startModel(file);
        QVERIFY(model);
        QCOMPARE(model->volume(), 0.3);
        QCOMPARE(model->showVinyl(), !goodKeysKept);
        QCOMPARE(model->autoPlayOnLaunch(), goodKeysKept);
    }

    void volumeClampingAndMuting()
    {
        const QString file = newSettingsFile();
        auto model = startModel(file);
        QVERIFY(model);
        // 1.5 clamps to 1.0 and -0.2 to 0.0, both in the model and in the engine. The clamped
        // value is what gets stored.
        QVERIFY(testing::awaitFuture(model->setVolume(1.5)));
        QCOMPARE(model->volume(), 1.0);
        QCOMPARE(engineVolume(*model), 1.0);
        QVERIFY(testing::awaitFuture(model->setVolume(-0.2)));
        QCOMPARE(model->volume(), 0.0);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"volume"_s).toDouble(), 0.0);

        QVERIFY(testing::awaitFuture(model->toggleMute()));
        // While muted, a new volume is stored but the engine stays at zero. Unmuting then applies
        // 0.3.
        QVERIFY(testing::awaitFuture(model->setVolume(0.3)));
        QCOMPARE(model->volume(), 0.3);
        QCOMPARE(engineVolume(*model), 0.0); // muted player stays silent
        QVERIFY(testing::awaitFuture(model->toggleMute()));
        QCOMPARE(engineVolume(*model), 0.3);
        // The unmute was written to the file as well.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"muted"_s).toBool(), false);
    }

    void unchangedQualityOrLanguageNotifiesNobody()
    {
        auto model = startModel(newSettingsFile());
        QVERIFY(model);
        QSignalSpy notified(model.get(), &PlayerModel::changed);
        // Both values equal the current ones. Their futures must already be finished on return,
        // and nothing is signalled within the 50 ms wait.
        QFuture<void> sameQuality = model->setQuality(StreamQuality::normal);
        QFuture<void> sameLanguage = model->setLanguageMode(u"system"_s);
        QVERIFY(sameQuality.isFinished() && sameLanguage.isFinished());
        QTest::qWait(50);
        QCOMPARE(notified.count(), 0);

        // The other quality while idle only moves to the first endpoint of its order.
        QVERIFY(testing::awaitFuture(model->setQuality(StreamQuality::high)));
        // Exactly one notification for a real change.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(model->playback()->currentEndpoint().id(), u"kelt-mp3-320"_s);
        // Changing quality does not start playback.
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
    }

    void deletedBeforeStartUpFinishes()
    {
        // A quick quit: the model goes away while its settings store is still opening. The store
        // reads a pipe here, so it finishes opening only when the test lets it: after the model
        // is gone, when nothing but the opening work could still hold the store.
        const QString pipe = _dir.filePath(u"settings-pipe.conf"_s);
        // The store's read of a FIFO blocks until a writer opens it, which keeps start-up open for
        // as long as the test wants.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Repeated four times, so one lucky run cannot pass the test.
        for (int i = 0; i < 4; ++i) {
            PlayerModel::Config config;
            config.settingsFile = pipe;
            config.audio.nullAudioOutput = true;
            config.metadata = testing::offlineMetadata();
            auto model = std::make_unique<PlayerModel>(config);
            // The model is destroyed before initialized could complete.
            model.reset();
            // releaseReader opens the FIFO for writing and closes it at once, so the blocked
            // reader gets end-of-file.
            QVERIFY(releaseReader(pipe)); // the store reads an empty file and is done opening
            // Every store's thread ends; before the mend the process aborted here.
            QTRY_COMPARE_WITH_TIMEOUT(testing::threadsNamed("settings"), 0, 20000);
        }

        // Afterwards the program still starts and stores its settings.
        const QString file = newSettingsFile();
        auto model = startModel(file);
        QVERIFY(model);
        // One settings thread while a model lives; resetting the model ends it.
        QCOMPARE(testing::threadsNamed("settings"), 1);
        QVERIFY(testing::awaitFuture(model->setVolume(0.25)));
        model.reset();
        QTRY_COMPARE(testing::threadsNamed("settings"), 0);
        // The write made before teardown reached the file.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"volume"_s).toDouble(), 0.25);
    }

    // The sleep timer counts whole minutes down; at the end the sound fades out, playback
    // pauses and the volume is back for the next play. A pause by the listener cancels it.
    void sleepTimerFadesOutAndPauses()
    {
        testing::TestHttpServer server; // streams that never answer: the player stays connecting
        testing::TestHttpResponse silent = testing::TestHttpResponse::json("{}");
        // The server delays its headers by ten minutes, so these streams stay connecting for the
        // whole test.
        silent.delayBeforeHeaders = std::chrono::minutes(10);
        for (const char *path : {"/orvo", "/orvo.aac", "/radioorvo", "/radioorvo192"})
            server.respond(path, silent);
        PlayerModel::Config config;
        config.settingsFile = newSettingsFile();
        config.audio.nullAudioOutput = true;
        config.metadata = testing::offlineMetadata();
        config.catalogue = radioOrvoEndpoints(StreamOrigins(server.origin(), server.origin(), server.origin()));
        // A timer "minute" lasts 300 ms and the fade 3 s, so one minute runs out in about 0.3 s.
        config.sleepMinuteMs = 300;
        config.sleepFadeMs = 3000;
        PlayerModel model(config);
        QVERIFY(testing::awaitFuture(model.initialized()));
        // A volume of 0.8 leaves room to see the fade drop below 0.7.
        QVERIFY(testing::awaitFuture(model.setVolume(0.8)));

        model.sleepTimer()->setMinutes(2);
        QCOMPARE(model.sleepTimer()->minutes(), 2);
        QCOMPARE(model.sleepTimer()->remainingMinutes(), 2);
        model.togglePlayback();
        QTRY_COMPARE(model.playback()->status(), PlaybackStatus::connecting);
        // A pause by the listener cancels the timer, setting its minutes back to 0.
        QVERIFY(testing::awaitFuture(model.pause()));
        QCOMPARE(model.sleepTimer()->minutes(), 0);

        model.togglePlayback();
        QTRY_COMPARE(model.playback()->status(), PlaybackStatus::connecting);
        QSignalSpy ticks(model.sleepTimer(), &SleepTimer::changed);
        model.sleepTimer()->setMinutes(1);
        QTRY_VERIFY_WITH_TIMEOUT(model.sleepTimer()->remainingMinutes() == 0, 5000);
        // Fading: quieter than the chosen volume, which itself stays.
        QTRY_VERIFY_WITH_TIMEOUT(engineVolume(model) < 0.7, 5000);
        QCOMPARE(model.volume(), 0.8);
        QTRY_COMPARE_WITH_TIMEOUT(model.playback()->status(), PlaybackStatus::idle, 10000);
        // After the fade has paused playback, the engine is back at the chosen volume, ready for
        // the next play.
        QTRY_COMPARE(engineVolume(model), 0.8);
        QCOMPARE(model.sleepTimer()->minutes(), 0);
        // The countdown and its end each signal a change.
        QVERIFY(ticks.count() >= 2);
    }

    // A model that goes while a setter still waits for the store notifies nobody afterwards.
    void goingAwaySilencesListeners()
    {
        auto model = startModel(newSettingsFile());
        QVERIFY(model);
        int direct = 0;
        // The connections use this as context, so the lambdas outlive the model. Any notification
        // from either object counts.
        connect(model.get(), &PlayerModel::changed, this, [&direct] { ++direct; });
        connect(model->track(), &CurrentTrack::changed, this, [&direct] { ++direct; });
        QFuture<void> late = model->setShowVinyl(false);
        QVERIFY(!late.isFinished()); // the store writes on its own thread
        model.reset();
        // The result is not checked: the future only has to settle, and only the listeners'
        // silence is tested.
        testing::awaitFuture(late);
        QTest::qWait(50);
        QCOMPARE(direct, 0);
    }
};

// QTEST_MAIN provides main. The moc include is needed because the Q_OBJECT class lives in this
// .cpp.
QTEST_MAIN(TestPlayerModelSettings)
#include "tst_player_model_settings.moc"
