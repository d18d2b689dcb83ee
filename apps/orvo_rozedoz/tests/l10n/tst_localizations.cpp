#include "l10n/app_localizations.h"
#include "orvo_rozedoz_app.h"
#include "model/player_model.h"
#include "base/app_logger.h"
#include "test_support.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// A plain key is a property of the localisation; a key with a placeholder is a method.
QString textOf(const AppLocalizations &l10n, const QString &key, const QString &argument)
{
    const QByteArray name = key.toLatin1();
    if (argument.isEmpty())
        return l10n.property(name.constData()).toString();
    QString result;
    bool isNumber = false;
    const int number = argument.toInt(&isNumber);
    const bool invoked =
        isNumber ? QMetaObject::invokeMethod(const_cast<AppLocalizations *>(&l10n), name.constData(),
                                             Q_RETURN_ARG(QString, result), Q_ARG(int, number))
                 : QMetaObject::invokeMethod(const_cast<AppLocalizations *>(&l10n), name.constData(),
                                             Q_RETURN_ARG(QString, result), Q_ARG(QString, argument));
    if (!invoked)
        return u"<no such key>"_s;
    return result;
}
} // namespace

class TestLocalizations : public QObject
{
    Q_OBJECT
private slots:
    void everyKeyInBothLanguages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("polish");
    QTest::newRow("playStreamTooltip") << QStringLiteral("playStreamTooltip") << QStringLiteral("") << u"Play stream"_s << u"Odtwórz stream"_s;
    QTest::newRow("pauseStreamTooltip") << QStringLiteral("pauseStreamTooltip") << QStringLiteral("") << u"Pause stream"_s << u"Wstrzymaj stream"_s;
    QTest::newRow("liveEdgeTooltip") << QStringLiteral("liveEdgeTooltip") << QStringLiteral("") << u"Live edge"_s << u"Na żywo"_s;
    QTest::newRow("secondsBehindLive") << QStringLiteral("secondsBehindLive") << QStringLiteral("42") << u"42s behind live"_s << u"42s za live"_s;
    QTest::newRow("bufferedSeconds") << QStringLiteral("bufferedSeconds") << QStringLiteral("42") << u"(42s buffered)"_s << u"(42s w buforze)"_s;
    QTest::newRow("volumeKnobTooltip") << QStringLiteral("volumeKnobTooltip") << QStringLiteral("42") << u"Volume, current level 42%"_s << u"Głośność, aktualnie 42%"_s;
    QTest::newRow("volumeKnobLabel") << QStringLiteral("volumeKnobLabel") << QStringLiteral("") << u"Volume knob"_s << u"Pokrętło głośności"_s;
    QTest::newRow("qualityHighLabel") << QStringLiteral("qualityHighLabel") << QStringLiteral("") << u"HIGH"_s << u"WYS"_s;
    QTest::newRow("qualityNormalLabel") << QStringLiteral("qualityNormalLabel") << QStringLiteral("") << u"NRML"_s << u"NORM"_s;
    QTest::newRow("qualityCaption") << QStringLiteral("qualityCaption") << QStringLiteral("") << u"QLTY"_s << u"JAKOŚĆ"_s;
    QTest::newRow("highQualityTooltip") << QStringLiteral("highQualityTooltip") << QStringLiteral("") << u"High quality"_s << u"Wysoka jakość"_s;
    QTest::newRow("normalQualityTooltip") << QStringLiteral("normalQualityTooltip") << QStringLiteral("") << u"Normal quality"_s << u"Normalna jakość"_s;
    QTest::newRow("streamLabel") << QStringLiteral("streamLabel") << QStringLiteral("") << u"Stream"_s << u"Stream"_s;
    QTest::newRow("sourceLabel") << QStringLiteral("sourceLabel") << QStringLiteral("") << u"Source"_s << u"Źródło"_s;
    QTest::newRow("statusLabel") << QStringLiteral("statusLabel") << QStringLiteral("") << u"Status"_s << u"Status"_s;
    QTest::newRow("readyStatus") << QStringLiteral("readyStatus") << QStringLiteral("") << u"Ready"_s << u"Gotowe"_s;
    QTest::newRow("readyBehindLiveStatus") << QStringLiteral("readyBehindLiveStatus") << QStringLiteral("42") << u"Ready 42s behind live"_s << u"Gotowe 42s za live"_s;
    QTest::newRow("connectingStatus") << QStringLiteral("connectingStatus") << QStringLiteral("TOVANI 128") << u"Connecting to TOVANI 128"_s << u"Łączenie z TOVANI 128"_s;
    QTest::newRow("playingStatus") << QStringLiteral("playingStatus") << QStringLiteral("") << u"Playing"_s << u"Odtwarzanie"_s;
    QTest::newRow("bufferingStatus") << QStringLiteral("bufferingStatus") << QStringLiteral("TOVANI 128") << u"Buffering TOVANI 128"_s << u"Buforowanie TOVANI 128"_s;
    QTest::newRow("reconnectingStatus") << QStringLiteral("reconnectingStatus") << QStringLiteral("TOVANI 128") << u"Reconnecting via TOVANI 128"_s << u"Ponowne łączenie przez TOVANI 128"_s;
    QTest::newRow("settingsButtonLabel") << QStringLiteral("settingsButtonLabel") << QStringLiteral("") << u"SET"_s << u"UST"_s;
    QTest::newRow("openSettingsTooltip") << QStringLiteral("openSettingsTooltip") << QStringLiteral("") << u"Open settings"_s << u"Otwórz ustawienia"_s;
    QTest::newRow("closeSettingsTooltip") << QStringLiteral("closeSettingsTooltip") << QStringLiteral("") << u"Close settings"_s << u"Zamknij ustawienia"_s;
    QTest::newRow("minimizeButtonLabel") << QStringLiteral("minimizeButtonLabel") << QStringLiteral("") << u"MIN"_s << u"MIN"_s;
    QTest::newRow("maximizeButtonLabel") << QStringLiteral("maximizeButtonLabel") << QStringLiteral("") << u"MAX"_s << u"MAKS"_s;
    QTest::newRow("maximizeTooltip") << QStringLiteral("maximizeTooltip") << QStringLiteral("") << u"Maximize"_s << u"Maksymalizuj"_s;
    QTest::newRow("quitButtonLabel") << QStringLiteral("quitButtonLabel") << QStringLiteral("") << u"OFF"_s << u"WYŁ"_s;
    QTest::newRow("hideToTrayLabel") << QStringLiteral("hideToTrayLabel") << QStringLiteral("") << u"Hide to tray"_s << u"Ukryj do zasobnika"_s;
    QTest::newRow("quitLabel") << QStringLiteral("quitLabel") << QStringLiteral("") << u"Quit"_s << u"Wyjdź"_s;
    QTest::newRow("playLabel") << QStringLiteral("playLabel") << QStringLiteral("") << u"Play"_s << u"Odtwórz"_s;
    QTest::newRow("pauseLabel") << QStringLiteral("pauseLabel") << QStringLiteral("") << u"Pause"_s << u"Pauza"_s;
    QTest::newRow("volumeLabel") << QStringLiteral("volumeLabel") << QStringLiteral("") << u"Volume"_s << u"Głośność"_s;
    QTest::newRow("muteLabel") << QStringLiteral("muteLabel") << QStringLiteral("") << u"Mute"_s << u"Wycisz"_s;
    QTest::newRow("unmuteLabel") << QStringLiteral("unmuteLabel") << QStringLiteral("") << u"Unmute"_s << u"Włącz dźwięk"_s;
    QTest::newRow("volumeUpLabel") << QStringLiteral("volumeUpLabel") << QStringLiteral("") << u"Volume up"_s << u"Głośniej"_s;
    QTest::newRow("volumeDownLabel") << QStringLiteral("volumeDownLabel") << QStringLiteral("") << u"Volume down"_s << u"Ciszej"_s;
    QTest::newRow("showAppLabel") << QStringLiteral("showAppLabel") << QStringLiteral("") << u"Show ORVO Rozedoz"_s << u"Pokaż ORVO Rozedoz"_s;
    QTest::newRow("rozedozName") << QStringLiteral("rozedozName") << QStringLiteral("") << u"Radio ORVO"_s << u"Radio ORVO"_s;
    QTest::newRow("rozedozSlogan") << QStringLiteral("rozedozSlogan") << QStringLiteral("") << u"In good taste"_s << u"W dobrym tonie"_s;
    QTest::newRow("likeSongTooltip") << QStringLiteral("likeSongTooltip") << QStringLiteral("") << u"Like song"_s << u"Polub utwór"_s;
    QTest::newRow("unlikeSongTooltip") << QStringLiteral("unlikeSongTooltip") << QStringLiteral("") << u"Unlike song"_s << u"Usuń polubienie"_s;
    QTest::newRow("likedMark") << QStringLiteral("likedMark") << QStringLiteral("") << u"Liked"_s << u"Polubiony"_s;
    QTest::newRow("spaceKey") << QStringLiteral("spaceKey") << QStringLiteral("") << u"Space"_s << u"Spacja"_s;
    QTest::newRow("sleepTimerLabel") << QStringLiteral("sleepTimerLabel") << QStringLiteral("") << u"Sleep timer"_s << u"Wyłącznik czasowy"_s;
    QTest::newRow("sleepTimerOff") << QStringLiteral("sleepTimerOff") << QStringLiteral("") << u"Off"_s << u"Wył."_s;
    QTest::newRow("sleepTimerLeft") << QStringLiteral("sleepTimerLeft") << QStringLiteral("25") << u"Sleeps in 25 min"_s << u"Wyłączy się za 25 min"_s;
    QTest::newRow("minutesLabel") << QStringLiteral("minutesLabel") << QStringLiteral("15") << u"15 min"_s << u"15 min"_s;
    QTest::newRow("restartSongLabel") << QStringLiteral("restartSongLabel") << QStringLiteral("") << u"Restart this song"_s << u"Od początku tej piosenki"_s;
    QTest::newRow("restartSongIdle") << QStringLiteral("restartSongIdle") << QStringLiteral("") << u"Nothing is buffered while the player is stopped"_s << u"Gdy odtwarzacz stoi, bufor jest pusty"_s;
    QTest::newRow("restartSongNoSong") << QStringLiteral("restartSongNoSong") << QStringLiteral("") << u"No song is on air"_s << u"Teraz nie gra żadna piosenka"_s;
    QTest::newRow("restartSongStartUnknown") << QStringLiteral("restartSongStartUnknown") << QStringLiteral("") << u"This song began before the player tuned in"_s << u"Ta piosenka zaczęła się przed włączeniem odtwarzacza"_s;
    QTest::newRow("restartSongStartGone") << QStringLiteral("restartSongStartGone") << QStringLiteral("") << u"The start of this song is more than 60 s back"_s << u"Początek tej piosenki był ponad 60 s temu"_s;
    QTest::newRow("copySongLabel") << QStringLiteral("copySongLabel") << QStringLiteral("") << u"Copy artist and title"_s << u"Kopiuj wykonawcę i tytuł"_s;
    QTest::newRow("lookUpSongLabel") << QStringLiteral("lookUpSongLabel") << QStringLiteral("") << u"Look it up"_s << u"Wyszukaj w katalogu"_s;
    QTest::newRow("rewindLabel") << QStringLiteral("rewindLabel") << QStringLiteral("") << u"Rewind"_s << u"Cofanie"_s;
    QTest::newRow("showCoverLabel") << QStringLiteral("showCoverLabel") << QStringLiteral("") << u"Show cover"_s << u"Pokaż okładkę"_s;
    QTest::newRow("showRecordLabel") << QStringLiteral("showRecordLabel") << QStringLiteral("") << u"Show record"_s << u"Pokaż płytę"_s;
    QTest::newRow("historySearchHint") << QStringLiteral("historySearchHint") << QStringLiteral("") << u"Search artist, title, metadata..."_s << u"Szukaj artysty, tytułu, metadanych..."_s;
    QTest::newRow("searchResultsTitle") << QStringLiteral("searchResultsTitle") << QStringLiteral("") << u"Search results"_s << u"Wyniki wyszukiwania"_s;
    QTest::newRow("recentlyPlayedTitle") << QStringLiteral("recentlyPlayedTitle") << QStringLiteral("") << u"Recently played"_s << u"Ostatnio grane"_s;
    QTest::newRow("noMatchesText") << QStringLiteral("noMatchesText") << QStringLiteral("") << u"No matches."_s << u"Brak wyników."_s;
    QTest::newRow("noTracksYetText") << QStringLiteral("noTracksYetText") << QStringLiteral("") << u"No tracks yet."_s << u"Brak utworów."_s;
    QTest::newRow("unknownArtist") << QStringLiteral("unknownArtist") << QStringLiteral("") << u"Unknown artist"_s << u"Nieznany artysta"_s;
    QTest::newRow("settingsTitle") << QStringLiteral("settingsTitle") << QStringLiteral("") << u"Settings"_s << u"Ustawienia"_s;
    QTest::newRow("languageSection") << QStringLiteral("languageSection") << QStringLiteral("") << u"Language"_s << u"Język"_s;
    QTest::newRow("languageSystem") << QStringLiteral("languageSystem") << QStringLiteral("") << u"System"_s << u"Systemowy"_s;
    QTest::newRow("languageEnglish") << QStringLiteral("languageEnglish") << QStringLiteral("") << u"English"_s << u"Angielski"_s;
    QTest::newRow("languagePolish") << QStringLiteral("languagePolish") << QStringLiteral("") << u"Polish"_s << u"Polski"_s;
    QTest::newRow("desktopBehaviorSection") << QStringLiteral("desktopBehaviorSection") << QStringLiteral("") << u"Desktop behavior"_s << u"Zachowanie aplikacji"_s;
    QTest::newRow("minimizeToTrayTitle") << QStringLiteral("minimizeToTrayTitle") << QStringLiteral("") << u"Minimize to tray"_s << u"Minimalizuj do zasobnika"_s;
    QTest::newRow("trayOnlyTitle") << QStringLiteral("trayOnlyTitle") << QStringLiteral("") << u"Tray-only app icon"_s << u"Tylko ikona w zasobniku"_s;
    QTest::newRow("trayOnlyHint") << QStringLiteral("trayOnlyHint") << QStringLiteral("") << u"Keep playback reachable from the tray."_s << u"Pozostaw odtwarzanie dostępne z zasobnika."_s;
    QTest::newRow("trayUnavailableHint") << QStringLiteral("trayUnavailableHint") << QStringLiteral("") << u"Tray is not available on this desktop."_s << u"Zasobnik nie jest dostępny na tym pulpicie."_s;
    QTest::newRow("trackNotificationsTitle") << QStringLiteral("trackNotificationsTitle") << QStringLiteral("") << u"Track notifications"_s << u"Powiadomienia o utworach"_s;
    QTest::newRow("playbackBehaviorSection") << QStringLiteral("playbackBehaviorSection") << QStringLiteral("") << u"Playback behavior"_s << u"Zachowanie odtwarzania"_s;
    QTest::newRow("autoPlayTitle") << QStringLiteral("autoPlayTitle") << QStringLiteral("") << u"Auto play on launch"_s << u"Autoodtwarzanie po uruchomieniu"_s;
    QTest::newRow("autoPlayHint") << QStringLiteral("autoPlayHint") << QStringLiteral("") << u"Start the stream automatically when the app opens."_s << u"Uruchamiaj stream automatycznie po otwarciu aplikacji."_s;
    QTest::newRow("clearHistoryLabel") << QStringLiteral("clearHistoryLabel") << QStringLiteral("") << u"Clear history"_s << u"Wyczyść historię"_s;
    QTest::newRow("versionTitle") << QStringLiteral("versionTitle") << QStringLiteral("") << u"Version"_s << u"Wersja"_s;
    QTest::newRow("versionUnknown") << QStringLiteral("versionUnknown") << QStringLiteral("") << u"unknown"_s << u"nieznana"_s;
    QTest::newRow("clearHistoryMessage") << QStringLiteral("clearHistoryMessage") << QStringLiteral("") << u"This removes all played tracks, likes, and search history from this device."_s << u"Usuwa z tego urządzenia wszystkie odtworzone utwory, polubienia i historię wyszukiwania."_s;
    QTest::newRow("confirmDeleteHistoryPrompt") << QStringLiteral("confirmDeleteHistoryPrompt") << QStringLiteral("WORD") << u"Type WORD to confirm."_s << u"Wpisz WORD, aby potwierdzić."_s;
    QTest::newRow("deleteConfirmationWord") << QStringLiteral("deleteConfirmationWord") << QStringLiteral("") << u"DELETE"_s << u"USUŃ"_s;
    QTest::newRow("cancelLabel") << QStringLiteral("cancelLabel") << QStringLiteral("") << u"Cancel"_s << u"Anuluj"_s;
    QTest::newRow("appTitle") << QStringLiteral("appTitle") << QStringLiteral("") << u"ORVO Rozedoz"_s << u"ORVO Rozedoz"_s;
    QTest::newRow("historyExportSection") << QStringLiteral("historyExportSection") << QStringLiteral("") << u"Export history"_s << u"Eksport historii"_s;
    QTest::newRow("historyExportFormatLabel") << QStringLiteral("historyExportFormatLabel") << QStringLiteral("") << u"Format"_s << u"Format"_s;
    QTest::newRow("historyExportScopeLabel") << QStringLiteral("historyExportScopeLabel") << QStringLiteral("") << u"Plays"_s << u"Odtworzenia"_s;
    QTest::newRow("historyExportAllPlays") << QStringLiteral("historyExportAllPlays") << QStringLiteral("") << u"All plays"_s << u"Wszystkie odtworzenia"_s;
    QTest::newRow("historyExportSearchResults") << QStringLiteral("historyExportSearchResults") << QStringLiteral("") << u"Current search results"_s << u"Bieżące wyniki wyszukiwania"_s;
    QTest::newRow("historyExportSearchHint") << QStringLiteral("historyExportSearchHint") << QStringLiteral("") << u"Search the history first to save only its results."_s << u"Najpierw wyszukaj w historii, aby zapisać tylko wyniki."_s;
    QTest::newRow("historyExportButton") << QStringLiteral("historyExportButton") << QStringLiteral("") << u"Export history…"_s << u"Eksportuj historię…"_s;
    QTest::newRow("historyExportDialogTitle") << QStringLiteral("historyExportDialogTitle") << QStringLiteral("") << u"Save history as"_s << u"Zapisz historię jako"_s;
    QTest::newRow("historyExportRunning") << QStringLiteral("historyExportRunning") << QStringLiteral("") << u"Saving…"_s << u"Zapisywanie…"_s;
    QTest::newRow("historyExportFailed") << QStringLiteral("historyExportFailed") << QStringLiteral("") << u"Could not save the file."_s << u"Nie udało się zapisać pliku."_s;
    QTest::newRow("historyExportSaved 1") << QStringLiteral("historyExportSaved") << QStringLiteral("1") << u"Saved 1 play"_s << u"Zapisano 1 odtworzenie"_s;
    QTest::newRow("historyExportSaved 4") << QStringLiteral("historyExportSaved") << QStringLiteral("4") << u"Saved 4 plays"_s << u"Zapisano 4 odtworzenia"_s;
    QTest::newRow("historyExportSaved 1234") << QStringLiteral("historyExportSaved") << QStringLiteral("1234") << u"Saved 1234 plays"_s << u"Zapisano 1234 odtworzenia"_s;
    }

    void everyKeyInBothLanguages()
    {
        QFETCH(QString, key);
        QFETCH(QString, argument);
        QFETCH(QString, english);
        QFETCH(QString, polish);
        const auto en = lookupAppLocalizations(QLocale(u"en"_s));
        const auto pl = lookupAppLocalizations(QLocale(u"pl"_s));
        QCOMPARE(textOf(*en, key, argument), english);
        QCOMPARE(textOf(*pl, key, argument), polish);
    }

    void confirmationPromptUsesItsOwnLanguagesWord()
    {
        const auto en = lookupAppLocalizations(QLocale(u"en_US"_s));
        const auto pl = lookupAppLocalizations(QLocale(u"pl_PL"_s));
        QCOMPARE(en->confirmDeleteHistoryPrompt(en->deleteConfirmationWord()), u"Type DELETE to confirm."_s);
        QCOMPARE(pl->confirmDeleteHistoryPrompt(pl->deleteConfirmationWord()), u"Wpisz USUŃ, aby potwierdzić."_s);
        QCOMPARE(en->localeName(), u"en"_s);
        QCOMPARE(pl->localeName(), u"pl"_s);
    }

    // Polish counts take three forms of the noun: one, the few (2-4 in the last digit, but
    // not 12-14), and the many.
    void savedPlaysCountInBothLanguages()
    {
        const auto en = lookupAppLocalizations(QLocale(u"en"_s));
        const auto pl = lookupAppLocalizations(QLocale(u"pl"_s));
        const struct
        {
            int count;
            const char16_t *english;
            const char16_t *polish;
        } rows[] = {
            {0, u"Saved 0 plays", u"Zapisano 0 odtworzeń"},
            {1, u"Saved 1 play", u"Zapisano 1 odtworzenie"},
            {2, u"Saved 2 plays", u"Zapisano 2 odtworzenia"},
            {4, u"Saved 4 plays", u"Zapisano 4 odtworzenia"},
            {5, u"Saved 5 plays", u"Zapisano 5 odtworzeń"},
            {11, u"Saved 11 plays", u"Zapisano 11 odtworzeń"},
            {12, u"Saved 12 plays", u"Zapisano 12 odtworzeń"},
            {14, u"Saved 14 plays", u"Zapisano 14 odtworzeń"},
            {21, u"Saved 21 plays", u"Zapisano 21 odtworzeń"},
            {22, u"Saved 22 plays", u"Zapisano 22 odtworzenia"},
            {24, u"Saved 24 plays", u"Zapisano 24 odtworzenia"},
            {101, u"Saved 101 plays", u"Zapisano 101 odtworzeń"},
            {112, u"Saved 112 plays", u"Zapisano 112 odtworzeń"},
            {1'000'003, u"Saved 1000003 plays", u"Zapisano 1000003 odtworzenia"},
        };
        for (const auto &row : rows) {
            QCOMPARE(en->historyExportSaved(row.count), QString::fromUtf16(row.english));
            QCOMPARE(pl->historyExportSaved(row.count), QString::fromUtf16(row.polish));
        }
    }

    void unsupportedLocaleIsAnErrorNamingIt()
    {
        try {
            lookupAppLocalizations(QLocale(u"de_DE"_s));
            QFAIL("German was accepted");
        } catch (const std::invalid_argument &e) {
            QVERIFY2(QByteArray(e.what()).contains("de_DE"), e.what());
        }
    }

    void localeResolution_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pl forced on English") << u"pl"_s << QStringList{u"en-US"_s} << u"pl"_s;
        QTest::newRow("en forced on Polish") << u"en"_s << QStringList{u"pl-PL"_s} << u"en"_s;
        QTest::newRow("system pl_PL") << u"system"_s << QStringList{u"pl_PL"_s} << u"pl"_s;
        QTest::newRow("system de_DE") << u"system"_s << QStringList{u"de_DE"_s} << u"en"_s;
        QTest::newRow("system en_GB") << u"system"_s << QStringList{u"en_GB"_s} << u"en"_s;
        QTest::newRow("system de then pl") << u"system"_s << QStringList{u"de-DE"_s, u"pl-PL"_s} << u"pl"_s;
        QTest::newRow("stored garbage follows system") << u"klingon"_s << QStringList{u"pl-PL"_s} << u"pl"_s;
        QTest::newRow("no languages") << u"system"_s << QStringList{} << u"en"_s;
    }

    void localeResolution()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        QCOMPARE(resolveLocaleName(mode, system), expected);
    }

    // The window speaks the chosen language and switches at once when the setting changes.
    void windowFollowsLanguageSetting()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settingsFile = dir.filePath(u"rozedoz.conf"_s);
        {
            QSettings seed(settingsFile, QSettings::IniFormat);
            seed.setValue(u"languageMode"_s, u"pl"_s);
        }
        OrvoRozedozApp::Config config;
        config.model.settingsFile = settingsFile;
        config.model.historyDatabasePath = dir.filePath(u"history.db"_s);
        config.model.audio.nullAudioOutput = true;
        config.model.metadata = testing::offlineMetadata();
        config.systemLanguages = {u"en-GB"_s};
        OrvoRozedozApp app(config);
        QCOMPARE(app.localizations()->localeName(), u"en"_s); // defaults until settings load

        AppLogger logger;
        const QString logPath = logger.init(dir.path()).result().value();
        app.start(logger);
        QVERIFY(app.engine()->rootObjects().size() == 1);
        auto *window = qobject_cast<QQuickWindow *>(app.engine()->rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), u"ORVO Rozedoz"_s);
        QCOMPARE(window->color(), QColor(5, 5, 5));

        QTRY_COMPARE_WITH_TIMEOUT(app.localizations()->localeName(), u"pl"_s, 20000);
        // The status line of the quality button's tooltip.
        auto *quality = window->findChild<QObject *>(u"qualityButton"_s);
        QVERIFY(quality);
        const auto statusLine = [quality] {
            return quality->property("toolTipText").toString().section(u'\n', -1);
        };
        QTRY_COMPARE(statusLine(), u"Status: Gotowe"_s);

        QSignalSpy switched(&app, &OrvoRozedozApp::localizationsChanged);
        QVERIFY(testing::awaitFuture(app.model()->setLanguageMode(u"en"_s)));
        QTRY_COMPARE(statusLine(), u"Status: Ready"_s);
        QCOMPARE(switched.count(), 1);
        // No binding ever saw the texts missing while they were swapped.
        logger.waitUntilWritten();
        for (const QString &entry : testing::readLogEntries(logPath))
            QVERIFY2(!entry.contains(u"[ui-error]"_s), qPrintable(entry));
    }
};

QTEST_MAIN(TestLocalizations)
#include "tst_localizations.moc"
