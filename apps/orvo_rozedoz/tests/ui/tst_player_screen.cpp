// The player screen: the choice of layout by width, the compact page following the history
// jump target, and texts from the station shown as plain text.
#include "desktop/native_command_channel.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTime>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Every text item in the window and its popups.
QList<QQuickItem *> textItems(QObject *root)
{
    QList<QQuickItem *> texts;
    for (QQuickItem *item : root->findChildren<QQuickItem *>()) {
        if (qstrcmp(item->metaObject()->className(), "QQuickText") == 0)
            texts.append(item);
    }
    return texts;
}

constexpr int plainText = 0; // Text.PlainText

// The history list's rows as they exist now, top to bottom.
QList<QQuickItem *> historyTiles(QQuickItem *view)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : view->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (child->objectName() == u"historyTile"_s && child->isVisible())
            found.append(child);
    }
    std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return found;
}

QRectF sceneRect(QQuickItem *item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}

} // namespace

class TestPlayerScreen : public QObject
{
    Q_OBJECT
private slots:
    // 720 offered to the content area is wide, anything less compact; the height plays no part.
    void layoutFollowsTheWidth()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        const struct
        {
            double width;
            bool wide;
        } rows[] = {{720, true}, {719.5, false}, {std::numeric_limits<double>::infinity(), true},
                    {620, false}, {1400, true}};
        for (const auto &row : rows)
            QCOMPARE(ui.callSingleton(u"PlayerLayout"_s, u"isWide"_s, {row.width}).toBool(), row.wide);

        ui.window().resize(720, 620);
        QTRY_COMPARE(ui.find(u"playerScreen"_s)->width(), 720.0);
        QTRY_VERIFY(ui.find(u"widePlayer"_s));
        QVERIFY(!ui.find(u"compactPlayer"_s));
        QCOMPARE(ui.find(u"titleBar"_s)->height(), 58.0);
        auto *controls = ui.find(u"controlsPanel"_s);
        QVERIFY(controls);
        QCOMPARE(controls->width(), 360.0);
        QCOMPARE(controls->mapToScene(QPointF(controls->width(), 0)), QPointF(720 - 28, 58 + 16));

        ui.window().resize(719, 1000);
        QTRY_COMPARE(ui.find(u"playerScreen"_s)->width(), 719.0);
        QTRY_VERIFY(ui.find(u"compactPlayer"_s));
        QVERIFY(!ui.find(u"widePlayer"_s));
        // The record square: the width less both insets, at most 560, at the left edge.
        auto *artwork = ui.find(u"nowPlayingArtwork"_s);
        QVERIFY(artwork);
        QCOMPARE(artwork->width(), 560.0);
        QCOMPARE(artwork->mapToScene(QPointF(0, 0)), QPointF(28, 58 + 16));
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    void compactScrollOffsets()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        const struct
        {
            double width;
            int index;
            double offset;
            double rowPitch; // 0 until the list has laid out a row: the allowance of 94
        } rows[] = {{700, 0, 740, 0}, {700, 3, 1022, 0}, {600, 0, 724, 0}, {60, 0, 184, 0}, {1000, 5, 1210, 0},
                    {700, 3, 992, 84}};
        for (const auto &row : rows)
            QCOMPARE(ui.callSingleton(u"PlayerLayout"_s, u"compactScrollOffset"_s, {row.width, row.index, row.rowPitch})
                         .toDouble(),
                     row.offset);
    }

    // A song menu's hovered entry stays readable on the dark theme: the style's light
    // highlight must not sit under the white text.
    void songMenuEntriesReadable()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        auto *entry = ui.find<QObject>(u"copySongItem"_s);
        QVERIFY(entry);
        QVERIFY(entry->setProperty("highlighted", true));
        const QColor text = entry->property("contentItem").value<QObject *>()->property("color").value<QColor>();
        const QColor fill = entry->property("background").value<QObject *>()->property("color").value<QColor>();
        QVERIFY2(std::abs(text.lightnessF() - fill.lightnessF()) > 0.5,
                 qPrintable(fill.name() + u" under "_s + text.name()));
    }

    // The compact page scrolls once per new jump target, after it has been drawn.
    void compactPageFollowsTheJumpTarget()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().resize(660, 620);
        QTRY_COMPARE(ui.find(u"playerScreen"_s)->width(), 660.0);
        QTRY_VERIFY(ui.find(u"compactPlayer"_s));
        QTRY_VERIFY(!ui.model().history()->historyEntries().isEmpty()); // the start-up refresh recorded a play
        auto *page = ui.find<QObject>(u"compactPage"_s);
        auto *animation = ui.find<QObject>(u"historyScrollAnimation"_s);
        QVERIFY(page && animation);
        QTRY_VERIFY(page->property("contentHeight").toDouble() > page->property("height").toDouble());
        // 740 at this width; the page stops at its end.
        const auto target = [](QObject *flickable) {
            return std::min(740.0, flickable->property("contentHeight").toDouble() -
                                       flickable->property("height").toDouble());
        };
        QSignalSpy started(animation, SIGNAL(started()));

        const QString now = QTime::currentTime().toString(u"H:mm"_s);
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(now)));
        QCOMPARE(ui.model().history()->historyTargetIndexOrNone(), 0);
        QTRY_COMPARE(started.count(), 1);
        QTRY_COMPARE(page->property("contentY").toDouble(), target(page));

        // The model notifies again with the same target: the page stays where the listener put it.
        page->setProperty("contentY", 0.0);
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.5)));
        QTest::qWait(300);
        QCOMPARE(started.count(), 1);
        QCOMPARE(page->property("contentY").toDouble(), 0.0);

        // A new search passes through no target and back: that scrolls again.
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(now + u" "_s)));
        QTRY_COMPARE(started.count(), 2);

        // A target that arrives behind the settings panel is followed when the panel closes.
        QVERIFY(ui.find(u"playerScreen"_s)->setProperty("settingsOpen", true));
        QTRY_VERIFY(!ui.find(u"compactPlayer"_s));
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(now)));
        QCOMPARE(ui.model().history()->historyTargetIndexOrNone(), 0);
        QVERIFY(ui.find(u"playerScreen"_s)->setProperty("settingsOpen", false));
        QTRY_VERIFY(ui.find(u"compactPlayer"_s));
        auto *fresh = ui.find<QObject>(u"compactPage"_s);
        QTRY_VERIFY(fresh->property("contentY").toDouble() > 0);
        QTRY_COMPARE(fresh->property("contentY").toDouble(), target(fresh));
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The compact page lays the history list out at its full height: each row is drawn, and
    // scrolling the page brings every one, the last too, into view. Also run under xcb.
    void compactPageShowsEveryHistoryRow()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.seedPlays(4));
        QVERIFY(ui.start());
        ui.window().resize(660, 900);
        QTRY_COMPARE(ui.find(u"playerScreen"_s)->width(), 660.0);
        QTRY_VERIFY(ui.find(u"compactPlayer"_s));
        QTRY_COMPARE(ui.model().history()->entries()->rowCount(), 5); // the four and the song on air
        auto *page = ui.find(u"compactPage"_s);
        auto *list = ui.find(u"historyList"_s);
        auto *view = ui.find(u"historyListView"_s);
        QVERIFY(page && list && view);
        QTRY_COMPARE(historyTiles(view).size(), 5);
        const QList<QQuickItem *> rows = historyTiles(view);
        QTRY_COMPARE(list->height(), rows.last()->y() + rows.last()->height() - rows.first()->y());
        QVERIFY(list->height() >= 5 * 74 + 4 * 10);

        const double end = page->property("contentHeight").toDouble() - page->height();
        const QRectF viewport = sceneRect(page);
        for (int i = 0; i < rows.size(); ++i) {
            QQuickItem *row = rows.at(i);
            const double top = row->mapToItem(page->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
            page->setProperty("contentY", std::clamp(top - 8, 0.0, std::max(0.0, end)));
            const QRectF box = sceneRect(row);
            QVERIFY2(viewport.contains(box), qPrintable(u"row %1 out of reach"_s.arg(i)));
            // Drawn: the row's own grey beside its thumbnail, and its yellow artist line.
            QImage image;
            const QPoint fill = box.topLeft().toPoint() + QPoint(5, int(box.height() / 2));
            QTRY_VERIFY2((image = ui.window().grabWindow().convertToFormat(QImage::Format_RGB32),
                          QColor(image.pixel(fill)) == QColor(0x12, 0x12, 0x12)),
                         qPrintable(u"row %1 shows %2"_s.arg(i).arg(QColor(image.pixel(fill)).name())));
            int yellow = 0;
            for (int y = int(box.top()); y < int(box.bottom()); ++y) {
                for (int x = int(box.left()); x < int(box.right()); ++x) {
                    const QColor pixel(image.pixel(x, y));
                    yellow += pixel.red() > 200 && pixel.green() > 190 && pixel.blue() < 90 ? 1 : 0;
                }
            }
            QVERIFY2(yellow > 10, qPrintable(u"row %1 has no artist line"_s.arg(i)));
        }
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // Texts from the station and the catalogue are never read as markup.
    void networkTextIsPlain()
    {
        testing::WindowFixture ui;
        ui.onAirTitle = u"<b>x</b>"_s;
        ui.onAirArtist = u"<i>y</i> & <font color='red'>z</font>"_s;
        ui.firstEndpointLabel = u"<u>label</u>"_s;
        QVERIFY(ui.start());
        QTRY_COMPARE(ui.model().track()->nowPlaying().title(), u"<b>x</b>"_s);

        QStringList shown;
        for (QQuickItem *text : textItems(&ui.window())) {
            const QString value = text->property("text").toString();
            if (!value.contains(u'<'))
                continue;
            shown.append(value);
            QVERIFY2(text->property("textFormat").toInt() == plainText, qPrintable(value));
            if (value == u"<b>x</b>"_s) {
                // All eight characters are drawn, not one bold "x".
                const double pixelSize = text->property("font").value<QFont>().pixelSize();
                QVERIFY(text->property("contentWidth").toDouble() > 3 * pixelSize);
            }
        }
        QVERIFY2(shown.contains(u"<b>x</b>"_s), qPrintable(shown.join(u", "_s)));
        QVERIFY2(shown.contains(ui.onAirArtist), qPrintable(shown.join(u", "_s)));

        // The quality tooltip names the endpoint: its text item is plain too.
        auto *quality = ui.find(u"qualityButton"_s);
        QVERIFY(quality);
        QObject *toolTip = nullptr;
        for (QObject *child : quality->findChildren<QObject *>()) {
            if (child->inherits("QQuickToolTip"))
                toolTip = child;
        }
        QVERIFY(toolTip);
        auto *content = toolTip->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QVERIFY(content->property("text").toString().contains(u"Stream: <u>label</u>"_s));
        QCOMPARE(content->property("textFormat").toInt(), plainText);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The keyboard reaches every main action, and a focused search field keeps its typing keys.
    void keyboardShortcuts()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&ui.window()));
        PlayerModel &model = ui.model();
        QTRY_VERIFY(model.track()->currentTrackKey().has_value());
        QVERIFY(testing::awaitFuture(model.setVolume(0.5)));
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(&ui.window(), key, modifiers);
        };

        press(Qt::Key_Space); // the stream server never answers: it stays connecting
        QTRY_COMPARE(playbackStatusName(model.playback()->status()), u"connecting"_s);
        press(Qt::Key_M);
        QTRY_VERIFY(model.muted());
        press(Qt::Key_M);
        QTRY_VERIFY(!model.muted());
        press(Qt::Key_Up);
        QTRY_COMPARE(model.volume(), 0.55);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QTRY_COMPARE(model.volume(), 0.45);
        QVERIFY(testing::awaitFuture(model.setRewindDelaySeconds(40, false)));
        press(Qt::Key_Left); // one step nearer live, as the gauge's tap
        QTRY_COMPARE(model.timeShift()->rewindDelaySeconds(), 25.0);
        press(Qt::Key_Right);
        QTRY_COMPARE(model.timeShift()->rewindDelaySeconds(), 0.0);
        QVERIFY(model.timeShift()->rewindFollowsBuffer());
        press(Qt::Key_L);
        QTRY_VERIFY(model.isCurrentTrackLiked());
        press(Qt::Key_C, Qt::ControlModifier); // no row selected: the song on air
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Artysta – Piosenka"_s);

        // Ctrl+F from the settings: the player comes back with the search field focused; what is
        // typed there is text, not shortcuts, and Escape empties it, then closes nothing more.
        auto *screen = ui.find(u"playerScreen"_s);
        QVERIFY(screen->setProperty("settingsOpen", true));
        press(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(!screen->property("settingsOpen").toBool());
        // (The layout shown before the settings may still await deletion: ask the window.)
        QTRY_VERIFY(ui.window().activeFocusItem() &&
                    ui.window().activeFocusItem()->objectName() == u"historySearchField"_s);
        QQuickItem *field = ui.window().activeFocusItem();
        for (const char key : {'m', 'l', ' ', 'p'})
            QTest::keyClick(&ui.window(), key);
        QTRY_COMPARE(field->property("text").toString(), u"ml p"_s);
        QTRY_COMPARE(model.history()->historySearchQuery(), u"ml p"_s);
        QVERIFY(!model.muted());
        QVERIFY(model.isCurrentTrackLiked());
        QVERIFY2(playbackStatusName(model.playback()->status()) != u"idle"_s, "the space typed paused the player");
        press(Qt::Key_Escape);
        QTRY_COMPARE(field->property("text").toString(), QString());
        QTRY_COMPARE(model.history()->historySearchQuery(), QString());
        // Escape closes the settings.
        QVERIFY(screen->setProperty("settingsOpen", true));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!screen->property("settingsOpen").toBool());

        // The shortcuts show in the tooltips.
        const struct
        {
            const char *owner;
            QString shortcut;
        } tips[] = {{"playPauseButton", u"Space"_s}, {"quitButton", u"Ctrl+Q"_s}, {"nowPlayingLikeButton", u"L"_s}};
        for (const auto &row : tips) {
            QQuickItem *owner = ui.find(QString::fromLatin1(row.owner));
            QVERIFY2(owner, row.owner);
            QObject *shown = owner->findChild<QObject *>(u"toolTipText"_s);
            QVERIFY2(shown, row.owner);
            QCOMPARE(shown->property("text").toString(),
                     owner->property("toolTipText").toString() + u"  ("_s + row.shortcut + u")"_s);
        }

        press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!ui.log().linesStartingWith(u"[desktop] quit"_s).isEmpty());
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The player's plain keys stay out of a control that uses them, also when it lets one pass:
    // an arrow at either end of the search text, past the list's first or last row, from a
    // switch. With the screen or a plain button focused they act.
    void plainKeysLeaveFocusedControlsAlone()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.seedPlays(2));
        QVERIFY(ui.start());
        ui.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&ui.window()));
        PlayerModel &model = ui.model();
        QTRY_VERIFY(model.track()->currentTrackKey().has_value());
        QTRY_COMPARE(model.history()->entries()->rowCount(), 3);
        QVERIFY(testing::awaitFuture(model.setVolume(0.5)));
        QVERIFY(testing::awaitFuture(model.setRewindDelaySeconds(40, false)));
        // What the player's keys change; R while stopped only says why it cannot.
        const auto restarts = [&] { return ui.log().linesStartingWith(u"[timeshift] restart song"_s).size(); };
        const auto player = [&] {
            return u"volume %1, muted %2, liked %3, delay %4, live %5, %6, restarts %7"_s.arg(model.volume())
                .arg(int(model.muted()))
                .arg(int(model.isCurrentTrackLiked()))
                .arg(model.timeShift()->rewindDelaySeconds())
                .arg(int(model.timeShift()->rewindFollowsBuffer()))
                .arg(playbackStatusName(model.playback()->status()))
                .arg(restarts());
        };
        auto *screen = ui.find(u"playerScreen"_s);
        auto focus = [&](const QString &objectName) {
            QQuickItem *item = ui.find(objectName);
            if (item)
                item->forceActiveFocus(Qt::TabFocusReason);
            return item;
        };
        const QList<Qt::Key> playerKeys{Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right,
                                        Qt::Key_Space, Qt::Key_M, Qt::Key_L, Qt::Key_R};

        // The search field: letters are typed, the arrows move along the text or pass at its ends.
        const struct
        {
            Qt::Key key;
            int cursor;
            QString text; // the field's text after the key
        } typed[] = {{Qt::Key_Up, 0, u"ab"_s},     {Qt::Key_Down, 2, u"ab"_s}, {Qt::Key_Left, 0, u"ab"_s},
                     {Qt::Key_Right, 2, u"ab"_s},  {Qt::Key_Space, 2, u"ab "_s}, {Qt::Key_M, 2, u"abm"_s},
                     {Qt::Key_L, 0, u"lab"_s},     {Qt::Key_R, 2, u"abr"_s}};
        for (const auto &row : typed) {
            QQuickItem *field = focus(u"historySearchField"_s);
            QVERIFY(field && field->hasActiveFocus());
            field->setProperty("text", u"ab"_s);
            field->setProperty("cursorPosition", row.cursor);
            const QString before = player();
            QTest::keyClick(&ui.window(), row.key);
            QCOMPARE(field->property("text").toString(), row.text);
            QTest::qWait(50);
            QVERIFY2(player() == before, qPrintable(QKeySequence(row.key).toString() + u" in the field: "_s + player()));
        }
        ui.find(u"historySearchField"_s)->setProperty("text", QString());
        QTRY_COMPARE(model.history()->historySearchQuery(), QString());
        QTRY_COMPARE(model.history()->entries()->rowCount(), 3);

        // The history list at its first row, then at its last.
        QQuickItem *view = ui.find(u"historyListView"_s);
        QVERIFY(view);
        for (const auto &[index, key] : {std::pair{0, Qt::Key_Up}, std::pair{2, Qt::Key_Down}}) {
            view->forceActiveFocus(Qt::TabFocusReason);
            view->setProperty("currentIndex", index);
            QTRY_COMPARE(ui.window().activeFocusItem()->objectName(), u"historyTile"_s);
            const QString before = player();
            QTest::keyClick(&ui.window(), key);
            QTest::qWait(50);
            QCOMPARE(view->property("currentIndex").toInt(), index);
            QVERIFY2(player() == before, qPrintable(u"row %1: "_s.arg(index) + player()));
        }

        // A switch of the settings panel; Space is the switch's own.
        QVERIFY(screen->setProperty("settingsOpen", true));
        QTRY_VERIFY(focus(u"minimizeToTraySwitch"_s));
        QTRY_VERIFY(ui.find(u"minimizeToTraySwitch"_s)->hasActiveFocus());
        for (const Qt::Key key : playerKeys) {
            if (key == Qt::Key_Space)
                continue;
            const QString before = player();
            QTest::keyClick(&ui.window(), key);
            QTest::qWait(50);
            QVERIFY2(player() == before, qPrintable(QKeySequence(key).toString() + u" on the switch: "_s + player()));
        }
        QVERIFY(screen->setProperty("settingsOpen", false));

        // A plain button keeps Space and leaves the others to the player; so does the screen.
        QTRY_VERIFY(focus(u"quitButton"_s));
        QTest::keyClick(&ui.window(), Qt::Key_M);
        QTRY_VERIFY(model.muted());
        screen->forceActiveFocus();
        QTest::keyClick(&ui.window(), Qt::Key_M);
        QTRY_VERIFY(!model.muted());
        QTest::keyClick(&ui.window(), Qt::Key_Up);
        QTRY_COMPARE(model.volume(), 0.55);
        QTest::keyClick(&ui.window(), Qt::Key_Left);
        QTRY_COMPARE(model.timeShift()->rewindDelaySeconds(), 25.0);
        const qsizetype restartsBefore = restarts();
        QTest::keyClick(&ui.window(), Qt::Key_R);
        QTRY_COMPARE(restarts(), restartsBefore + 1);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // While a connection is made Space does what the disabled play button does: nothing. A new
    // connection would go behind the failover's back.
    void spaceWaitsWhileReconnecting()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        for (const char *path : {"/orvo", "/orvo.aac", "/radioorvo", "/radioorvo192"})
            ui.server().respond(path, testing::TestHttpResponse::statusOnly(503));
        ui.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&ui.window()));
        PlayerModel &model = ui.model();
        QTest::keyClick(&ui.window(), Qt::Key_Space);
        // The stream fails; the failover waits and tries the next, reconnecting all along.
        QTRY_COMPARE(playbackStatusName(model.playback()->status()), u"reconnecting"_s);
        QVERIFY(!model.playback()->isPlayToggleAvailable());
        QVERIFY(!ui.find(u"playPauseFace"_s)->isEnabled());

        QStringList statuses;
        connect(model.playback(), &Playback::changed, this, [&] { statuses.append(playbackStatusName(model.playback()->status())); });
        QTest::keyClick(&ui.window(), Qt::Key_Space);
        QTest::qWait(300);
        QVERIFY2(!statuses.contains(u"connecting"_s) && !statuses.contains(u"idle"_s), qPrintable(statuses.join(u", "_s)));
        QCOMPARE(playbackStatusName(model.playback()->status()), u"reconnecting"_s);
        QVERIFY(testing::awaitFuture(model.pause()));
    }

    // The frameless window's edges and corners show the resize arrows and ask for a resize when
    // pressed; an inch inside, the content has the pointer and its clicks. Maximised, no edges.
    void edgesResizeTheWindow()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        QQuickWindow &window = ui.window();
        window.resize(1000, 720);
        QTRY_COMPARE(ui.find(u"playerScreen"_s)->size(), QSizeF(1000, 720));
        auto *frame = ui.find(u"windowResizeFrame"_s);
        QVERIFY(frame);
        QSignalSpy requested(frame, SIGNAL(resizeRequested(Qt::Edges)));
        const auto cursorAt = [&](QPoint point) {
            QTest::mouseMove(&window, point);
            return window.cursor().shape();
        };
        const struct
        {
            QPoint point;
            Qt::Edges edges;
            Qt::CursorShape cursor;
        } grabs[] = {{{0, 360}, Qt::LeftEdge, Qt::SizeHorCursor},
                     {{999, 400}, Qt::RightEdge, Qt::SizeHorCursor},
                     {{500, 1}, Qt::TopEdge, Qt::SizeVerCursor}, // over the title bar's drag area
                     {{500, 719}, Qt::BottomEdge, Qt::SizeVerCursor},
                     {{2, 2}, Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
                     {{998, 718}, Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
                     {{995, 3}, Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
                     {{4, 710}, Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor}};
        for (const auto &grab : grabs) {
            QTRY_COMPARE(cursorAt(grab.point), grab.cursor);
            requested.clear();
            QTest::mousePress(&window, Qt::LeftButton, {}, grab.point);
            QTest::mouseRelease(&window, Qt::LeftButton, {}, grab.point);
            QCOMPARE(requested.size(), 1);
            QCOMPARE(requested.first().first().value<Qt::Edges>(), grab.edges);
        }

        // The offscreen platform refuses a system resize, as an X11 window manager without
        // _NET_WM_MOVERESIZE does: the window follows the pointer itself, no smaller than its
        // minimum, until the button goes up.
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(999, 400));
        QTest::mouseMove(&window, QPoint(1000, 400));
        QTest::mouseMove(&window, QPoint(1060, 410));
        QTRY_COMPARE(window.size(), QSize(1060, 720));
        QTest::mouseMove(&window, QPoint(100, 410));
        QTRY_COMPARE(window.size(), QSize(620, 720));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(100, 410));
        QTest::mouseMove(&window, QPoint(300, 410));
        QTest::qWait(50);
        QCOMPARE(window.size(), QSize(620, 720));
        window.resize(1000, 720);
        QTRY_COMPARE(ui.find(u"playerScreen"_s)->size(), QSizeF(1000, 720));

        // Inside the border the content has the pointer and the clicks: the drag area's cursor,
        // the settings button.
        QTRY_COMPARE(cursorAt(QPoint(500, 8)), Qt::SizeAllCursor);
        QTRY_COMPARE(cursorAt(QPoint(500, 360)), Qt::ArrowCursor);
        auto *settings = ui.find(u"settingsButton"_s);
        QVERIFY(settings);
        requested.clear();
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
        QTRY_VERIFY(ui.find(u"playerScreen"_s)->property("settingsOpen").toBool());
        QCOMPARE(requested.size(), 0);

        window.showMaximized();
        QTRY_VERIFY(!frame->isEnabled());
        QTest::mouseMove(&window, QPoint(200, 300));
        QTest::mouseMove(&window, QPoint(0, 300));
        QTest::qWait(50);
        QVERIFY(window.cursor().shape() != Qt::SizeHorCursor);
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(0, 300));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(0, 300));
        QCOMPARE(requested.size(), 0);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // Tab walks every control in reading order, and the focused one shows its ring.
    void tabReachesEveryControlInReadingOrder()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().resize(1000, 720);
        ui.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&ui.window()));
        QTRY_VERIFY(ui.model().track()->currentTrackKey().has_value()); // the like button shows
        const QStringList expected{u"playPauseButton"_s,     u"rewindGauge"_s,    u"knobDragArea"_s,
                                   u"qualityButton"_s,       u"settingsButton"_s, u"minimizeButton"_s,
                                   u"maximizeButton"_s,      u"quitButton"_s,     u"nowPlayingArtwork"_s,
                                   u"nowPlayingLikeButton"_s, u"historySearchField"_s, u"listeningStatsLink"_s,
                                   u"historyTile"_s};
        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(&ui.window(), Qt::Key_Tab);
            QQuickItem *focused = ui.window().activeFocusItem();
            QVERIFY(focused);
            visited.append(focused->objectName());
            if (focused->objectName() == u"historySearchField"_s)
                continue; // its outline is its ring
            if (focused->objectName() == u"historyTile"_s) {
                // The list hands the keyboard to its selected row, which is edged in yellow.
                QVERIFY(focused->property("selected").toBool());
                continue;
            }
            const auto rings = focused->findChildren<QQuickItem *>(Qt::FindDirectChildrenOnly);
            QVERIFY2(std::any_of(rings.begin(), rings.end(),
                                 [](QQuickItem *child) {
                                     return QString::fromLatin1(child->metaObject()->className())
                                                .startsWith(u"FocusRing"_s) && child->isVisible();
                                 }),
                     qPrintable(focused->objectName() + u" shows no focus ring"_s));
        }
        QCOMPARE(visited, expected);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // What a screen reader reads, walked through Qt's own accessibility tree from the window:
    // each control's role, its name in the chosen language, and the sliders' values.
    void accessibilityTreeInBothLanguages()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().resize(1000, 720);
        QTRY_VERIFY(ui.model().track()->currentTrackKey().has_value());
        QTRY_VERIFY(ui.model().history()->entries()->rowCount() > 0);
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.7)));

        struct Node
        {
            QAccessible::Role role;
            QString name;
            QString value;
        };
        auto walk = [&] {
            QList<Node> nodes;
            std::function<void(QAccessibleInterface *, int)> visit = [&](QAccessibleInterface *node, int depth) {
                if (!node || depth > 64)
                    return;
                QString value;
                if (QAccessibleValueInterface *slider = node->valueInterface())
                    value = slider->currentValue().toString();
                nodes.append({node->role(), node->text(QAccessible::Name), value});
                for (int i = 0; i < node->childCount(); ++i)
                    visit(node->child(i), depth + 1);
            };
            visit(QAccessible::queryAccessibleInterface(&ui.window()), 0);
            return nodes;
        };
        const QString row = ui.model().history()->entries()->data(ui.model().history()->entries()->index(0), HistoryListModel::ArtistRole).toString() +
                            u" \u2013 "_s +
                            ui.model().history()->entries()->data(ui.model().history()->entries()->index(0), HistoryListModel::TitleRole).toString();
        const struct
        {
            QString mode;
            QList<std::pair<QAccessible::Role, QString>> expected;
        } languages[] = {
            {u"en"_s,
             {{QAccessible::Button, u"Play stream"_s}, {QAccessible::Slider, u"Rewind"_s},
              {QAccessible::Slider, u"Volume knob"_s}, {QAccessible::Button, u"Open settings"_s},
              {QAccessible::Button, u"Minimize"_s}, {QAccessible::Button, u"Maximize"_s},
              {QAccessible::Button, u"Quit"_s}, {QAccessible::Button, u"Show cover"_s},
              {QAccessible::Button, u"Restart this song"_s}, {QAccessible::Button, u"Like song"_s},
              {QAccessible::List, u"Recently played"_s}, {QAccessible::ListItem, row}}},
            {u"pl"_s,
             {{QAccessible::Button, u"Odtwórz stream"_s}, {QAccessible::Slider, u"Cofanie"_s},
              {QAccessible::Slider, u"Pokrętło głośności"_s}, {QAccessible::Button, u"Otwórz ustawienia"_s},
              {QAccessible::Button, u"Minimalizuj"_s}, {QAccessible::Button, u"Maksymalizuj"_s},
              {QAccessible::Button, u"Wyjdź"_s}, {QAccessible::Button, u"Pokaż okładkę"_s},
              {QAccessible::Button, u"Od początku tej piosenki"_s}, {QAccessible::Button, u"Polub utwór"_s},
              {QAccessible::List, u"Ostatnio grane"_s}, {QAccessible::ListItem, row}}},
        };
        for (const auto &language : languages) {
            QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(language.mode)));
            QTRY_COMPARE(ui.app().localeName(), language.mode);
            const QList<Node> nodes = walk();
            QStringList seen;
            for (const Node &node : nodes)
                seen.append(u"%1:%2"_s.arg(int(node.role)).arg(node.name));
            for (const auto &[role, name] : language.expected) {
                const bool found = std::any_of(nodes.begin(), nodes.end(), [&](const Node &node) {
                    return node.role == role && node.name == name;
                });
                QVERIFY2(found, qPrintable(language.mode + u": no "_s + name + u" among "_s + seen.join(u", "_s)));
            }
            // The sliders carry their values: the knob its volume in per cent.
            const auto knob = std::find_if(nodes.begin(), nodes.end(), [&](const Node &node) {
                return node.role == QAccessible::Slider && node.name == language.expected[2].second;
            });
            QCOMPARE(knob->value.toDouble(), 70.0);
        }
    }

    // The application root makes the desktop services and the one settings store; the screen
    // only sees them. They go in the reverse order of their making, the interface before the
    // shell and the model it reads.
    void rootOwnsTheDesktopServices()
    {
        testing::WindowFixture ui;
        ui.offerTray = true;
        QVERIFY(ui.start());
        DesktopShellController *shell = ui.app().shell();
        QVERIFY(shell);
        QCOMPARE(ui.find<QObject>(u"playerScreen"_s)->property("shell").value<QObject *>(), shell);
        QVERIFY(ui.window().findChildren<DesktopShellController *>().isEmpty());
        QCOMPARE(shell->window(), &ui.window());
        QVERIFY(ui.app().commandChannel()->isListening());
        // Started after the first frame, the controller reads the store the model reads.
        QTRY_VERIFY(shell->trayAvailable());
        // With a tray host, MIN hides to the tray and says so; without one it minimizes.
        QTRY_COMPARE(ui.text(u"minimizeButton"_s), u"Hide to tray"_s);
        QCOMPARE(testing::threadsNamed("settings"), 1);
        QVERIFY(testing::awaitFuture(shell->setTrayOnlyMode(true)));
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.25)));

        const QString channel = ui.app().commandChannel()->serverName();
        ui.stop();
        QTRY_COMPARE(testing::threadsNamed("settings"), 0);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
        QCOMPARE(NativeCommandChannel::send(channel, u"showWindow"_s, 1000).outcome,
                 NativeCommandChannel::Reply::Outcome::noPlayer);
        const QSettings stored(ui.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(u"trayOnlyMode"_s).toBool(), true);
        QCOMPARE(stored.value(u"volume"_s).toDouble(), 0.25);
    }
};

QTEST_MAIN(TestPlayerScreen)
#include "tst_player_screen.moc"
