/*
 * Tests the application's file logger: how an entry is formatted, with its time stamp, escaping
 * and cutting; that entries reach the file in call order and append across starts; roll-over at a
 * size limit, both at start and while running; routing of Qt messages through its handler with
 * category tags and filter rules; console output; and running without a log. Some tests build
 * their own AppLogger per simulated start. Others share the process-wide instance, opened lazily
 * in a temporary folder. Asynchronous writes are made observable by calling waitUntilWritten
 * before any file is read.
 */
#include "base/app_logger.h"
#include "log_categories.h"
#include "test_support.h"
#include "write_protection.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Builds a time point from local wall-clock fields. tm_isdst = -1 lets mktime decide on daylight
// saving, so the formatted stamp shows exactly these fields in any zone. The microseconds are
// added after mktime because time_t holds whole seconds.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int micros)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(micros);
}

// Matches the bracketed stamp with milliseconds and optionally three more digits, then "] ". Both
// "[2025-01-31T14:05:09.123] " and "[2025-01-31T14:05:09.123456] " match.
const QRegularExpression entryPattern(
    uR"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?\] )"_s);

// A category of the toolkit's own, as Qt's modules declare theirs.
Q_LOGGING_CATEGORY(lcQtModule, "qt.scenegraph.general")

// Standard error while `write` runs, read through a pipe.
QByteArray stderrWhile(const std::function<void()> &write)
{
    // Swaps fd 2 for the pipe's write end and keeps a duplicate of the real stderr. fflush pushes
    // C stdio's buffer into the pipe before fd 2 is restored. The write end is closed before
    // reading, so read sees end-of-file instead of blocking.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    write();
    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(pipeEnds[1]);
    QByteArray text;
    char buffer[4096];
    // Reads until read returns 0 at end-of-file, or -1 on error.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(pipeEnds[0]);
    return text;
}
} // namespace

// Needed so a const QLoggingCategory pointer can serve as a QTest data column.
Q_DECLARE_METATYPE(const QLoggingCategory *)

class TestAppLogger : public QObject
{
    Q_OBJECT

    // The process's logger, which the handler writes to, in a folder that outlives each test.
    QTemporaryDir _processLogDir;

    // Opens the shared logger in this test object's folder and returns the path, or an empty
    // string if it could not open. Every call runs init again.
    QString processLog()
    {
        return AppLogger::instance().init(_processLogDir.path()).result().value_or(QString());
    }

    // The messages the handler wrote to the process's log while `write` ran, without time stamps.
    QStringList handled(const std::function<void()> &write)
    {
        AppLogger &logger = AppLogger::instance();
        const QString path = processLog();
        // Waiting first puts entries queued earlier in the process on disk, so they are counted in
        // `before` and not taken as new.
        logger.waitUntilWritten();
        const qsizetype before = testing::readLogEntries(path).size();
        // Routes Qt's messages to the logger only while `write` runs. Passing nullptr afterwards
        // restores Qt's default handler.
        qInstallMessageHandler(&AppLogger::debugOutput);
        write();
        qInstallMessageHandler(nullptr);
        // Waits again so every entry the handler queued is in the file before it is read back.
        logger.waitUntilWritten();
        QStringList messages;
        for (const QString &entry : testing::readLogEntries(path).mid(before))
            messages.append(entry.mid(entry.indexOf(u"] "_s) + 2));
        return messages;
    }

private slots:
    // Qt's own handler writes to standard error, not to a system log, whatever stderr is.
    void initTestCase() { qputenv("QT_FORCE_STDERR_LOGGING", "1"); }

    // The stamp has six fractional digits only when the microseconds are not a whole millisecond.
    // 123000 gives ".123", while 7 gives ".000007".
    void timeStamp_data()
    {
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("microseconds") << 123456 << u"[2025-01-31T14:05:09.123456] hello"_s;
        QTest::newRow("whole milliseconds") << 123000 << u"[2025-01-31T14:05:09.123] hello"_s;
        QTest::newRow("zero") << 0 << u"[2025-01-31T14:05:09.000] hello"_s;
        QTest::newRow("only microseconds") << 7 << u"[2025-01-31T14:05:09.000007] hello"_s;
    }

    void timeStamp()
    {
        QFETCH(int, micros);
        QFETCH(QString, expected);
        // A fixed local time keeps the expected text independent of the clock and the zone.
        QCOMPARE(AppLogger::formatEntry(localTime(2025, 1, 31, 14, 5, 9, micros), u"hello"_s), expected);
    }

    void burstKeepsCallOrderAndAppendsAcrossStarts()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString expectedPath = dir.filePath(u"logs/orvo_rozedoz.log"_s);
        {
            AppLogger first;
            // Logged before init, this entry is dropped. The count below leaves no room for it.
            first.log(u"[test] dropped before init"_s);
            auto path = first.init(dir.path()).result();
            QCOMPARE(path, std::optional(expectedPath));
            // A second init of the same logger returns the same path and writes no second "writing
            // to" line.
            QCOMPARE(first.init(dir.path()).result(), std::optional(expectedPath));
            for (int i = 0; i < 2000; ++i)
                first.log(u"[test] entry "_s + QString::number(i));
            first.waitUntilWritten();
        }
        {
            AppLogger second;
            QCOMPARE(second.init(dir.path()).result(), std::optional(expectedPath));
            second.log(u"[test] second run"_s);
            second.waitUntilWritten();
        }
        const QStringList entries = testing::readLogEntries(expectedPath);
        // The first start's header, the 2000 entries, then the second start's header and message:
        // 2003 in all.
        QCOMPARE(entries.size(), 1 + 2000 + 2);
        QCOMPARE(entries.first().mid(entries.first().indexOf(u"] "_s) + 2),
                 u"[logger] writing to "_s + expectedPath);
        for (int i = 0; i < 2000; ++i) {
            const QString &entry = entries.at(1 + i);
            QVERIFY2(entryPattern.match(entry).hasMatch(), qPrintable(entry));
            QVERIFY2(entry.endsWith(u"] [test] entry "_s + QString::number(i)), qPrintable(entry));
        }
        // Index 2001 is the second start's header after the first start's entries, so the second
        // start appended and did not truncate.
        QVERIFY(entries.at(2001).endsWith(u"] [logger] writing to "_s + expectedPath));
        QVERIFY(entries.at(2002).endsWith(u"] [test] second run"_s));
    }

    // A log that reached the limit becomes the one previous log at the next start, kept whole;
    // under the limit it is appended to.
    void fullLogRollsOverAtStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"logs/orvo_rozedoz.log"_s);
        const QString previous = path + u".1"_s;
        // Each call stands for one program start with a fresh logger. The limit is set before init
        // because the start-time roll-over is decided there. Returns whether the log opened at the
        // expected path.
        auto run = [&](qint64 limit, const QString &message) {
            AppLogger logger;
            logger.setRolloverBytes(limit);
            const bool opened = logger.init(dir.path()).result() == std::optional(path);
            logger.log(message);
            logger.waitUntilWritten();
            return opened;
        };
        auto contents = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // 1 MiB is far above these few entries, so these starts only append. After A and B the
        // file holds 4 entries: two headers and two messages.
        const qint64 large = 1 << 20;
        QVERIFY(run(large, u"[test] A"_s));
        QVERIFY(run(large, u"[test] B"_s));
        const QByteArray full = contents(path);
        QCOMPARE(testing::readLogEntries(path).size(), 4);

        // The limit equals the file's size, and reaching the limit counts. The old file moves to
        // ".1" byte for byte, and the new file holds a header, the roll-over notice with that byte
        // count, and C.
        QVERIFY(run(full.size(), u"[test] C"_s)); // reached: rolls over
        QCOMPARE(contents(previous), full);
        QStringList entries = testing::readLogEntries(path);
        QCOMPARE(entries.size(), 3);
        QVERIFY(entries.at(0).endsWith(u"] [logger] writing to "_s + path));
        QVERIFY2(entries.at(1).endsWith(u"] [logger] the previous log (%1 bytes) is now %2"_s.arg(full.size()).arg(previous)),
                 qPrintable(entries.at(1)));
        QVERIFY(entries.at(2).endsWith(u"] [test] C"_s));

        // Under the limit: 3 entries plus a header and D gives 5.
        QVERIFY(run(large, u"[test] D"_s)); // under the limit again: appended
        const QByteArray second = contents(path);
        QCOMPARE(testing::readLogEntries(path).size(), 5);
        // Rolling again replaces ".1" with the newer file, and no ".2" is made.
        QVERIFY(run(second.size(), u"[test] E"_s)); // the older previous log gives way
        QCOMPARE(contents(previous), second);
        QCOMPARE(testing::readLogEntries(path).size(), 3);
        QVERIFY(!QFileInfo::exists(path + u".2"_s));
    }

    // A player left open for weeks: the log rolls over between two entries as soon as it has
    // reached the limit, by the rule of a start, and no entry is lost or split.
    void fullLogRollsOverWhileRunning()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"logs/orvo_rozedoz.log"_s);
        const QString previous = path + u".1"_s;
        // Chosen so the 100 entries below cross the limit once, and what follows the roll-over
        // stays under it.
        const qint64 limit = 6000;
        const int count = 100; // about 10 KB: one roll-over
        {
            AppLogger logger;
            logger.setRolloverBytes(limit);
            QCOMPARE(logger.init(dir.path()).result(), std::optional(path));
            for (int i = 0; i < count; ++i)
                logger.log(u"[test] entry %1 "_s.arg(i, 3, 10, QChar(u'0')) + QString(50, u'x'));
            logger.waitUntilWritten();
        }
        const QStringList full = testing::readLogEntries(previous);
        const QStringList current = testing::readLogEntries(path);
        QVERIFY(!full.isEmpty() && current.size() > 1);
        const qint64 fullSize = QFileInfo(previous).size();
        // The previous file reached the limit, but without its last entry and that entry's newline
        // it was under. So the roll-over came right after the entry that reached the limit.
        QVERIFY2(fullSize >= limit && fullSize - full.last().toUtf8().size() - 1 < limit,
                 qPrintable(QString::number(fullSize)));
        // The current file is under the limit, so there was only one roll-over.
        QVERIFY(QFileInfo(path).size() < limit);
        // Only the first file starts with a "writing to" header. A roll-over while running opens
        // the new file with the notice alone. Both first lines are skipped before the entries are
        // joined.
        QVERIFY(full.first().endsWith(u"] [logger] writing to "_s + path));
        QVERIFY2(
            current.first().endsWith(
                u"] [logger] the previous log (%1 bytes) is now %2"_s.arg(fullSize).arg(previous)),
            qPrintable(current.first()));
        // Every entry once, in order, each whole in one file.
        const QStringList entries = full.mid(1) + current.mid(1);
        QCOMPARE(entries.size(), count);
        for (int i = 0; i < count; ++i) {
            const QString &entry = entries.at(i);
            QVERIFY2(entryPattern.match(entry).hasMatch() &&
                         entry.endsWith(u"] [test] entry %1 "_s.arg(i, 3, 10, QChar(u'0')) +
                                        QString(50, u'x')),
                     qPrintable(entry));
        }
    }

    // One runaway message costs the log a few KiB: it is cut on a character boundary of its
    // UTF-8 form, escapes counted as written, and says how much is left out.
    void longMessageIsCut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // The limit applies to the UTF-8 bytes of the escaped message. "aż" is 3 bytes ending one
        // past the limit, and ż cannot be split, so 2 bytes go. The music note is 4 bytes, and
        // with "b" that makes 5, ending three past the limit, so both go. In the escapes row, each
        // newline is written as two bytes.
        const qsizetype limit = AppLogger::maxMessageBytes;
        const QString a(limit - 2, u'a');
        QTest::newRow("at the limit") << QString(limit, u'a') << QString(limit, u'a');
        QTest::newRow("one byte over")
            << QString(limit + 1, u'a') << QString(limit, u'a') + u" … [cut 1 bytes]"_s;
        QTest::newRow("two-byte character across the limit")
            << a + u"aż"_s << a + u"a … [cut 2 bytes]"_s;
        QTest::newRow("surrogate pair across the limit")
            << a + u"🎵b"_s << a + u" … [cut 5 bytes]"_s;
        QTest::newRow("escapes count as written")
            << QString(limit / 2 + 1, u'\n')
            << QString(limit / 2, u'\n').replace(u"\n"_s, uR"(\n)"_s) + u" … [cut 2 bytes]"_s;
        QTest::newRow("a megabyte")
            << QString(1 << 20, u'x')
            << QString(limit, u'x') + u" … [cut %1 bytes]"_s.arg((1 << 20) - limit);
    }

    void longMessageIsCut()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // The cut note follows the message inside the same entry, after the stamp.
        QCOMPARE(AppLogger::formatEntry(localTime(2025, 1, 31, 14, 5, 9, 0), message),
                 u"[2025-01-31T14:05:09.000] "_s + expected);
    }

    // Feeds debugOutputEntry directly. Only the header and the third call appear, so nullopt and
    // an empty string write nothing.
    void debugOutputEntry()
    {
        QTemporaryDir dir;
        AppLogger logger;
        const QString path = logger.init(dir.path()).result().value();
        AppLogger::debugOutputEntry(logger, std::nullopt);
        AppLogger::debugOutputEntry(logger, u""_s);
        AppLogger::debugOutputEntry(logger, u"[uncaught] boom\n#0 frame one\n#1 frame two"_s);
        logger.waitUntilWritten();
        const QStringList entries = testing::readLogEntries(path);
        QCOMPARE(entries.size(), 2);
        // One entry, one line: the breaks are written as escapes.
        QVERIFY2(entries.at(1).endsWith(uR"(] [uncaught] boom\n#0 frame one\n#1 frame two)"_s),
                 qPrintable(entries.at(1)));
    }

    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"[player] state playing=true"_s << u"[player] state playing=true"_s;
        QTest::newRow("utf-8 text and a backslash stay")
            << u"[metadata] Zażółć gęślą jaźń — 東京 🎵 C:\\n"_s
            << u"[metadata] Zażółć gęślą jaźń — 東京 🎵 C:\\n"_s;
        QTest::newRow("track key") << u"current=Anna Kowal"_s + QChar(0) + u"Slow River"_s
                                   << uR"(current=Anna Kowal\0Slow River)"_s;
        QTest::newRow("line breaks") << u"a\nb\r\nc\rd"_s << uR"(a\nb\r\nc\rd)"_s;
        QTest::newRow("tab") << u"a\tb"_s << uR"(a\tb)"_s;
        QTest::newRow("other C0 and DEL")
            << u"\x01 \x1b[31m \x1f \x7f"_s << uR"(\x01 \x1b[31m \x1f \x7f)"_s;
        QTest::newRow("C1 and separators")
            << u"a\u0085b\u009bc\u2028d\u2029e\u00a0f"_s << u"a\\u0085b\\u009bc\\u2028d\\u2029e\u00a0f"_s;
        QTest::newRow("only controls") << u"\n\n"_s << uR"(\n\n)"_s;
    }

    void controlCharactersAreEscaped()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // The escaping alone and inside a formatted entry must agree.
        QCOMPARE(AppLogger::escapeMessage(message), expected);
        QCOMPARE(AppLogger::formatEntry(localTime(2025, 1, 31, 14, 5, 9, 0), message),
                 u"[2025-01-31T14:05:09.000] "_s + expected);
    }

    // A title carrying a line break and a fake stamp must stay inside its own line, so it cannot
    // appear as a separate entry.
    void titleFromTheNetworkStaysOneLine()
    {
        QTemporaryDir dir;
        AppLogger logger;
        const QString path = logger.init(dir.path()).result().value();
        const QString title = u"Slow River\n[2025-01-31T14:05:09.000] [player] fake entry\r"_s;
        logger.log(u"[metadata] track changed current=Anna Kowal"_s + QChar(0) + title);
        logger.log(u"[test] after"_s);
        logger.waitUntilWritten();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(!content.contains('\0'));
        QVERIFY(!content.contains('\r'));
        // trimmed drops the final newline. The three lines are the header, the metadata entry and
        // "after".
        const QList<QByteArray> lines = content.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(1).endsWith(
                     R"(] [metadata] track changed current=Anna Kowal\0Slow River\n[2025-01-31T14:05:09.000] [player] fake entry\r)"),
                 lines.at(1).constData());
        QVERIFY(lines.at(2).endsWith("] [test] after"));
    }

    void qtMessagesReachTheLogThroughTheHandler()
    {
        // The handler writes to the process's logger, as the program installs it.
        QVERIFY(!processLog().isEmpty());
        // The empty qDebug message leaves no entry, just as an empty string does with
        // debugOutputEntry.
        const QStringList written = handled([] {
            qWarning("[test] from qWarning");
            qDebug() << "";
        });
        QCOMPARE(written, QStringList{u"[test] from qWarning"_s});
    }

    // Each line shows its category's tag as the hand-written prefixes did; messages of the default
    // category and of Qt's own ones are written as they come.
    void handlerWritesTheCategoryTag_data()
    {
        // The default category's messages are written unchanged, so a prefix already in the text
        // is not doubled. Messages of Qt's own categories get no tag. Escaping applies to the
        // message after the tag.
        QTest::addColumn<const QLoggingCategory *>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("player") << &lcPlayer() << u"state playing=true processing=ready"_s
                                << u"[player] state playing=true processing=ready"_s;
        QTest::newRow("a tag with a hyphen") << &lcCoverArt() << u"skip | missing track metadata"_s
                                             << u"[cover-art] skip | missing track metadata"_s;
        QTest::newRow("the engine's")
            << &lcGst() << u"mpegaudioparse0: bad frame"_s << u"[gst] mpegaudioparse0: bad frame"_s;
        QTest::newRow("default, tagged by hand")
            << static_cast<const QLoggingCategory *>(QLoggingCategory::defaultCategory())
            << u"[history] database path /tmp/h.db"_s << u"[history] database path /tmp/h.db"_s;
        QTest::newRow("default, untagged")
            << static_cast<const QLoggingCategory *>(QLoggingCategory::defaultCategory())
            << u"error x during open, closing..."_s << u"error x during open, closing..."_s;
        QTest::newRow("Qt's own") << &lcQtModule() << u"threaded render loop"_s
                                  << u"threaded render loop"_s;
        QTest::newRow("escaped after the tag")
            << &lcMetadata() << u"title: a\nb"_s << uR"([metadata] title: a\nb)"_s;
    }

    void handlerWritesTheCategoryTag()
    {
        QFETCH(const QLoggingCategory *, category);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // noquote keeps QDebug from wrapping the QString in quotes, which would otherwise appear
        // in the entry.
        const QStringList written = handled([&] { qCWarning(*category).noquote() << message; });
        QCOMPARE(written, QStringList{expected});
    }

    // QT_LOGGING_RULES' syntax, as the program reads it from the environment.
    void rulesFilterByCategory_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("expected");
        const QString infoMetadata = u"[metadata] rds request http://127.0.0.1/"_s;
        const QString warningMetadata = u"[metadata] refresh failed"_s;
        const QString player = u"[player] state playing=true"_s;
        const QString byHand = u"[player] auto play on launch enabled"_s;
        // A rule with a level turns off only that level. A later rule overrides an earlier one, so
        // "orvo.*=false" followed by "orvo.player=true" keeps the player. The hand-tagged message
        // uses the default category, which these rules do not name.
        QTest::newRow("none") << QString()
                              << QStringList{infoMetadata, warningMetadata, player, byHand};
        QTest::newRow("one level of one category")
            << u"orvo.metadata.info=false"_s << QStringList{warningMetadata, player, byHand};
        QTest::newRow("one category") << u"orvo.metadata=false"_s << QStringList{player, byHand};
        QTest::newRow("all but one")
            << u"orvo.*=false\norvo.player=true"_s << QStringList{player, byHand};
    }

    void rulesFilterByCategory()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, expected);
        QLoggingCategory::setFilterRules(rules);
        const QStringList written = handled([] {
            qCInfo(lcMetadata).noquote() << u"rds request http://127.0.0.1/"_s;
            qCWarning(lcMetadata).noquote() << u"refresh failed"_s;
            qCInfo(lcPlayer).noquote() << u"state playing=true"_s;
            qInfo().noquote() << u"[player] auto play on launch enabled"_s;
        });
        // Rules are cleared before the comparison, so a failing row does not leave them in place
        // for later tests.
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(written, expected);
    }

    // Before the log is open, and without one, the console shows the lines as the log would.
    void consoleShowsTheTags()
    {
        // installConsoleOutput makes stderr show tagged lines. Qt's own category is shown as
        // "name: message", and NUL and ESC are escaped so a terminal is not driven by them.
        const QByteArray shown = stderrWhile([] {
            AppLogger::installConsoleOutput();
            qCInfo(lcDesktop).noquote() << u"shutdown complete"_s;
            qCWarning(lcStartup).noquote() << u"assets not found in /nowhere"_s;
            qInfo().noquote() << u"[player] by hand"_s;
            qCWarning(lcQtModule).noquote() << u"threaded render loop"_s;
            // A track key holds a NUL, and a station's title may hold a terminal's escape.
            qCInfo(lcPlayer).noquote() << u"heard track=a"_s + QChar(u'\0') + u"b\x1b[2Jc"_s;
            // The handler is removed inside the capture, before stderr is restored.
            qInstallMessageHandler(nullptr);
        });
        QCOMPARE(shown, QByteArray("[desktop] shutdown complete\n"
                                   "[startup] assets not found in /nowhere\n"
                                   "[player] by hand\n"
                                   "qt.scenegraph.general: threaded render loop\n"
                                   "[player] heard track=a\\0b\\x1b[2Jc\n"));
    }

    // A log that cannot be written: the logger says so on the console, the only place left,
    // drops entries quietly and the program goes on.
    void unopenableLogRunsWithoutOne_data()
    {
        // Three ways to make the log unwritable: a plain file named like the folder, a
        // write-protected folder, or a write-protected existing log file.
        QTest::addColumn<QString>("blocker");
        QTest::newRow("a file where the folder should be") << u"file"_s;
        QTest::newRow("folder that cannot be written") << u"folder"_s;
        QTest::newRow("log file that cannot be written") << u"log"_s;
    }

    void unopenableLogRunsWithoutOne()
    {
        QFETCH(QString, blocker);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"logs"_s);
        std::optional<testing::WriteProtection> protection;
        // With a file at "logs", the folder cannot be created.
        if (blocker == u"file"_s) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            const QString log = QDir(folder).filePath(u"orvo_rozedoz.log"_s);
            if (blocker == u"log"_s) {
                QFile file(log);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            protection.emplace(blocker == u"log"_s ? log : folder);
            // When the protection cannot be applied, the row is skipped.
            if (!protection->holds())
                QSKIP(testing::WriteProtection::notHeld);
        }
        // The console line goes to standard error: catch it through a pipe.
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        const int savedStderr = ::dup(STDERR_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        // The logger lives in its own scope, so anything it prints on destruction is captured too.
        // The result is kept for checking after stderr is restored.
        std::optional<QString> opened;
        {
            AppLogger logger;
            opened = logger.init(dir.path()).result();
            logger.log(u"[test] nowhere to go"_s);
            logger.waitUntilWritten();
            QCOMPARE(logger.path(), std::nullopt);
        }
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        ::close(pipeEnds[1]);
        QByteArray console;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            console.append(buffer, n);
        ::close(pipeEnds[0]);
        QCOMPARE(opened, std::nullopt);
        // There is exactly one console line, which says the log is off. The dropped entry prints
        // nothing more.
        QVERIFY2(console.startsWith("[logger] cannot ") && console.endsWith("; running without a log\n") &&
                     console.count('\n') == 1,
                 console.constData());
        // Lifting the protection before the size check lets the file be inspected and the folder
        // be removed.
        protection.reset();
        if (blocker == u"log"_s) // nothing reached the file
            QCOMPARE(QFileInfo(QDir(folder).filePath(u"orvo_rozedoz.log"_s)).size(), 0);
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_app_logger.moc"
