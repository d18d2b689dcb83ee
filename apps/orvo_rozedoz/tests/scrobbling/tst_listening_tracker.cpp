/*
 * Drives a ListeningTracker through scripted timelines and checks three things: which songs it
 * announces as now playing, which it reports as listens, and the rows it writes. Each data row is
 * a list of steps in seconds. run turns each step into a ListeningSample at that moment in
 * milliseconds and passes any aired length to the row heard before. It collects the callbacks'
 * output as strings, in the order the callbacks fire. Rows are kept by serial, so a rewritten row
 * keeps its place and shows only its last state, and the row still open at the end is added as it
 * stands.
 */
#include "scrobbling/listening_tracker.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// One moment of a listener's timeline, in seconds: what plays from then on. A song is named by
// its title; "~" marks a station break. An aired length, when given, becomes known then for the
// song heard before.
struct Step
{
    int atS;
    bool listening;
    bool audible;
    QString song; // empty: nothing known
    // -1 leaves the aired length unset; any value from 0 up is passed to setAiredLength in
    // milliseconds.
    int airedS = -1;
    // Passed as the sample's last field; only the rewind rows set it.
    bool jumped = false;
};

struct Outcome
{
    QStringList nowPlaying;
    // listenFromS is listenFrom in milliseconds divided by 1000, so any fraction of a second is
    // cut.
    QStringList listens; // "title@listenFromS"
    QStringList rows;    // "title heardS end" of every row as last written
};

Outcome run(const QList<Step> &steps)
{
    Outcome out;
    // Keyed by serial, so the rows come out in serial order, each only as last written.
    QMap<int, ListeningTracker::Row> rows;
    // The first two callbacks are left empty. The next two both store the row under its serial,
    // the fifth records now-playing titles, and the sixth records listens.
    ListeningTracker tracker({{},
                              {},
                              [&](const ListeningTracker::Row &row) { rows[row.serial] = row; },
                              [&](const ListeningTracker::Row &row) { rows[row.serial] = row; },
                              [&](const ListeningTracker::Row &row) { out.nowPlaying << row.song.title; },
                              [&](const ListeningTracker::Row &row) {
                                  out.listens << u"%1@%2"_s.arg(row.song.title).arg(row.listenFrom / 1000);
                              }});
    // Serial of the row open after the previous step, 0 before any. Handing it to setAiredLength
    // makes an aired length given with a new song land on the song heard before.
    int previousSerial = 0;
    for (const Step &step : steps) {
        ListeningSample sample{step.listening, step.audible, std::nullopt, step.jumped};
        if (!step.song.isEmpty()) {
            const bool isBreak = step.song.startsWith(u'~');
            // The id joins artist "A" and the title with a NUL, so each title is a distinct song.
            // A title starting with "~" sets the fourth field false, marking a station break.
            sample.song = HeardSong{u"A"_s + QChar(u'\0') + step.song, u"A"_s, step.song, !isBreak, std::nullopt};
        }
        tracker.observe(qint64(step.atS) * 1000, sample);
        // Called after observe, so the tracker already holds the new row when the earlier one
        // learns its length.
        if (step.airedS >= 0)
            tracker.setAiredLength(previousSerial, qint64(step.airedS) * 1000);
        if (const auto *row = tracker.currentRow())
            previousSerial = row->serial;
    }
    // The open row may never have reached a callback in its final state, so it is copied in here.
    if (const auto *open = tracker.currentRow())
        rows[open->serial] = *open;
    for (const auto &row : std::as_const(rows))
        out.rows << u"%1 %2 %3"_s.arg(row.song.title).arg(row.heardMs / 1000).arg(row.heardToEnd ? u"end"_s : u"-"_s);
    return out;
}
} // namespace

class TestListeningTracker : public QObject
{
    Q_OBJECT

private slots:
    void listensFromAudioHeard_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("nowPlaying");
        QTest::addColumn<QStringList>("listens");
        QTest::addColumn<QStringList>("rows");

        // Worked: S plays from 10 s to 190 s, so 180 s are heard against an aired 180 s and its
        // row ends with "end". T then plays from 190 to 200, 10 s.
        QTest::newRow("song heard whole: listen at its end, timed at its start")
            << QList<Step>{{10, true, true, u"S"_s}, {190, true, true, u"T"_s, 180}, {200, false, false, {}}}
            << QStringList{u"S"_s, u"T"_s} << QStringList{u"S@10"_s}
            << QStringList{u"S 180 end"_s, u"T 10 -"_s};
        QTest::newRow("25 s jingle heard whole is never a listen")
            << QList<Step>{{0, true, true, u"J"_s}, {25, true, true, u"S"_s, 25}, {40, false, false, {}}}
            << QStringList{u"J"_s, u"S"_s} << QStringList{} << QStringList{u"J 25 end"_s, u"S 15 -"_s};
        QTest::newRow("station break: neither now playing nor a listen")
            << QList<Step>{{0, true, true, u"~Break"_s}, {300, true, true, u"S"_s, 300}, {310, false, false, {}}}
            << QStringList{u"S"_s} << QStringList{} << QStringList{u"~Break 300 end"_s, u"S 10 -"_s};
        QTest::newRow("four minutes heard: a listen before the song ends")
            << QList<Step>{{0, true, true, u"Long"_s}, {239, true, true, u"Long"_s}, {241, true, true, u"Long"_s}}
            << QStringList{u"Long"_s} << QStringList{u"Long@0"_s} << QStringList{u"Long 241 -"_s};
        QTest::newRow("under half heard: stopped early")
            << QList<Step>{{0, true, true, u"S"_s}, {80, false, false, {}}, {200, false, false, {}, 200}}
            << QStringList{u"S"_s} << QStringList{} << QStringList{u"S 80 -"_s};
        // The audible stretches of S are 0 to 60, 150 to 170 and 190 to 200, which gives 60 + 20 +
        // 10 = 90 s.
        QTest::newRow("muted and buffering time does not count")
            << QList<Step>{{0, true, true, u"S"_s},
                           {60, true, false, u"S"_s},  // muted
                           {150, true, true, u"S"_s},
                           {170, true, false, u"S"_s}, // buffering
                           {190, true, true, u"S"_s},
                           {200, true, true, u"T"_s, 200}}
            << QStringList{u"S"_s, u"T"_s} << QStringList{} << QStringList{u"S 90 end"_s, u"T 0 -"_s};
        QTest::newRow("muted from the start: now playing waits for sound")
            << QList<Step>{{0, true, false, u"S"_s}, {30, true, true, u"S"_s}, {150, true, true, u"T"_s, 150}}
            << QStringList{u"S"_s, u"T"_s} << QStringList{u"S@0"_s} << QStringList{u"S 120 end"_s, u"T 0 -"_s};
        // The pause ends S's first row at 70 s. Playing again opens a second row for S, heard from
        // 100 to 180, 80 s, yet the listens show only one S, from 0.
        QTest::newRow("pause and play again in the same song: one listen from the first hearing")
            << QList<Step>{{0, true, true, u"S"_s},
                           {70, false, false, {}},
                           {100, true, true, u"S"_s},
                           {180, true, true, u"T"_s, 200}}
            << QStringList{u"S"_s, u"S"_s, u"T"_s} << QStringList{u"S@0"_s}
            << QStringList{u"S 70 -"_s, u"S 80 end"_s, u"T 0 -"_s};
        // Behind live the playhead's song is heard while the next one is on air: it counts by
        // what plays, and the rewind back to the earlier song is a hearing of its own.
        QTest::newRow("behind live: rewind into the last song counts the audio replayed")
            << QList<Step>{{0, true, true, u"S"_s},
                           {100, true, true, u"T"_s, 100}, // S ended on air and at the playhead
                           {110, true, true, u"S"_s, -1, true}, // rewound 40 s into S
                           {150, true, true, u"T"_s}}
            << QStringList{u"S"_s, u"T"_s, u"S"_s, u"T"_s} << QStringList{u"S@0"_s}
            << QStringList{u"S 100 end"_s, u"T 10 -"_s, u"S 40 end"_s, u"T 0 -"_s};
        QTest::newRow("a rewind out of a song is not its end")
            << QList<Step>{{0, true, true, u"S"_s}, {50, true, true, u"R"_s, -1, true}, {60, false, false, {}}}
            << QStringList{u"S"_s, u"R"_s} << QStringList{} << QStringList{u"S 50 -"_s, u"R 10 -"_s};
    }

    // Each list is compared in order, so callbacks that fire in another order, or twice, fail the
    // test too.
    void listensFromAudioHeard()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, nowPlaying);
        QFETCH(QStringList, listens);
        QFETCH(QStringList, rows);
        const Outcome out = run(steps);
        QCOMPARE(out.nowPlaying, nowPlaying);
        QCOMPARE(out.listens, listens);
        QCOMPARE(out.rows, rows);
    }
};

QTEST_GUILESS_MAIN(TestListeningTracker)
#include "tst_listening_tracker.moc"
