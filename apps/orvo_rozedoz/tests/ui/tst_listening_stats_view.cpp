// "Your listening" in the whole window around a real model and a seeded history: reached from the
// history heading and from the settings, its figures and period choice, and a ranked entry that
// shows its plays in the history list, in the wide and the compact layout.
#include "window_fixture.h"
#include "ui/quick_scene.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <sqlite3.h>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {

using testing::findItem;

void click(QQuickWindow &window, QQuickItem *item)
{
    QVERIFY2(item, "no item to click");
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Lets the window lay out and draw what changed.
void waitForFrame(QQuickWindow &window)
{
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    window.update();
    QTRY_VERIFY(!frames.isEmpty());
}

constexpr qint64 dayMs = 86'400'000;

// Plays of three songs, each heard for six minutes: "Kult – Arahja" on each of the last three days,
// "Perfect – Autobiografia" twice this week, and "Lady Pank – Mniej niż zero" four times two years
// ago; nothing today.
bool seedListening(const QString &path)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const struct
    {
        QString artist;
        QString title;
        qint64 at;
    } songs[] = {
        {u"Kult"_s, u"Arahja"_s, now - 1 * dayMs},       {u"Kult"_s, u"Arahja"_s, now - 2 * dayMs},
        {u"Kult"_s, u"Arahja"_s, now - 3 * dayMs},       {u"Perfect"_s, u"Autobiografia"_s, now - 4 * dayMs},
        {u"Perfect"_s, u"Autobiografia"_s, now - 5 * dayMs},
        {u"Lady Pank"_s, u"Mniej niż zero"_s, now - 730 * dayMs},
        {u"Lady Pank"_s, u"Mniej niż zero"_s, now - 731 * dayMs},
        {u"Lady Pank"_s, u"Mniej niż zero"_s, now - 732 * dayMs},
        {u"Lady Pank"_s, u"Mniej niż zero"_s, now - 733 * dayMs},
    };
    QList<SongHistoryStore::PlayValues> plays;
    for (const auto &song : songs)
        plays.append(testing::play(song.artist, song.title, song.at));
    if (!testing::seedHistory(path, plays))
        return false;
    sqlite3 *db = nullptr;
    bool written = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                   sqlite3_exec(db, "INSERT INTO listening_sessions (id, started_at) VALUES (1, 0)", nullptr,
                                nullptr, nullptr) == SQLITE_OK;
    for (const auto &song : songs) {
        const QString sql = u"INSERT INTO heard_tracks (session_id, track_key, artist, title, heard_from, "
                            "heard_ms, aired_ms, heard_to_end) VALUES (1, lower('%1') || char(0) || lower('%2'), "
                            "'%1', '%2', %3, 360000, 360000, 1)"_s.arg(song.artist, song.title)
                                .arg(song.at);
        written = written && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close_v2(db);
    return written;
}

} // namespace

class TestListeningStatsView : public QObject
{
    Q_OBJECT

    static QString rankedText(QQuickItem *view, const QString &name)
    {
        QQuickItem *entry = findItem(view, name);
        QAccessibleInterface *face = entry ? QAccessible::queryAccessibleInterface(entry) : nullptr;
        return face ? face->text(QAccessible::Name) : u"<no %1>"_s.arg(name);
    }

private slots:
    // From the history heading: the month's rankings, then all time; a song's entry leaves for
    // the history list searched for it, in either layout.
    void rankedEntryShowsItsPlays_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("wide") << 1000;
        QTest::newRow("compact") << 480;
    }
    void rankedEntryShowsItsPlays()
    {
        QFETCH(int, windowWidth);
        testing::WindowFixture ui;
        QVERIFY(seedListening(ui.historyDatabasePath()));
        QVERIFY(ui.start());
        ui.window().resize(windowWidth, 900);
        QTRY_VERIFY(ui.find(windowWidth < 720 ? u"compactPlayer"_s : u"widePlayer"_s));

        click(ui.window(), ui.find(u"listeningStatsLink"_s));
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = ui.find(u"listeningStatsView"_s)) != nullptr);
        QVERIFY(!ui.find(u"historyListView"_s));
        ListeningStats *stats = ui.model().listeningStats();
        QTRY_VERIFY(stats->loaded() && !stats->loading());
        QCOMPARE(stats->period(), u"month"_s);
        QTRY_COMPARE(rankedText(view, u"listeningTopArtist_0"_s), u"1. Kult, 3 plays"_s);
        QCOMPARE(rankedText(view, u"listeningTopArtist_1"_s), u"2. Perfect, 2 plays"_s);
        QVERIFY(!findItem(view, u"listeningTopArtist_2"_s));
        QCOMPARE(QAccessible::queryAccessibleInterface(findItem(view, u"listeningLikes"_s))->text(QAccessible::Name),
                 u"Liked songs: 0"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(findItem(view, u"listeningHeardToEnd"_s))
                     ->text(QAccessible::Name),
                 u"Heard to the end: 100 %"_s);

        click(ui.window(), findItem(view, u"listeningPeriod_all"_s));
        QTRY_COMPARE(rankedText(view, u"listeningTopSong_0"_s), u"1. Lady Pank – Mniej niż zero, 4 plays"_s);
        QCOMPARE(stats->period(), u"all"_s);

        QTRY_VERIFY(findItem(view, u"listeningTopArtist_2"_s));
        QCOMPARE(rankedText(view, u"listeningTopSong_1"_s), u"2. Kult – Arahja, 3 plays"_s);
        QQuickItem *second = findItem(view, u"listeningTopSong_1"_s);
        // Brought into view, as a listener scrolls to it, once laid out anew.
        QQuickItem *page = ui.find(u"listeningStatsPage"_s);
        waitForFrame(ui.window());
        page->setProperty("contentY", std::max(0.0, second->mapToItem(page->childItems().first(), QPointF()).y() -
                                                        page->height() / 2));
        waitForFrame(ui.window());
        click(ui.window(), second);
        QTRY_VERIFY(!ui.find(u"listeningStatsView"_s));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = ui.find(u"historySearchField"_s)) != nullptr);
        QCOMPARE(field->property("text").toString(), u"Kult Arahja"_s);
        QVERIFY(field->hasActiveFocus());
        QTRY_COMPARE(ui.model().history()->historySearchQuery(), u"Kult Arahja"_s);
        QTRY_COMPARE(ui.model().history()->historyEntries().size(), 3);
        for (const NowPlayingHistoryEntry &entry : ui.model().history()->historyEntries())
            QCOMPARE(entry.nowPlaying().title(), u"Arahja"_s);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // From the settings and back there with the view's button and with Escape; the keyboard
    // reaches the chart and the map, and the arrows pick what a screen reader hears.
    void settingsLeadToTheViewAndBack()
    {
        testing::WindowFixture ui;
        QVERIFY(seedListening(ui.historyDatabasePath()));
        QVERIFY(ui.start());
        click(ui.window(), ui.find(u"settingsButton"_s));
        QTRY_VERIFY(ui.find(u"settingsPanel"_s));
        testing::scrollIntoView(ui.find(u"settingsPage"_s), ui.find(u"listeningStatsButton"_s));
        waitForFrame(ui.window());
        click(ui.window(), ui.find(u"listeningStatsButton"_s));
        QTRY_VERIFY(ui.find(u"listeningStatsView"_s));
        QVERIFY(!ui.find(u"settingsPanel"_s));
        QTRY_VERIFY(ui.model().listeningStats()->loaded());

        QQuickItem *chart = ui.find(u"listeningDaysChart"_s);
        QVERIFY(chart);
        for (int i = 0; i < 20 && !chart->hasActiveFocus(); ++i)
            QTest::keyClick(&ui.window(), Qt::Key_Tab);
        QVERIFY(chart->hasActiveFocus());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(chart);
        const QString today = face->text(QAccessible::Description);
        QVERIFY2(today.endsWith(u": 0.0 h"_s), qPrintable(today));
        QTest::keyClick(&ui.window(), Qt::Key_Left);
        QTest::keyClick(&ui.window(), Qt::Key_Left);
        // Two days ago: one song of six minutes.
        const QString twoDaysAgo = face->text(QAccessible::Description);
        QVERIFY2(twoDaysAgo.endsWith(u": 0.1 h"_s), qPrintable(twoDaysAgo));
        QVERIFY(twoDaysAgo.section(u": "_s, 0, 0) != today.section(u": "_s, 0, 0));

        QTest::keyClick(&ui.window(), Qt::Key_Escape);
        QTRY_VERIFY(ui.find(u"settingsPanel"_s));
        QVERIFY(!ui.find(u"listeningStatsView"_s));
        testing::scrollIntoView(ui.find(u"settingsPage"_s), ui.find(u"listeningStatsButton"_s));
        waitForFrame(ui.window());
        click(ui.window(), ui.find(u"listeningStatsButton"_s));
        QTRY_VERIFY(ui.find(u"listeningStatsBack"_s));
        click(ui.window(), ui.find(u"listeningStatsBack"_s));
        QTRY_VERIFY(ui.find(u"settingsPanel"_s));
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }
};

QTEST_MAIN(TestListeningStatsView)
#include "tst_listening_stats_view.moc"
