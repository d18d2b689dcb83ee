#include "audio/engine_log_limiter.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
constexpr qint64 closeWindow = -1; // in a list of message times: the window's timer fires here

// The lines that messages number `from` to `to` (exclusive) become.
QStringList written(int from, int to)
{
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines.append(u"ffmpeg/demuxer: message %1"_s.arg(i));
    return lines;
}
} // namespace

// The engine's own log messages reach the log at most 20 a minute, and the rest as a count.
class TestEngineLogLimiter : public QObject
{
    Q_OBJECT

private slots:
    void limiter_data()
    {
        QTest::addColumn<QList<qint64>>("times"); // ms of each message, or closeWindow
        QTest::addColumn<QStringList>("expected");
        const QList<qint64> burst21(21, 0);
        const QList<qint64> burst57(57, 0);
        QTest::newRow("20 in a minute all pass") << QList<qint64>(20, 0) << written(0, 20);
        QTest::newRow("the 21st is dropped") << burst21 << written(0, 20);
        QTest::newRow("still full just before the minute")
            << burst21 + QList<qint64>{59'999} << written(0, 20);
        QTest::newRow("the count opens the next window")
            << burst57 + QList<qint64>{60'000, 60'001}
            << written(0, 20) + QStringList{u"37 messages dropped"_s} + written(57, 59);
        QTest::newRow("a window that dropped nothing leaves no count")
            << QList<qint64>{0, 30'000, 90'000} << written(0, 3);
        QTest::newRow("a flood that stops still leaves its count")
            << QList<qint64>(25, 0) + QList<qint64>{closeWindow, 1000}
            << written(0, 20) + QStringList{u"5 messages dropped"_s} + written(25, 26);
    }

    void limiter()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, expected);
        qint64 now = 0;
        EngineLogLimiter limiter([&now] { return 1'000'000 + now; });
        QStringList lines;
        int message = 0;
        for (qint64 at : times) {
            if (at == closeWindow) {
                lines += limiter.closeWindow();
                continue;
            }
            now = at;
            lines += limiter.admit(u"ffmpeg/demuxer"_s, u"message %1\n"_s.arg(message++));
        }
        QCOMPARE(lines, expected);
    }
};

QTEST_GUILESS_MAIN(TestEngineLogLimiter)
#include "tst_engine_log_limiter.moc"
