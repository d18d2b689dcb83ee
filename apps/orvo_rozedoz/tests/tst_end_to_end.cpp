// The built program as a listener runs it: its log, its settings and its history, against the
// local station its station file names; and a station file it cannot use.
#include "history/song_history_store.h"
#include "local_station.h"
#include "program_profile.h"
#include "test_support.h"
#include "write_protection.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
using Profile = testing::ProgramProfile;
using testing::Program;

QStringList messages(const QString &logPath)
{
    QStringList result;
    for (const QString &entry : testing::readLogEntries(logPath))
        result.append(entry.mid(entry.indexOf(u"] "_s) + 2));
    return result;
}

// Runs the program until its first frame; true when it showed one and exited cleanly.
bool startAndQuit(const Profile &profile, QByteArray *console = nullptr)
{
    Program program(profile, {}, profile.environment(true));
    const bool finished = program.finish();
    if (console)
        *console = program.console();
    return finished && program.endedCleanly() && program.output().contains("first frame");
}

// A profile that plays from auto play on, and the local station its station file names.
void playAtLaunch(const Profile &profile)
{
    QSettings seed(profile.settingsPath(), QSettings::IniFormat);
    seed.setValue(u"autoPlayOnLaunch"_s, true);
}

// The permission bits of a file or folder, not following a link; -1 when there is none.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}
} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void secondStartAppendsToTheSameLog()
    {
        Profile profile;
        QVERIFY(startAndQuit(profile));
        const int first = messages(profile.logPath()).size();
        QVERIFY(first > 1);
        QVERIFY(startAndQuit(profile));
        const QStringList all = messages(profile.logPath());
        QCOMPARE(all.first(), u"[logger] writing to "_s + profile.logPath());
        QCOMPARE(all.at(first), u"[logger] writing to "_s + profile.logPath());
        QVERIFY(all.contains(u"[history] database path: "_s + profile.historyPath()));
        // The station file in the configuration folder, where the listener's own would be.
        QCOMPARE(all.count(u"[startup] station file: "_s + profile.stationPath()), 2);
        // The pictures the program reads from disk stand beside it in the build tree.
        QVERIFY(all.contains(u"[startup] assets: "_s + QFileInfo(QStringLiteral(ORVO_PROGRAM)).path() + u"/assets"_s));
    }

    // The log, the history and the settings tell what was listened to and when. Under a umask
    // that lets everybody read, a first start makes their folders 0700 and their files 0600,
    // and a start tightens those an older version left with the umask's modes.
    void listenersFilesArePrivate_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("first start") << false;
        QTest::newRow("files of an older version") << true;
    }

    void listenersFilesArePrivate()
    {
        QFETCH(bool, older);
        const mode_t umaskBefore = ::umask(022);
        auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        Profile profile;
        const QString app = profile.dataHome() + u"/orvo/rozedoz"_s;
        const QString history = profile.historyPath();
        if (older) {
            for (const QString &file : {profile.logPath(), profile.logPath() + u".1"_s,
                                        profile.settingsPath(), history}) {
                QVERIFY(QDir().mkpath(QFileInfo(file).path()));
                QFile made(file);
                QVERIFY(made.open(QIODevice::WriteOnly));
            }
            QCOMPARE(modeOf(history), 0644);
            QCOMPARE(modeOf(app), 0755);
        }
        Program program(profile);
        // While it runs, the history's write-ahead log and shared memory stand beside it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(history + u"-wal"_s) &&
                                     QFileInfo::exists(history + u"-shm"_s),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!messages(profile.logPath())
                                      .filter(u"[desktop] command channel listening on"_s)
                                      .isEmpty(),
                                 60000);

        QStringList folders{app, app + u"/logs"_s, app + u"/orvo_rozedoz"_s,
                            QFileInfo(profile.settingsPath()).path()};
        QStringList files{profile.logPath(), profile.settingsPath(), history, history + u"-wal"_s,
                          history + u"-shm"_s};
        if (older)
            files.append(profile.logPath() + u".1"_s);
        else
            folders.append(profile.dataHome() + u"/orvo"_s); // made by this start too
        for (const QString &folder : std::as_const(folders))
            QVERIFY2(modeOf(folder) == 0700,
                     qPrintable(u"%1: %2"_s.arg(folder).arg(modeOf(folder), 0, 8)));
        for (const QString &file : std::as_const(files))
            QVERIFY2(modeOf(file) == 0600,
                     qPrintable(u"%1: %2"_s.arg(file).arg(modeOf(file), 0, 8)));
    }

    // A station file that cannot be used stops the program at once, with the reason on the console
    // and in the log: it never plays another station, and opens no window and no history.
    void unusableStationFileStopsTheProgram_data()
    {
        QTest::addColumn<bool>("named");      // on the command line, else in the configuration folder
        QTest::addColumn<QByteArray>("text"); // the file's text; null: no file
        QTest::addColumn<QString>("problem");
        QTest::newRow("named file missing") << true << QByteArray() << u"cannot be read: No such file or directory"_s;
        QTest::newRow("named file with a path in an origin")
            << true << QByteArray("{\"siteOrigin\": \"https://www.station.test/player\"}")
            << u"\"siteOrigin\" is \"https://www.station.test/player\", not http(s)://host[:port]: a path, query or "
               "fragment is not allowed"_s;
        QTest::newRow("not JSON in the configuration folder") << false << QByteArray("{\"siteOrigin\": ") << u"not JSON: "_s;
    }

    void unusableStationFileStopsTheProgram()
    {
        QFETCH(bool, named);
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        Profile profile;
        const QString path = named ? profile.home.filePath(u"named.json"_s) : profile.stationPath();
        if (!named) {
            QVERIFY(profile.writeStationFile(text));
        } else if (!text.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        }
        // Should it start anyway, it quits after its first frame and says so.
        Program program(profile, named ? QStringList{u"--station"_s, path} : QStringList(), profile.environment(true));
        QVERIFY(program.finish());
        QVERIFY(program.exited());
        QCOMPARE(program.exitCode(), 1);
        const QString refusal = u"cannot use the station file %1: %2"_s.arg(path, problem);
        const QByteArray console = program.console();
        QVERIFY2(console.startsWith("orvo-rozedoz: " + refusal.toLocal8Bit()), console.constData());
        QCOMPARE(profile.count(u"[startup] "_s + refusal), 1);
        QVERIFY(!program.output().contains("first frame"));
        QCOMPARE(profile.count(u"[player]"_s), 0);
        QCOMPARE(profile.count(u"[history]"_s), 0);
        QVERIFY(!QFile::exists(profile.historyPath()));
    }

    void unwritableSupportDirectoryStillRuns()
    {
        Profile profile;
        QFile blocker(profile.dataHome()); // a file where the data folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QByteArray console;
        QVERIFY(startAndQuit(profile, &console));
        QVERIFY2(console.contains("running without a log"), console.constData());
    }

    // The station named on the command line is played, not the one in the configuration folder
    // (whose addresses answer nothing here).
    void playsRecordsAndLogsAgainstTheStation()
    {
        testing::LocalStation station({u"--track-seconds"_s, u"4"_s});
        QVERIFY2(station.isReady(), "the local station did not start");
        Profile profile;
        playAtLaunch(profile);
        Program program(profile, {u"--station"_s, station.stationFile()});
        QVERIFY(program.started());
        const auto logged = [&](const QString &prefix) { return program.logged(prefix).size(); };
        QTRY_VERIFY_WITH_TIMEOUT(logged(u"[player] state playing=true processing=ready"_s) > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(logged(u"[metadata] track changed"_s) >= 2, 60000);
        QCOMPARE(logged(u"[startup] station file: "_s + station.stationFile()), 1);
        const QStringList connects = program.logged(u"[player] connect generation="_s);
        QVERIFY(!connects.isEmpty());
        QVERIFY2(connects.first().endsWith(u" url="_s + station.stream(0) + u"/orvo"_s), qPrintable(connects.first()));
        // The session ends while it plays: the program quits the ordinary way and loses nothing.
        QVERIFY2(program.quit(20000), qPrintable(program.ending()));
        const QStringList all = messages(profile.logPath());
        const qsizetype quitAt = all.indexOf(u"[desktop] SIGTERM received; quitting"_s);
        QVERIFY2(quitAt > 0, qPrintable(all.join(u'\n')));
        QCOMPARE(all.last(), u"[desktop] shutdown complete"_s); // written after the player and database stopped
        // The history database was closed: SQLite removes the write-ahead log with the last connection.
        QVERIFY(QFile::exists(profile.historyPath()));
        QVERIFY(!QFile::exists(profile.historyPath() + u"-wal"_s));

        QVERIFY(logged(u"[player] auto play on launch enabled; starting playback"_s) == 1);
        QCOMPARE(QSettings(profile.settingsPath(), QSettings::IniFormat).value(u"lastEndpointId"_s).toString(),
                 u"tovani-mp3-128"_s);
        SongHistoryStore store(profile.historyPath());
        QFuture<QList<SongHistoryRecord>> plays = store.fetchRecent(10);
        QVERIFY(testing::awaitFuture(plays));
        QVERIFY2(!plays.result().isEmpty(), "nothing was recorded");
        testing::awaitFuture(store.close());
    }

    // A log folder that cannot be written: the program says so on the console and plays on;
    // what it records shows that it played.
    void unwritableLogFolderStillPlays()
    {
        testing::LocalStation station({u"--track-seconds"_s, u"4"_s, u"--quiet"_s});
        QVERIFY2(station.isReady(), "the local station did not start");
        Profile profile;
        QVERIFY(profile.useStation(station.stationFile()));
        playAtLaunch(profile);
        const QString logs = QFileInfo(profile.logPath()).path();
        QVERIFY(QDir().mkpath(logs));
        testing::WriteProtection protection(logs);
        if (!protection.holds())
            QSKIP(testing::WriteProtection::notHeld);
        Program program(profile);
        QVERIFY(program.started());
        auto recorded = [&] {
            if (!QFile::exists(profile.historyPath()))
                return qsizetype(0);
            SongHistoryStore store(profile.historyPath());
            QFuture<QList<SongHistoryRecord>> plays = store.fetchRecent(10);
            try {
                return testing::awaitFuture(plays) ? plays.result().size() : qsizetype(0);
            } catch (const HistoryDatabaseException &) {
                return qsizetype(0); // busy for longer than the store waits: ask again
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(recorded() >= 2, 60000); // a second airing: it went on playing
        QVERIFY2(program.quit(20000), qPrintable(program.ending()));
        const QByteArray console = program.console();
        QVERIFY2(console.contains("[logger] cannot open " + profile.logPath().toUtf8() + ": ") &&
                     console.contains("; running without a log\n"),
                 console.constData());
        QVERIFY(!QFile::exists(profile.logPath()));
    }

    // A history file that is no database: the program moves it aside, says so in its log,
    // plays, and records into a new history.
    void unreadableHistoryIsSetAsideAndANewOneRecords()
    {
        testing::LocalStation station({u"--track-seconds"_s, u"4"_s, u"--quiet"_s});
        QVERIFY2(station.isReady(), "the local station did not start");
        Profile profile;
        QVERIFY(profile.useStation(station.stationFile()));
        playAtLaunch(profile);
        const QByteArray garbage = QByteArray("these are not the plays you are looking for\n").repeated(300);
        QVERIFY(QDir().mkpath(QFileInfo(profile.historyPath()).path()));
        {
            QFile file(profile.historyPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        Program program(profile);
        QVERIFY(program.started());
        QTRY_VERIFY_WITH_TIMEOUT(profile.count(u"[player] state playing=true processing=ready"_s) > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(profile.count(u"[metadata] track changed"_s) >= 2, 60000);
        QVERIFY2(program.quit(20000), qPrintable(program.ending()));

        const QStringList aside = QDir(QFileInfo(profile.historyPath()).path()).entryList({u"history.db.corrupt-*"_s});
        QCOMPARE(aside.size(), 1);
        const QString asidePath = QFileInfo(profile.historyPath()).path() + u'/' + aside.first();
        QCOMPARE(profile.count(u"[history] "_s + profile.historyPath() + u" could not be read (file is not a database); set aside as "_s +
                               asidePath + u"; starting a new, empty history"_s),
                 1);
        QFile kept(asidePath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        SongHistoryStore store(profile.historyPath());
        QFuture<QList<SongHistoryRecord>> plays = store.fetchRecent(10);
        QVERIFY(testing::awaitFuture(plays));
        QVERIFY2(!plays.result().isEmpty(), "nothing was recorded in the new history");
        testing::awaitFuture(store.close());
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
