// The built program ended with SIGKILL at random moments (a fixed seed) while it starts, while it
// plays and records, and while it shuts down. After each kill the history database must be sound:
// SQLite's own check, the full-text index's own check, an index row for every play and no play
// lost; and the next start must play and keep the history. ORVO_KILL_COUNT sets the number of
// kills (10 unless set).
#include "local_station.h"
#include "program_profile.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <set>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
using Profile = testing::ProgramProfile;
using testing::Program;

const QString playing = u"[player] state playing=true"_s;

// What a check of the database found; `problem` is empty when it is sound.
struct DatabaseCheck
{
    QString problem;
    std::set<qint64> playIds;
};

// Checks a copy of the database and its write-ahead log, as the next start will find them: the
// copy is opened (and recovered) instead of the files themselves, which stay as the kill left
// them.
DatabaseCheck checkDatabase(const QString &databasePath)
{
    DatabaseCheck result;
    if (!QFile::exists(databasePath))
        return result; // killed before the database was made
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(u"history.db"_s);
    if (!QFile::copy(databasePath, copy) ||
        (QFile::exists(databasePath + u"-wal"_s) && !QFile::copy(databasePath + u"-wal"_s, copy + u"-wal"_s))) {
        result.problem = u"cannot copy the database"_s;
        return result;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result.problem = u"cannot open: "_s + QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return result;
    }
    auto column = [&](const char *sql, QList<QByteArray> *values) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return QString::fromUtf8(sqlite3_errmsg(db)) + u" in "_s + QString::fromUtf8(sql);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            values->append(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db)) + u" in "_s + QString::fromUtf8(sql);
    };
    QList<QByteArray> integrity, tables, plays, indexRows;
    result.problem = column("PRAGMA integrity_check", &integrity);
    if (result.problem.isEmpty() && integrity != QList<QByteArray>{"ok"})
        result.problem = u"integrity_check: "_s + QString::fromUtf8(integrity.join('\n'));
    if (result.problem.isEmpty())
        result.problem = column("SELECT name FROM sqlite_master WHERE name = 'history_fts'", &tables);
    if (result.problem.isEmpty() && !tables.isEmpty()) {
        if (sqlite3_exec(db, "INSERT INTO history_fts(history_fts) VALUES('integrity-check')", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            result.problem = u"full-text index check: "_s + QString::fromUtf8(sqlite3_errmsg(db));
        if (result.problem.isEmpty())
            result.problem = column("SELECT id FROM history_entries ORDER BY id", &plays);
        if (result.problem.isEmpty())
            result.problem = column("SELECT rowid FROM history_fts ORDER BY rowid", &indexRows);
        if (result.problem.isEmpty() && plays != indexRows)
            result.problem = u"plays %1 and index rows %2 differ"_s.arg(QString::fromUtf8(plays.join(',')),
                                                                        QString::fromUtf8(indexRows.join(',')));
        for (const QByteArray &id : plays)
            result.playIds.insert(id.toLongLong());
    }
    sqlite3_close_v2(db);
    return result;
}

int killCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("ORVO_KILL_COUNT", &ok);
    return ok && count > 0 ? count : 10;
}
} // namespace

class TestKillProgram : public QObject
{
    Q_OBJECT
private slots:
    void killedAtRandomMomentsLeavesASoundHistory()
    {
        testing::LocalStation station({u"--track-seconds"_s, u"2"_s, u"--quiet"_s});
        QVERIFY2(station.isReady(), "the local station did not start");
        Profile profile;
        QVERIFY(profile.useStation(station.stationFile()));
        {
            QSettings seed(profile.settingsPath(), QSettings::IniFormat);
            seed.setValue(u"autoPlayOnLaunch"_s, true);
        }
        const int kills = killCount();
        QRandomGenerator random(20261216);
        std::set<qint64> kept; // every play seen so far, which must never go
        int phases[3] = {0, 0, 0};
        int quitFirst = 0; // shutdowns that ended before the kill reached them: not counted
        int missesInARow = 0; // each shortens the next wait between the quit and the kill
        for (int kill = 1; kill <= kills;) {
            const QString where = u"kill %1 of %2"_s.arg(kill).arg(kills);
            // Start-up, playing and recording, or shutdown, in turn; the moment within each at random.
            const int phase = kill % 3;
            {
                Program program(profile);
                QVERIFY2(program.started(), qPrintable(where));
                if (phase == 0) {
                    program.waitUntil(random.bounded(2500));
                } else {
                    QVERIFY2(program.waitForLog(playing, 60000), qPrintable(where + u": never played"_s));
                    const qint64 since = program.elapsedMs();
                    if (phase == 1) {
                        program.waitUntil(since + random.bounded(8000));
                    } else {
                        program.waitUntil(since + random.bounded(3000));
                        program.signal(SIGTERM);
                        QTest::qWait(random.bounded(150 / (1 + 2 * missesInARow)));
                    }
                }
                program.signal(SIGKILL);
                QVERIFY2(program.waitForEnd(), qPrintable(where));
                QVERIFY2(program.killed() || program.endedCleanly(),
                         qPrintable(where + u": the program ended with "_s + program.ending()));
                if (program.killed()) {
                    ++phases[phase];
                    ++kill;
                    missesInARow = 0;
                } else {
                    ++quitFirst;
                    ++missesInARow;
                }
            }
            const DatabaseCheck afterKill = checkDatabase(profile.historyPath());
            QVERIFY2(afterKill.problem.isEmpty(), qPrintable(where + u": "_s + afterKill.problem));
            QVERIFY2(std::includes(afterKill.playIds.begin(), afterKill.playIds.end(), kept.begin(), kept.end()),
                     qPrintable(where + u": plays were lost"_s));
            kept = afterKill.playIds;

            // The next start plays, keeps the history, and quits the ordinary way.
            {
                Program next(profile);
                QVERIFY2(next.started(), qPrintable(where));
                QVERIFY2(next.waitForLog(u"[history] database path: "_s, 60000), qPrintable(where));
                QVERIFY2(next.waitForLog(playing, 60000), qPrintable(where + u": the next start never played"_s));
                next.signal(SIGTERM);
                QVERIFY2(next.waitForEnd(), qPrintable(where));
                QVERIFY2(next.endedCleanly(),
                         qPrintable(where + u": the next start ended with "_s + next.ending()));
                const QStringList trouble = next.logged(u"[history] "_s).filter(
                    QRegularExpression(u"failed|could not be read|read-only"_s));
                QVERIFY2(trouble.isEmpty(), qPrintable(where + u": "_s + trouble.join(u'\n')));
            }
            const DatabaseCheck afterNext = checkDatabase(profile.historyPath());
            QVERIFY2(afterNext.problem.isEmpty(), qPrintable(where + u", next start: "_s + afterNext.problem));
            QVERIFY2(std::includes(afterNext.playIds.begin(), afterNext.playIds.end(), kept.begin(), kept.end()),
                     qPrintable(where + u": the next start lost plays"_s));
            kept = afterNext.playIds;
        }
        QVERIFY(QDir(QFileInfo(profile.historyPath()).path()).entryList({u"*.corrupt-*"_s}).isEmpty());
        QVERIFY2(!kept.empty(), "nothing was recorded");
        qInfo("%d kills (%d at start-up, %d while playing, %d while shutting down; %d shutdowns ended before "
              "their kill), %zu plays kept, every check passed",
              kills, phases[0], phases[1], phases[2], quitFirst, kept.size());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One test function runs every kill: Qt Test's watchdog must wait for all of them.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64(killCount()) * 60'000 + 120'000));
    TestKillProgram test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_kill_program.moc"
