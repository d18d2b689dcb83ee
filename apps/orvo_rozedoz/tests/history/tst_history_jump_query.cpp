/*
 * Checks how typed history jump queries are read against a fixed local now, and how a parsed
 * target picks a play from a newest-first list. parse gives each row's text to
 * parseHistoryJumpQuery and compares the kind and moment. It then maps the result and the trimmed
 * text through historyQueryModeFor and historyQueryModeName. findTarget parses a query the same
 * way and passes its moment and kind, with play timestamps in epoch milliseconds, to
 * findHistoryTimeTargetIndex. main pins the process time zone before the tests run, so date
 * arithmetic across the daylight-saving change gives the same result on every machine.
 */
#include "history/history_jump_query.h"

#include <QtTest>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace orvo;
using namespace orvo::detail;

namespace {

// Builds a wall-clock moment in the process's local zone, which main sets to Europe/Warsaw; the
// time parts default to midnight, so date-only expectations read as local(2025, 3, 30).
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Epoch milliseconds of a local wall-clock time, the form the play lists in findTarget_data use.
qint64 localMs(int y, int mo, int d, int h, int mi, int s = 0)
{
    return local(y, mo, d, h, mi, s).toMSecsSinceEpoch();
}

// Noon on the day after the spring daylight-saving change in Warsaw (30 March 2025).
const QDateTime fixedNow = local(2025, 3, 31, 12, 0);

// Sentinel for the kind and index columns: the row expects no parsed target, or no play found.
constexpr int noTarget = -1;

} // namespace

class TestHistoryJumpQuery : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind"); // HistoryQueryTargetKind, or noTarget
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("mode");

        // Kinds are stored as int so that a row can hold noTarget in the same column.
        const auto time = int(HistoryQueryTargetKind::time);
        const auto date = int(HistoryQueryTargetKind::date);
        const auto dateTime = int(HistoryQueryTargetKind::dateTime);
        QTest::newRow("14:30") << u"14:30"_s << time << local(2025, 3, 31, 14, 30) << u"time"_s;
        QTest::newRow("0:07") << u"0:07"_s << time << local(2025, 3, 31, 0, 7) << u"time"_s;
        QTest::newRow("23:59") << u"23:59"_s << time << local(2025, 3, 31, 23, 59) << u"time"_s;
        // A lone time refuses hours above 23 and minutes above 59, even though such values roll
        // over when they follow a date.
        QTest::newRow("24:00 is text") << u"24:00"_s << noTarget << QDateTime() << u"text"_s;
        QTest::newRow("7:60 is text") << u"7:60"_s << noTarget << QDateTime() << u"text"_s;
        // Surrounding blanks are ignored and the letter case does not matter; the word resolves to
        // midnight of the day before fixedNow.
        QTest::newRow("Wczoraj, capital and blank")
            << u"  Wczoraj "_s << date << local(2025, 3, 30) << u"date"_s;
        QTest::newRow("przed wczoraj")
            << u"przed wczoraj"_s << date << local(2025, 3, 29) << u"date"_s;
        // The two words must be separated by exactly one blank: the joined spelling and a doubled
        // space both fall back to text.
        QTest::newRow("przedwczoraj is text")
            << u"przedwczoraj"_s << noTarget << QDateTime() << u"text"_s;
        QTest::newRow("przed  wczoraj, two blanks is text")
            << u"przed  wczoraj"_s << noTarget << QDateTime() << u"text"_s;
        // Calendar days: the daylight-saving change on 30 March does not shift the day.
        QTest::newRow("3 dni temu") << u"3 dni temu"_s << date << local(2025, 3, 28) << u"date"_s;
        QTest::newRow("0 dni temu") << u"0 dni temu"_s << date << local(2025, 3, 31) << u"date"_s;
        // A no-break space and a tab separate words just like an ordinary space.
        QTest::newRow("no-break space")
            << u"3\u00a0dni\ttemu"_s << date << local(2025, 3, 28) << u"date"_s;
        // Twenty digits overflow a 64-bit count, so the query is text; the next row fits in 64
        // bits but lands outside any valid date, with the same result.
        QTest::newRow("days beyond 64 bits")
            << u"99999999999999999999 dni temu"_s << noTarget << QDateTime() << u"text"_s;
        QTest::newRow("days beyond the calendar")
            << u"9223372036854775807 dni temu"_s << noTarget << QDateTime() << u"text"_s;
        // Only ASCII digits count; an Arabic-Indic three makes the query text.
        QTest::newRow("non-ASCII digit")
            << u"\u0663 dni temu"_s << noTarget << QDateTime() << u"text"_s;
        // A bare number is a day of the current month (5 becomes 5 March 2025), while 45 and 0 are
        // refused.
        QTest::newRow("5") << u"5"_s << date << local(2025, 3, 5) << u"date"_s;
        QTest::newRow("45 is text") << u"45"_s << noTarget << QDateTime() << u"text"_s;
        QTest::newRow("0 is text") << u"0"_s << noTarget << QDateTime() << u"text"_s;
        QTest::newRow("5.3") << u"5.3"_s << date << local(2025, 3, 5) << u"date"_s;
        QTest::newRow("5.3.2023") << u"5.3.2023"_s << date << local(2023, 3, 5) << u"date"_s;
        QTest::newRow("5.3.23 is text") << u"5.3.23"_s << noTarget << QDateTime() << u"text"_s;
        // Out-of-range parts roll over instead of failing: February 2025 has 28 days, so 31.2 is 3
        // March; day 0 of March is 28 February; month 13 is January of the next year.
        QTest::newRow("31.2 carries") << u"31.2"_s << date << local(2025, 3, 3) << u"date"_s;
        QTest::newRow("0.3 carries back") << u"0.3"_s << date << local(2025, 2, 28) << u"date"_s;
        QTest::newRow("1.13 carries a year") << u"1.13"_s << date << local(2026, 1, 1) << u"date"_s;
        QTest::newRow("5.3 8:15") << u"5.3 8:15"_s << dateTime << local(2025, 3, 5, 8, 15)
                                  << u"date"_s;
        QTest::newRow("12.3 24:30 carries")
            << u"12.3 24:30"_s << dateTime << local(2025, 3, 13, 0, 30) << u"date"_s;
        // A time after a date also rolls over: 99:99 is 100 h 39 min past midnight of 5 March
        // 2023, that is 4 days and 4:39, so the result is 9 March 04:39.
        QTest::newRow("5.3.2023 99:99 carries")
            << u"5.3.2023 99:99"_s << dateTime << local(2023, 3, 9, 4, 39) << u"date"_s;
        QTest::newRow("words") << u"abba 5"_s << noTarget << QDateTime() << u"text"_s;
        // Blank-only input gives no target, and because its trimmed text is empty it maps to
        // recent rather than text.
        QTest::newRow("blanks only") << u" \t "_s << noTarget << QDateTime() << u"recent"_s;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QDateTime, moment);
        QFETCH(QString, mode);

        const std::optional<HistoryQueryTarget> target = parseHistoryJumpQuery(text, fixedNow);
        QCOMPARE(target.has_value(), kind != noTarget);
        if (target) {
            QCOMPARE(int(target->kind), kind);
            QCOMPARE(target->moment, moment);
        }
        // The mode uses the trimmed text, which the blank-padded rows rely on.
        QCOMPARE(historyQueryModeName(historyQueryModeFor(target, text.trimmed())), mode);
    }

    void findTarget_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("plays"); // newest first
        QTest::addColumn<int>("index");

        // A time query matches that time of day on any day within 15 minutes: 14:45:59 is inside
        // and 14:46 is not. The 30 March play wins over 29 March because the first hit in the
        // newest-first list is returned.
        QTest::newRow("time: 16 minutes off is outside, 15 inside, newest first")
            << u"14:30"_s
            << QList<qint64>{localMs(2025, 3, 31, 14, 46), localMs(2025, 3, 30, 14, 45, 59),
                             localMs(2025, 3, 29, 14, 30)}
            << 1;
        QTest::newRow("time: earlier side")
            << u"14:30"_s
            << QList<qint64>{localMs(2025, 3, 31, 14, 14), localMs(2025, 3, 31, 14, 15)} << 1;
        // The window wraps over midnight: for 0:07, 23:52 the day before is 15 minutes off and
        // found, while 23:51 and 0:23 are 16 minutes off.
        QTest::newRow("time: across midnight")
            << u"0:07"_s
            << QList<qint64>{localMs(2025, 3, 31, 0, 23), localMs(2025, 3, 30, 23, 51),
                             localMs(2025, 3, 30, 23, 52)}
            << 2;
        QTest::newRow("time: none")
            << u"0:07"_s << QList<qint64>{localMs(2025, 3, 31, 12, 0)} << noTarget;
        // With a date, the window is tied to that day: 8:30:59 matches 8:15 on 5 March, 8:31 does
        // not, and 8:15 on 4 March never does.
        QTest::newRow("date time: 15 min 59 s after still matches")
            << u"5.3 8:15"_s
            << QList<qint64>{localMs(2025, 3, 5, 8, 31), localMs(2025, 3, 5, 8, 30, 59)} << 1;
        QTest::newRow("date time: before")
            << u"5.3 8:15"_s
            << QList<qint64>{localMs(2025, 3, 5, 7, 59), localMs(2025, 3, 5, 7, 59, 1)} << 1;
        QTest::newRow("date time: other day")
            << u"5.3 8:15"_s << QList<qint64>{localMs(2025, 3, 4, 8, 15)} << noTarget;
        // 30 March 2025 has 23 hours, 26 October 2025 has 25: the local calendar day decides.
        QTest::newRow("date: short day ends at midnight")
            << u"wczoraj"_s
            << QList<qint64>{localMs(2025, 3, 31, 0, 30), localMs(2025, 3, 30, 23, 30)} << 1;
        QTest::newRow("date: long day keeps its last hour")
            << u"26.10"_s
            << QList<qint64>{localMs(2025, 10, 27, 0, 0), localMs(2025, 10, 26, 23, 30)} << 1;
        // A date query covers its local day from midnight inclusive to the next midnight
        // exclusive.
        QTest::newRow("date: starts at midnight")
            << u"5"_s
            << QList<qint64>{localMs(2025, 3, 6, 0, 0), localMs(2025, 3, 5, 0, 0),
                             localMs(2025, 3, 4, 23, 59, 59)}
            << 1;
        QTest::newRow("date: no play that day")
            << u"3 dni temu"_s
            << QList<qint64>{localMs(2025, 3, 31, 9, 0), localMs(2025, 3, 27, 23, 59)} << noTarget;
        QTest::newRow("empty list") << u"14:30"_s << QList<qint64>{} << noTarget;
    }

    void findTarget()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, plays);
        QFETCH(int, index);

        const std::optional<HistoryQueryTarget> target = parseHistoryJumpQuery(query, fixedNow);
        // Every findTarget row uses a query that parses, so a failure here means a bad row rather
        // than a missed match.
        QVERIFY(target);
        const std::optional<qsizetype> found =
            findHistoryTimeTargetIndex(plays, target->moment, target->kind);
        QCOMPARE(found.has_value(), index != noTarget);
        if (found)
            QCOMPARE(*found, qsizetype(index));
    }
};

int main(int argc, char **argv)
{
    // A zone with daylight saving, so calendar edge cases mean the same on every machine.
    qputenv("TZ", "Europe/Warsaw");
    // Makes the C runtime reread TZ, so local-time conversions in this process follow the zone
    // just set.
    tzset();
    QCoreApplication app(argc, argv);
    TestHistoryJumpQuery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_jump_query.moc"
