// The settings panel and the clear-history confirmation, in the whole window around a real model
// with its own history database: the confirmation word in both languages, dismissing versus
// confirming, the language switching the window and the tray at once, and a short window.
#include "window_fixture.h"
#include "ui/quick_scene.h"

#include "history/song_history_store.h"

#include <QMenu>
#include <QAction>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {

using testing::findItem;

QPoint sceneCentre(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void click(QQuickWindow &window, const QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, sceneCentre(item));
}

// Types `text` one key at a time into whatever has the keyboard focus, letters outside Latin-1
// included, as a keyboard layout delivers them.
void typeText(QQuickWindow &window, const QString &text)
{
    for (const QChar character : text) {
        const QString one(character);
        const char latin = character.toLatin1();
        const auto key = character == u' ' ? Qt::Key_Space
                       : latin >= 'a' && latin <= 'z' ? Qt::Key(Qt::Key_A + (latin - 'a'))
                       : latin >= 'A' && latin <= 'Z' ? Qt::Key(Qt::Key_A + (latin - 'A'))
                       : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, &window, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &window, key, one, Qt::NoModifier);
    }
}

QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

QString itemText(QQuickWindow &window, const QString &objectName)
{
    QQuickItem *item = findItem(window, objectName);
    return item ? item->property("text").toString() : u"<no %1>"_s.arg(objectName);
}

} // namespace

class TestSettingsPanel : public QObject
{
    Q_OBJECT

    // The window with its settings open and at least one recorded play.
    static bool openSettings(testing::WindowFixture &ui)
    {
        if (!ui.start()) {
            qWarning().noquote() << ui.uiErrors().join(u'\n');
            return false;
        }
        if (!QTest::qWaitFor([&] { return !ui.model().history()->historyEntries().isEmpty(); }, 20000))
            return false;
        QQuickItem *button = ui.find(u"settingsButton"_s);
        if (!button)
            return false;
        click(ui.window(), button);
        return QTest::qWaitFor([&] { return ui.find(u"settingsPanel"_s) != nullptr; });
    }

    // Clicks "Clear history" and waits for the dialog's field to take the keyboard.
    static QQuickItem *openDialog(testing::WindowFixture &ui)
    {
        QQuickItem *button = ui.find(u"clearHistoryButton"_s);
        if (!button)
            return nullptr;
        // Past the bottom of the window's first height: scrolled into view, as a listener would.
        QMetaObject::invokeMethod(ui.find(u"settingsPage"_s), "reveal",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(button)));
        click(ui.window(), button);
        QQuickItem *field = nullptr;
        const bool focused = QTest::qWaitFor([&] {
            field = findItem(ui.window(), u"confirmationField"_s);
            return field && field->hasActiveFocus();
        });
        return focused ? field : nullptr;
    }

    static QQuickItem *screen(testing::WindowFixture &ui) { return ui.find(u"playerScreen"_s); }

    // The confirmation dialog, while it exists.
    static QObject *dialog(testing::WindowFixture &ui)
    {
        return screen(ui)->findChild<QObject *>(u"clearHistoryDialog"_s);
    }

    // The history as stored, read back from the database.
    static qsizetype storedPlays(testing::WindowFixture &ui)
    {
        if (!testing::awaitFuture(ui.model().setHistorySearchQuery(QString())))
            return -1;
        return ui.model().history()->historyEntries().size();
    }

private slots:
    void controlsShowAndChangeTheSettings()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        auto *shell = ui.app().shell();
        QVERIFY(shell);
        QTRY_VERIFY(ui.model().versionLabel().has_value());

        QCOMPARE(itemText(ui.window(), u"settingsTitle"_s), u"Settings"_s);
        QCOMPARE(itemText(ui.window(), u"shownLanguage"_s), u"English"_s);
        QCOMPARE(itemText(ui.window(), u"versionText"_s), *ui.model().versionLabel());
        // Offscreen has no tray: the hint says so, and the switch still works.
        auto *trayOnly = ui.find(u"trayOnlySwitch"_s);
        QCOMPARE(findItem(trayOnly, u"hint"_s)->property("text").toString(),
                 u"Tray is not available on this desktop."_s);
        QVERIFY(!trayOnly->property("checked").toBool());
        click(ui.window(), trayOnly);
        QTRY_VERIFY(trayOnly->property("checked").toBool());
        QVERIFY(shell->trayOnlyMode());

        // Hiding to a tray that is not there is refused, with a word; the stored choice waits.
        auto *minimize = ui.find(u"minimizeToTraySwitch"_s);
        QCOMPARE(findItem(minimize, u"hint"_s)->property("text").toString(),
                 u"No tray on this desktop: the window minimizes instead."_s);
        QVERIFY(!minimize->property("checked").toBool());
        click(ui.window(), minimize);
        QTest::qWait(100);
        QVERIFY(!minimize->property("checked").toBool());
        QVERIFY(shell->minimizeToTray());

        auto *notifications = ui.find(u"trackNotificationsSwitch"_s);
        QCOMPARE(findItem(notifications, u"title"_s)->property("text").toString(), u"Track notifications"_s);
        QVERIFY(notifications->property("checked").toBool());
        click(ui.window(), notifications);
        QTRY_VERIFY(!notifications->property("checked").toBool());
        QVERIFY(!shell->trackNotifications());

        auto *autoPlay = ui.find(u"autoPlaySwitch"_s);
        QCOMPARE(findItem(autoPlay, u"hint"_s)->property("text").toString(),
                 u"Start the stream automatically when the app opens."_s);
        QVERIFY(!autoPlay->property("checked").toBool());
        click(ui.window(), autoPlay);
        QTRY_VERIFY(autoPlay->property("checked").toBool());
        QVERIFY(ui.model().autoPlayOnLaunch());

        // The model's value is what shows, whoever changes it.
        QVERIFY(testing::awaitFuture(ui.model().setAutoPlayOnLaunch(false)));
        QTRY_VERIFY(!autoPlay->property("checked").toBool());

        // The output list without a device watch holds the default alone; the loudness switch
        // starts off and reaches the player.
        QCOMPARE(itemText(ui.window(), u"shownAudioOutput"_s), u"System default"_s);
        auto *evenLoudness = ui.find(u"evenLoudnessSwitch"_s);
        QVERIFY(!evenLoudness->property("checked").toBool());
        QMetaObject::invokeMethod(ui.find(u"settingsPage"_s), "reveal",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(evenLoudness)));
        click(ui.window(), evenLoudness);
        QTRY_VERIFY(evenLoudness->property("checked").toBool());
        QVERIFY(ui.model().player()->isLevelingLoudness());

        // Stored, not only shown: in the one store of the program, the model's too.
        QSettings stored(ui.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(u"trayOnlyMode"_s).toBool(), true);
        QCOMPARE(stored.value(u"minimizeToTray"_s).toBool(), false);
        QCOMPARE(stored.value(u"trackNotifications"_s).toBool(), false);
        QTRY_COMPARE(QSettings(ui.settingsFile(), QSettings::IniFormat).value(u"evenLoudness"_s).toBool(), true);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The typed text, trimmed and upper-cased, must be the word of the dialog's language.
    void confirmationWordInBothLanguages()
    {
        const struct
        {
            const char *language;
            QString typed;
            bool enabled;
        } rows[] = {
            {"en", u"DELETE"_s, true},
            {"en", u"delete"_s, true},
            {"en", u"DeLeTe"_s, true},
            {"en", u"  delete  "_s, true},
            {"en", u"delet"_s, false},
            {"en", u"deletes"_s, false},
            {"en", u"de lete"_s, false},
            {"en", u"usuń"_s, false},
            {"en", QString(), false},
            {"pl", u"usuń"_s, true},
            {"pl", u" USUŃ "_s, true},
            {"pl", u"usun"_s, false},
            {"pl", u"delete"_s, false},
        };
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        QSignalSpy finished(screen(ui), SIGNAL(clearHistoryFinished(bool)));
        for (const auto &row : rows) {
            const QString label = u"%1 \"%2\""_s.arg(QLatin1String(row.language), row.typed);
            if (ui.model().languageMode() != QLatin1String(row.language)) {
                QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(QLatin1String(row.language))));
                QTRY_COMPARE(ui.app().localeName(), QLatin1String(row.language));
            }
            QQuickItem *field = openDialog(ui);
            QVERIFY2(field, qPrintable(label));
            QCOMPARE(field->property("text").toString(), QString()); // a fresh field each time
            typeText(ui.window(), row.typed);
            QCOMPARE(field->property("text").toString(), row.typed);
            auto *confirm = findItem(ui.window(), u"confirmClearButton"_s);
            QVERIFY2(confirm->property("enabled").toBool() == row.enabled, qPrintable(label));
            if (!row.enabled) {
                // Shown, but a click does nothing.
                click(ui.window(), confirm);
                QTest::qWait(50);
                QVERIFY2(dialog(ui) && dialog(ui)->property("opened").toBool(), qPrintable(label));
            }
            const int before = finished.count();
            QTest::keyClick(&ui.window(), Qt::Key_Escape);
            QTRY_COMPARE(finished.count(), before + 1);
            QCOMPARE(finished.last().first().toBool(), false);
        }
        QVERIFY(storedPlays(ui) > 0);

        // The prompt names the word of the language in force.
        QVERIFY(openDialog(ui));
        QCOMPARE(itemText(ui.window(), u"confirmationPrompt"_s), u"Wpisz USUŃ, aby potwierdzić."_s);
        QTest::keyClick(&ui.window(), Qt::Key_Escape);
        QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(u"en"_s)));
        QTRY_COMPARE(ui.app().localeName(), u"en"_s);
        QVERIFY(openDialog(ui));
        QCOMPARE(itemText(ui.window(), u"confirmationPrompt"_s), u"Type DELETE to confirm."_s);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // Cancel, Escape and a click outside the dialog close it and leave the history as it was,
    // even with the word typed.
    void dismissingLeavesTheHistory()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        QVERIFY(testing::awaitFuture(ui.model().toggleCurrentTrackLike()));
        QVERIFY(ui.model().isCurrentTrackLiked());
        const qsizetype plays = storedPlays(ui);
        QVERIFY(plays > 0);
        QSignalSpy finished(screen(ui), SIGNAL(clearHistoryFinished(bool)));

        const std::function<void()> ways[] = {
            [&] { click(ui.window(), findItem(ui.window(), u"cancelClearButton"_s)); },
            [&] { QTest::keyClick(&ui.window(), Qt::Key_Escape); },
            [&] {
                // The dialog is centred with room on both sides: the far left is outside it.
                QTest::mouseClick(&ui.window(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(8, ui.window().height() - 8));
            },
        };
        for (const auto &dismiss : ways) {
            QVERIFY(openDialog(ui));
            typeText(ui.window(), u"delete"_s);
            QVERIFY(findItem(ui.window(), u"confirmClearButton"_s)->property("enabled").toBool());
            const int before = finished.count();
            dismiss();
            QTRY_COMPARE(finished.count(), before + 1);
            QCOMPARE(finished.last().first().toBool(), false);
            QTRY_VERIFY(!dialog(ui));
        }
        QCOMPARE(finished.count(), 3);
        QTest::qWait(100);
        QCOMPARE(storedPlays(ui), plays);
        QVERIFY(ui.model().isCurrentTrackLiked());
        // The panel stays open under the dialog and after it.
        QVERIFY(ui.find(u"settingsPanel"_s));
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    void confirmingClearsTheHistory()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        QVERIFY(testing::awaitFuture(ui.model().toggleCurrentTrackLike()));
        QVERIFY(storedPlays(ui) > 0);
        QSignalSpy finished(screen(ui), SIGNAL(clearHistoryFinished(bool)));

        QVERIFY(openDialog(ui));
        typeText(ui.window(), u" Delete"_s);
        click(ui.window(), findItem(ui.window(), u"confirmClearButton"_s));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        // Cleared by the time the confirmation ends.
        QVERIFY(ui.model().history()->historyEntries().isEmpty());
        QVERIFY(!ui.model().isCurrentTrackLiked());
        QCOMPARE(storedPlays(ui), 0);
        QTRY_VERIFY(!dialog(ui));
        QVERIFY(ui.find(u"settingsPanel"_s));
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // On an English system, choosing Polish changes the window and the tray menu without a
    // restart; "System" brings English back.
    void choosingALanguageSwitchesWindowAndTray()
    {
        testing::WindowFixture ui;
        ui.languageMode = u"system"_s;
        ui.offerTray = true;
        QVERIFY(openSettings(ui));
        auto *shell = ui.app().shell();
        QVERIFY(shell);
        QTRY_VERIFY(shell->trayMenu());
        const QMenu *menu = shell->trayMenu();
        QCOMPARE(menuTexts(menu).last(), u"Quit"_s);
        QCOMPARE(itemText(ui.window(), u"shownLanguage"_s), u"System"_s);
        QCOMPARE(findItem(ui.find(u"trayOnlySwitch"_s), u"hint"_s)->property("text").toString(),
                 u"Keep playback reachable from the tray."_s);
        auto *minimize = ui.find(u"minimizeToTraySwitch"_s);
        QVERIFY(minimize->property("checked").toBool());
        QVERIFY(!findItem(minimize, u"hint"_s)->isVisible());
        click(ui.window(), minimize);
        QTRY_VERIFY(!shell->minimizeToTray());
        QTRY_VERIFY(!minimize->property("checked").toBool());

        // Opens the drop-down and waits for its entries to show.
        const auto openList = [&] {
            click(ui.window(), ui.find(u"languageChoice"_s));
            QList<QQuickItem *> entries;
            (void)QTest::qWaitFor([&] {
                entries.clear();
                for (const char *mode : {"system", "en", "pl"}) {
                    QQuickItem *entry = findItem(ui.window(), u"languageEntry_"_s + QLatin1String(mode));
                    if (entry && entry->isVisible() && entry->height() > 0)
                        entries.append(entry);
                }
                return entries.size() == 3;
            });
            return entries;
        };
        const auto choose = [&](int index) {
            const QList<QQuickItem *> entries = openList();
            QCOMPARE(entries.size(), 3);
            click(ui.window(), entries.at(index));
        };

        choose(2);
        QTRY_COMPARE(ui.model().languageMode(), u"pl"_s);
        QTRY_COMPARE(itemText(ui.window(), u"settingsTitle"_s), u"Ustawienia"_s);
        QCOMPARE(itemText(ui.window(), u"shownLanguage"_s), u"Polski"_s);
        QCOMPARE(findItem(ui.find(u"settingsButton"_s), u"label"_s)->property("text").toString(), u"UST"_s);
        QCOMPARE(findItem(ui.find(u"trayOnlySwitch"_s), u"hint"_s)->property("text").toString(),
                 u"Pozostaw odtwarzanie dostępne z zasobnika."_s);
        QCOMPARE(itemText(ui.window(), u"clearHistoryButton"_s), u"Wyczyść historię"_s);
        QCOMPARE(shell->trayMenu(), menu);
        // Qt tells the menu of the new language by a posted event.
        QTRY_COMPARE(menuTexts(menu),
                 (QStringList{u"Odtwórz"_s, u"Głośność 70%"_s, u"Głośniej"_s, u"Ciszej"_s, u"Wycisz"_s,
                              u"Pokaż ORVO Rozedoz"_s, u"Ukryj do zasobnika"_s, u"Wyłącznik czasowy"_s, u"Wyjdź"_s}));
        QCOMPARE(ui.window().title(), u"ORVO Rozedoz"_s);

        // The entries are in Polish now too.
        QStringList names;
        for (QQuickItem *entry : openList())
            names.append(entry->property("text").toString());
        QCOMPARE(names, (QStringList{u"Systemowy"_s, u"Angielski"_s, u"Polski"_s}));
        QTest::keyClick(&ui.window(), Qt::Key_Escape);
        QTRY_VERIFY(!findItem(ui.window(), u"languageEntry_pl"_s) ||
                    !findItem(ui.window(), u"languageEntry_pl"_s)->isVisible());

        choose(0);
        QTRY_COMPARE(ui.model().languageMode(), u"system"_s);
        QTRY_COMPARE(itemText(ui.window(), u"settingsTitle"_s), u"Settings"_s);
        QCOMPARE(itemText(ui.window(), u"shownLanguage"_s), u"System"_s);
        QTRY_COMPARE(menuTexts(menu).last(), u"Quit"_s);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The sleep timer's buttons set and clear it; the power button's tooltip tells the minutes
    // left, in the language in force.
    void sleepTimerChoice()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        ui.window().resize(1000, 900); // the whole panel in view
        QQuickItem *choice = ui.find(u"sleepTimerChoice"_s);
        QVERIFY(choice);
        QQuickItem *thirty = findItem(choice, u"sleepTimer30"_s);
        QVERIFY(thirty);
        click(ui.window(), thirty);
        QTRY_COMPARE(ui.model().sleepTimer()->minutes(), 30);
        QTRY_COMPARE(ui.text(u"quitButton"_s), u"Quit\nSleeps in 30 min"_s);
        click(ui.window(), findItem(choice, u"sleepTimer0"_s));
        QTRY_COMPARE(ui.model().sleepTimer()->minutes(), 0);
        QTRY_COMPARE(ui.text(u"quitButton"_s), u"Quit"_s);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // "Keep behind live": the chosen length is lit, reaches the model and is stored. "Go on
    // after sleep" is offered with a disk buffer alone.
    void keepBehindLiveChoice()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        ui.window().resize(1000, 900);
        QQuickItem *choice = ui.find(u"keepBehindLiveChoice"_s);
        QVERIFY(choice);
        QVERIFY(findItem(choice, u"keepBehindLive1"_s)->property("chosen").toBool());
        QQuickItem *goOn = ui.find(u"goOnAfterSleepSwitch"_s);
        QVERIFY(goOn);
        QVERIFY(!goOn->isVisible());
        QQuickItem *twoHours = findItem(choice, u"keepBehindLive120"_s);
        QVERIFY(twoHours);
        click(ui.window(), twoHours);
        QTRY_COMPARE(ui.model().timeShift()->keepBehindLiveMinutes(), 120);
        QCOMPARE(ui.model().timeShift()->diskKeepSeconds(), 7200);
        QVERIFY(twoHours->property("chosen").toBool());
        QVERIFY(!findItem(choice, u"keepBehindLive1"_s)->property("chosen").toBool());
        QTRY_COMPARE(QSettings(ui.settingsFile(), QSettings::IniFormat).value(u"keepBehindLiveMinutes"_s).toDouble(),
                     120.0);

        QTRY_VERIFY(goOn->isVisible());
        QVERIFY(!goOn->property("checked").toBool());
        QMetaObject::invokeMethod(ui.find(u"settingsPage"_s), "reveal",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(goOn)));
        click(ui.window(), goOn);
        QTRY_VERIFY(ui.model().timeShift()->goOnAfterSleep());
        QVERIFY(goOn->property("checked").toBool());
        QTRY_COMPARE(QSettings(ui.settingsFile(), QSettings::IniFormat).value(u"goOnAfterSleep"_s).toBool(), true);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The export section: the format and the plays, chosen with the mouse or the keyboard,
    // reach the model with the file; the outcome shows under the button in the language in
    // force. The file dialog is left out: the test hands the section a file as the dialog would.
    void exportControlsCallTheModel()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        ui.window().resize(1000, 1400); // the whole panel in view
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // A play that a search for the song on air does not match.
        const QString otherArtist = u"Zespół, Trzeci"_s;
        const QString otherTitle = u"Tytuł \"x\""_s;
        QVERIFY(testing::awaitFuture(ui.model().history()->historyStore().recordPlay(
            {otherArtist + QChar(u'\0') + otherTitle, otherArtist, otherTitle, u"10:00"_s, std::nullopt,
             detail::playedDateSearchString(1'700'000'000'000), 1'700'000'000'000})));
        const qsizetype stored = storedPlays(ui);
        QVERIFY(stored >= 2);

        QQuickItem *section = ui.find(u"historyExportSection"_s);
        QVERIFY(section);
        const auto item = [&](const char *name) { return findItem(section, QLatin1String(name)); };
        QQuickItem *csv = item("historyExportFormat_csv");
        QQuickItem *json = item("historyExportFormat_json");
        QQuickItem *listenBrainz = item("historyExportFormat_listenbrainz");
        QQuickItem *all = item("historyExportAllPlays");
        QQuickItem *results = item("historyExportSearchResults");
        QQuickItem *button = item("historyExportButton");
        QQuickItem *status = item("historyExportStatus");
        QVERIFY(csv && json && listenBrainz && all && results && button && status);
        const auto chosen = [](QQuickItem *choice) { return choice->property("chosen").toBool(); };
        const auto exportTo = [&](const QString &path) {
            return QMetaObject::invokeMethod(section, "exportTo", Q_ARG(QVariant, QUrl::fromLocalFile(path)));
        };
        using ExportState = PlayHistory::ExportState;
        const auto exported = [&](ExportState state) {
            return QTest::qWaitFor([&] { return ui.model().history()->exportState() == state; }, 20000);
        };

        // No search: every play, as CSV unless chosen otherwise; the results cannot be chosen.
        QVERIFY(chosen(csv) && chosen(all) && !chosen(json) && !chosen(results));
        QVERIFY(!results->isEnabled());
        QVERIFY(!status->isVisible());
        QVERIFY(exportTo(out.filePath(u"all.csv"_s)));
        QVERIFY(exported(ExportState::Saved));
        QCOMPARE(ui.model().history()->exportCount(), int(stored));
        QTRY_COMPARE(status->property("text").toString(), u"Saved %1 plays"_s.arg(stored));
        QVERIFY(status->isVisible());
        QFile all_csv(out.filePath(u"all.csv"_s));
        QVERIFY(all_csv.open(QIODevice::ReadOnly));
        const QByteArray csvText = all_csv.readAll();
        QVERIFY(csvText.startsWith("time,artist,title,reportedAt,liked\r\n"));
        QVERIFY(csvText.contains(",\"Zespół, Trzeci\",\"Tytuł \"\"x\"\"\",10:00,false\r\n"));

        // A search shown: JSON and its results, chosen with clicks.
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(u"piosenka"_s)));
        QTRY_VERIFY(results->isEnabled());
        click(ui.window(), json);
        click(ui.window(), results);
        QTRY_VERIFY(chosen(json) && chosen(results));
        QVERIFY(!chosen(csv) && !chosen(all));
        QVERIFY(exportTo(out.filePath(u"search.json"_s)));
        QVERIFY(exported(ExportState::Saved));
        QFile searchJson(out.filePath(u"search.json"_s));
        QVERIFY(searchJson.open(QIODevice::ReadOnly));
        const QJsonArray plays = QJsonDocument::fromJson(searchJson.readAll()).array();
        QVERIFY(!plays.isEmpty());
        QCOMPARE(plays.size(), stored - 1);
        for (const QJsonValue &play : plays)
            QCOMPARE(play.toObject().value(u"title"_s).toString(), u"Piosenka"_s);
        QCOMPARE(ui.model().history()->exportCount(), int(plays.size()));
        QCOMPARE(ui.log().linesStartingWith(u"[history] exported plays=%1 format=json scope=search file="_s
                                                .arg(plays.size())).size(), 1);

        // The search cleared, its results are gone: every play again.
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(QString())));
        QTRY_VERIFY(!results->isEnabled());
        QVERIFY(chosen(all) && !chosen(results));

        // ListenBrainz's import: every play as a listen, under a name of its own.
        QVERIFY(!ui.find(u"historyExportListenBrainzHint"_s)->isVisible());
        click(ui.window(), listenBrainz);
        QTRY_VERIFY(chosen(listenBrainz) && !chosen(json));
        QVERIFY(ui.find(u"historyExportListenBrainzHint"_s)->isVisible());
        QVERIFY(exportTo(out.filePath(u"listens.json"_s)));
        QVERIFY(exported(ExportState::Saved));
        QFile listensFile(out.filePath(u"listens.json"_s));
        QVERIFY(listensFile.open(QIODevice::ReadOnly));
        const QJsonArray listens = QJsonDocument::fromJson(listensFile.readAll()).array();
        QCOMPARE(listens.size(), stored);
        QCOMPARE(listens.last().toObject().value(u"listened_at"_s).toInteger(), 1'700'000'000);
        QCOMPARE(listens.last().toObject().value(u"track_metadata"_s).toObject().value(u"artist_name"_s).toString(),
                 otherArtist);
        QCOMPARE(ui.model().history()->suggestedExportFile(u"listenbrainz"_s).fileName(),
                 u"orvo-listens-%1.json"_s.arg(QDate::currentDate().toString(Qt::ISODate)));

        // The keyboard reaches the choices and the button in order; Space chooses.
        for (int i = 0; i < 60 && !csv->hasActiveFocus(); ++i)
            QTest::keyClick(&ui.window(), Qt::Key_Tab);
        QVERIFY(csv->hasActiveFocus());
        QTest::keyClick(&ui.window(), Qt::Key_Space);
        QTRY_VERIFY(chosen(csv));
        QTest::keyClick(&ui.window(), Qt::Key_Tab);
        QVERIFY(json->hasActiveFocus());
        QTest::keyClick(&ui.window(), Qt::Key_Tab);
        QVERIFY(listenBrainz->hasActiveFocus());
        QTest::keyClick(&ui.window(), Qt::Key_Tab);
        QVERIFY(all->hasActiveFocus());
        QTest::keyClick(&ui.window(), Qt::Key_Tab); // past the results, which cannot be chosen now
        QVERIFY(button->hasActiveFocus());
        // Named for screen readers.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(json);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), u"Format: JSON"_s);
        QVERIFY(face->state().checkable && !face->state().checked);
        face = QAccessible::queryAccessibleInterface(results);
        QCOMPARE(face->text(QAccessible::Name), u"Current search results"_s);
        QCOMPARE(face->text(QAccessible::Description), u"Search the history first to save only its results."_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), u"Export history…"_s);

        // The button asks where, starting from today's file in the documents or home folder.
        QObject *dialog = section->findChild<QObject *>(u"historyExportDialog"_s);
        QVERIFY(dialog);
        QTest::keyClick(&ui.window(), Qt::Key_Space);
        QTRY_VERIFY(dialog->property("visible").toBool());
        const QUrl suggested = ui.model().history()->suggestedExportFile(u"csv"_s);
        QCOMPARE(dialog->property("selectedFile").toUrl(), suggested);
        QCOMPARE(suggested.fileName(), u"orvo-history-%1.csv"_s.arg(QDate::currentDate().toString(Qt::ISODate)));
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // A failure says so, here in Polish, and leaves no file.
        QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(u"pl"_s)));
        QTRY_COMPARE(ui.app().localeName(), u"pl"_s);
        QVERIFY(exportTo(out.filePath(u"missing/plays.csv"_s)));
        QVERIFY(exported(ExportState::Failed));
        QTRY_COMPARE(status->property("text").toString(), u"Nie udało się zapisać pliku."_s);
        QVERIFY(!QFileInfo::exists(out.filePath(u"missing"_s)));
        QCOMPARE(ui.log().linesStartingWith(u"[history] export failed format=csv scope=all file="_s).size(), 1);
        QVERIFY(exportTo(out.filePath(u"again.csv"_s)));
        QVERIFY(exported(ExportState::Saved));
        QTRY_COMPARE(status->property("text").toString(),
                     QCoreApplication::translate("HistoryExportSection", "Saved %n play(s)", nullptr, int(stored)));
        QVERIFY(status->property("text").toString().startsWith(u"Zapisano "_s));
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // minimum, as larger text would make it), it scrolls, and "Clear history" can be brought
    // into view with the wheel and used.
    // Both services connected through the panel against local fakes; with no secret store on
    // this bus the panel says the sign-ins last for this run, and no secret reaches the settings.
    void scrobblingConnectsThroughThePanel()
    {
        testing::WindowFixture ui;
        QList<QUrl> opened;
        ui.configure = [&](OrvoRozedozApp::Config &config) {
            config.model.scrobbling.listenBrainzServer = QUrl(ui.serverOrigin() + u"/lb"_s);
            config.model.scrobbling.lastFmApiRoot = QUrl(ui.serverOrigin() + u"/2.0/"_s);
            config.model.scrobbling.lastFmAuthPage = QUrl(ui.serverOrigin() + u"/auth/"_s);
            config.model.scrobbling.lastFmApiKey = u"key"_s;
            config.model.scrobbling.lastFmSecret = u"secret"_s;
            config.model.scrobbling.openUrl = [&](const QUrl &url) { opened.append(url); };
        };
        ui.server().handle("/lb/1/validate-token", [](const testing::TestHttpRequest &request) {
            return request.header("Authorization") == "Token tokenabc"
                       ? testing::TestHttpResponse::json(R"({"valid":true,"user_name":"lb-listener"})")
                       : testing::TestHttpResponse::json(R"({"code":401,"error":"Invalid token"})", 401);
        });
        ui.server().handle("/2.0/", [](const testing::TestHttpRequest &request) {
            const QByteArray form = request.method == "POST" ? request.body : request.query;
            if (form.contains("auth.getToken"))
                return testing::TestHttpResponse::json(R"({"token":"tok"})");
            if (form.contains("auth.getSession"))
                return testing::TestHttpResponse::json(R"({"session":{"name":"fm-listener","key":"sessionxyz"}})");
            return testing::TestHttpResponse::json(R"({})");
        });
        QVERIFY(openSettings(ui));
        auto press = [&](const QString &name) {
            QQuickItem *button = ui.find(name);
            QVERIFY2(button && button->isVisible(), qPrintable(name));
            QMetaObject::invokeMethod(button, "clicked");
        };
        QCOMPARE(itemText(ui.window(), u"lastFmState"_s), u"Not connected"_s);
        QTRY_COMPARE(itemText(ui.window(), u"listenBrainzServer"_s), ui.serverOrigin() + u"/lb"_s);

        ui.find(u"listenBrainzToken"_s)->setProperty("text", u"wrong"_s);
        press(u"listenBrainzConnect"_s);
        QTRY_COMPARE(itemText(ui.window(), u"listenBrainzError"_s), u"Last error: Invalid token"_s);
        ui.find(u"listenBrainzToken"_s)->setProperty("text", u"tokenabc"_s);
        press(u"listenBrainzConnect"_s);
        QTRY_COMPARE(itemText(ui.window(), u"listenBrainzState"_s), u"Connected as lb-listener"_s);
        QCOMPARE(itemText(ui.window(), u"listenBrainzQueue"_s), u"0 listens waiting to be sent"_s);

        press(u"lastFmConnect"_s);
        QTRY_COMPARE(opened.size(), 1);
        QTRY_COMPARE(itemText(ui.window(), u"lastFmState"_s),
                     u"Approve the sign-in in your browser, then press Done."_s);
        press(u"lastFmDone"_s);
        QTRY_COMPARE(itemText(ui.window(), u"lastFmState"_s), u"Connected as fm-listener"_s);
        QTRY_COMPARE(itemText(ui.window(), u"scrobblingSecretNote"_s),
                     u"No secret store on this desktop: sign-ins last until the program closes."_s);

        press(u"lastFmDisconnect"_s);
        QTRY_COMPARE(itemText(ui.window(), u"lastFmState"_s), u"Not connected"_s);
        ui.stop();
        QFile settings(ui.settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        QVERIFY(text.contains("lb-listener"));
        QVERIFY(!text.contains("tokenabc"));
        QVERIFY(!text.contains("sessionxyz"));
    }

    void clearHistoryAlwaysReachable()
    {
        testing::WindowFixture ui;
        QVERIFY(openSettings(ui));
        auto *page = ui.find(u"settingsPage"_s);
        auto *button = ui.find(u"clearHistoryButton"_s);
        QVERIFY(page && button);
        const auto inView = [&] {
            const double top = button->mapToScene(QPointF(0, 0)).y();
            const double bottom = button->mapToScene(QPointF(0, button->height())).y();
            return top >= page->mapToScene(QPointF(0, 0)).y() &&
                   bottom <= page->mapToScene(QPointF(0, page->height())).y();
        };

        ui.window().resize(620, 620);
        QTRY_COMPARE(screen(ui)->height(), 620.0);
        // The page ends at the content area's bottom inset.
        QCOMPARE(page->mapToScene(QPointF(0, page->height())).y(), 620.0 - 28);

        ui.window().resize(620, 420);
        QTRY_COMPARE(screen(ui)->height(), 420.0);
        QVERIFY(page->property("contentHeight").toDouble() > page->height());
        QVERIFY(!inView());
        const QPointF at = page->mapToScene(QPointF(page->width() / 2, page->height() / 2));
        for (int i = 0; i < 40 && !inView(); ++i) {
            QWheelEvent wheel(at, ui.window().mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Flickable paces the wheel by the events' times.
            wheel.setTimestamp(ulong(1000 + 100 * i));
            QGuiApplication::sendEvent(&ui.window(), &wheel);
            QTest::qWait(100);
        }
        QTRY_VERIFY(inView());

        // Reached with the keyboard from the top, it is scrolled into view too.
        page->setProperty("contentY", 0.0);
        QVERIFY(!inView());
        for (int i = 0; i < 40 && !button->hasActiveFocus(); ++i) // past the title bar's controls too
            QTest::keyClick(&ui.window(), Qt::Key_Tab);
        QVERIFY(button->hasActiveFocus());
        QVERIFY(inView());
        QTest::keyClick(&ui.window(), Qt::Key_Space);
        QTRY_VERIFY(dialog(ui) && dialog(ui)->property("opened").toBool());
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }
};

QTEST_MAIN(TestSettingsPanel)
#include "tst_settings_panel.moc"
