/*
 * Supplies the Polish text for each interface string of the player by overriding the
 * AppLocalizations getters, one method per string. Most methods return a fixed literal; the ones
 * taking a number or a label build the text by concatenation, with the value placed where Polish
 * word order needs it. historyExportSaved is the one method with logic: it picks one of the three
 * Polish noun forms from the count. No method keeps or reads state, so the getters can be called
 * in any order.
 */
#include "l10n/app_localizations_pl.h"

namespace orvo {

// The base receives the language code "pl" together with the parent; the class itself holds no
// fields.
AppLocalizationsPl::AppLocalizationsPl(QObject *parent) : AppLocalizations(QStringLiteral("pl"), parent) {}

QString AppLocalizationsPl::playStreamTooltip() const
{
    // The English word "stream" is kept as a loanword here and in streamLabel, while the
    // interface's other verbs are translated.
    return QStringLiteral("Odtwórz stream");
}

QString AppLocalizationsPl::pauseStreamTooltip() const
{
    return QStringLiteral("Wstrzymaj stream");
}

QString AppLocalizationsPl::liveEdgeTooltip() const
{
    return QStringLiteral("Na żywo");
}

// The number goes directly before the unit with no space, e.g. 5 gives "5s za live"; the value is
// neither clamped nor checked for sign.
QString AppLocalizationsPl::secondsBehindLive(int seconds) const
{
    return QString::number(seconds) + QStringLiteral("s za live");
}

QString AppLocalizationsPl::bufferedSeconds(int seconds) const
{
    // The whole phrase is wrapped in parentheses, e.g. 12 gives "(12s w buforze)".
    return QStringLiteral("(") + QString::number(seconds) + QStringLiteral("s w buforze)");
}

QString AppLocalizationsPl::volumeKnobTooltip(int level) const
{
    // The level is printed as given and followed by a percent sign, e.g. 40 gives "Głośność,
    // aktualnie 40%"; nothing limits it to 0–100.
    return QStringLiteral("Głośność, aktualnie ") + QString::number(level) + QStringLiteral("%");
}

QString AppLocalizationsPl::volumeKnobLabel() const
{
    return QStringLiteral("Pokrętło głośności");
}

QString AppLocalizationsPl::qualityHighLabel() const
{
    // The short quality labels are three- or four-letter abbreviations, separate from the full
    // wording in highQualityTooltip and normalQualityTooltip.
    return QStringLiteral("WYS");
}

QString AppLocalizationsPl::qualityNormalLabel() const
{
    return QStringLiteral("NORM");
}

QString AppLocalizationsPl::qualityCaption() const
{
    return QStringLiteral("JAKOŚĆ");
}

QString AppLocalizationsPl::highQualityTooltip() const
{
    return QStringLiteral("Wysoka jakość");
}

QString AppLocalizationsPl::normalQualityTooltip() const
{
    return QStringLiteral("Normalna jakość");
}

QString AppLocalizationsPl::streamLabel() const
{
    return QStringLiteral("Stream");
}

QString AppLocalizationsPl::sourceLabel() const
{
    return QStringLiteral("Źródło");
}

QString AppLocalizationsPl::statusLabel() const
{
    return QStringLiteral("Status");
}

QString AppLocalizationsPl::readyStatus() const
{
    return QStringLiteral("Gotowe");
}

QString AppLocalizationsPl::readyBehindLiveStatus(int seconds) const
{
    // Uses the same "s za live" suffix as secondsBehindLive, after a leading status word, e.g. 3
    // gives "Gotowe 3s za live".
    return QStringLiteral("Gotowe ") + QString::number(seconds) + QStringLiteral("s za live");
}

QString AppLocalizationsPl::connectingStatus(const QString &label) const
{
    // The label is appended verbatim after a trailing space. An empty label therefore leaves the
    // text ending in that space.
    return QStringLiteral("Łączenie z ") + label;
}

QString AppLocalizationsPl::playingStatus() const
{
    return QStringLiteral("Odtwarzanie");
}

QString AppLocalizationsPl::bufferingStatus(const QString &label) const
{
    // As in connectingStatus, the label is appended unchanged after the space.
    return QStringLiteral("Buforowanie ") + label;
}

QString AppLocalizationsPl::reconnectingStatus(const QString &label) const
{
    // The label follows the preposition "przez", so it is read as the means of reconnecting.
    return QStringLiteral("Ponowne łączenie przez ") + label;
}

QString AppLocalizationsPl::settingsButtonLabel() const
{
    // Like the other button labels (MIN, MAKS, WYŁ), this is an upper-case abbreviation. The
    // matching tooltips hold the full wording.
    return QStringLiteral("UST");
}

QString AppLocalizationsPl::openSettingsTooltip() const
{
    return QStringLiteral("Otwórz ustawienia");
}

QString AppLocalizationsPl::closeSettingsTooltip() const
{
    return QStringLiteral("Zamknij ustawienia");
}

QString AppLocalizationsPl::minimizeButtonLabel() const
{
    return QStringLiteral("MIN");
}

QString AppLocalizationsPl::maximizeButtonLabel() const
{
    return QStringLiteral("MAKS");
}

QString AppLocalizationsPl::maximizeTooltip() const
{
    return QStringLiteral("Maksymalizuj");
}

QString AppLocalizationsPl::quitButtonLabel() const
{
    return QStringLiteral("WYŁ");
}

QString AppLocalizationsPl::hideToTrayLabel() const
{
    return QStringLiteral("Ukryj do zasobnika");
}

QString AppLocalizationsPl::quitLabel() const
{
    return QStringLiteral("Wyjdź");
}

QString AppLocalizationsPl::playLabel() const
{
    return QStringLiteral("Odtwórz");
}

QString AppLocalizationsPl::pauseLabel() const
{
    return QStringLiteral("Pauza");
}

QString AppLocalizationsPl::volumeLabel() const
{
    return QStringLiteral("Głośność");
}

QString AppLocalizationsPl::muteLabel() const
{
    return QStringLiteral("Wycisz");
}

QString AppLocalizationsPl::unmuteLabel() const
{
    return QStringLiteral("Włącz dźwięk");
}

QString AppLocalizationsPl::volumeUpLabel() const
{
    return QStringLiteral("Głośniej");
}

QString AppLocalizationsPl::volumeDownLabel() const
{
    return QStringLiteral("Ciszej");
}

QString AppLocalizationsPl::showAppLabel() const
{
    // Spells out the application's name as its own literal rather than calling appTitle, so the
    // two must be kept in step by hand.
    return QStringLiteral("Pokaż ORVO Rozedoz");
}

QString AppLocalizationsPl::rozedozName() const
{
    // Returns a different name from appTitle; both are fixed literals.
    return QStringLiteral("Radio ORVO");
}

QString AppLocalizationsPl::rozedozSlogan() const
{
    return QStringLiteral("W dobrym tonie");
}

QString AppLocalizationsPl::likeSongTooltip() const
{
    return QStringLiteral("Polub utwór");
}

QString AppLocalizationsPl::unlikeSongTooltip() const
{
    return QStringLiteral("Usuń polubienie");
}

QString AppLocalizationsPl::likedMark() const
{
    return QStringLiteral("Polubiony");
}

QString AppLocalizationsPl::spaceKey() const
{
    // The localized name of the Space key.
    return QStringLiteral("Spacja");
}

QString AppLocalizationsPl::sleepTimerLabel() const
{
    return QStringLiteral("Wyłącznik czasowy");
}

QString AppLocalizationsPl::sleepTimerOff() const
{
    // An abbreviation with a closing period, unlike the period-less WYŁ of quitButtonLabel.
    return QStringLiteral("Wył.");
}

QString AppLocalizationsPl::sleepTimerLeft(int minutes) const
{
    // No plural agreement is needed because "min" is an abbreviation, e.g. 15 gives "Wyłączy się
    // za 15 min".
    return QStringLiteral("Wyłączy się za ") + QString::number(minutes) + QStringLiteral(" min");
}

QString AppLocalizationsPl::minutesLabel(int minutes) const
{
    // Same unit suffix as sleepTimerLeft without the leading phrase, e.g. 30 gives "30 min".
    return QString::number(minutes) + QStringLiteral(" min");
}

QString AppLocalizationsPl::restartSongLabel() const
{
    return QStringLiteral("Od początku tej piosenki");
}

QString AppLocalizationsPl::restartSongIdle() const
{
    return QStringLiteral("Gdy odtwarzacz stoi, bufor jest pusty");
}

QString AppLocalizationsPl::restartSongNoSong() const
{
    return QStringLiteral("Teraz nie gra żadna piosenka");
}

QString AppLocalizationsPl::restartSongStartUnknown() const
{
    return QStringLiteral("Ta piosenka zaczęła się przed włączeniem odtwarzacza");
}

QString AppLocalizationsPl::restartSongStartGone() const
{
    // The 60-second figure is literal text here, not a parameter.
    return QStringLiteral("Początek tej piosenki był ponad 60 s temu");
}

QString AppLocalizationsPl::copySongLabel() const
{
    return QStringLiteral("Kopiuj wykonawcę i tytuł");
}

QString AppLocalizationsPl::lookUpSongLabel() const
{
    return QStringLiteral("Wyszukaj w katalogu");
}

QString AppLocalizationsPl::rewindLabel() const
{
    return QStringLiteral("Cofanie");
}

QString AppLocalizationsPl::showCoverLabel() const
{
    return QStringLiteral("Pokaż okładkę");
}

QString AppLocalizationsPl::showRecordLabel() const
{
    return QStringLiteral("Pokaż płytę");
}

QString AppLocalizationsPl::historySearchHint() const
{
    // Ends in three ASCII dots, while historyExportButton and historyExportRunning use the single
    // ellipsis character.
    return QStringLiteral("Szukaj artysty, tytułu, metadanych...");
}

QString AppLocalizationsPl::searchResultsTitle() const
{
    return QStringLiteral("Wyniki wyszukiwania");
}

QString AppLocalizationsPl::recentlyPlayedTitle() const
{
    return QStringLiteral("Ostatnio grane");
}

QString AppLocalizationsPl::noMatchesText() const
{
    return QStringLiteral("Brak wyników.");
}

QString AppLocalizationsPl::noTracksYetText() const
{
    return QStringLiteral("Brak utworów.");
}

QString AppLocalizationsPl::unknownArtist() const
{
    return QStringLiteral("Nieznany artysta");
}

QString AppLocalizationsPl::settingsTitle() const
{
    return QStringLiteral("Ustawienia");
}

QString AppLocalizationsPl::languageSection() const
{
    return QStringLiteral("Język");
}

QString AppLocalizationsPl::languageSystem() const
{
    return QStringLiteral("Systemowy");
}

QString AppLocalizationsPl::languageEnglish() const
{
    return QStringLiteral("Angielski");
}

QString AppLocalizationsPl::languagePolish() const
{
    return QStringLiteral("Polski");
}

QString AppLocalizationsPl::desktopBehaviorSection() const
{
    return QStringLiteral("Zachowanie aplikacji");
}

QString AppLocalizationsPl::minimizeToTrayTitle() const
{
    return QStringLiteral("Minimalizuj do zasobnika");
}

QString AppLocalizationsPl::trayOnlyTitle() const
{
    return QStringLiteral("Tylko ikona w zasobniku");
}

QString AppLocalizationsPl::trayOnlyHint() const
{
    return QStringLiteral("Pozostaw odtwarzanie dostępne z zasobnika.");
}

QString AppLocalizationsPl::trayUnavailableHint() const
{
    return QStringLiteral("Zasobnik nie jest dostępny na tym pulpicie.");
}

QString AppLocalizationsPl::trackNotificationsTitle() const
{
    return QStringLiteral("Powiadomienia o utworach");
}

QString AppLocalizationsPl::playbackBehaviorSection() const
{
    return QStringLiteral("Zachowanie odtwarzania");
}

QString AppLocalizationsPl::autoPlayTitle() const
{
    return QStringLiteral("Autoodtwarzanie po uruchomieniu");
}

QString AppLocalizationsPl::autoPlayHint() const
{
    return QStringLiteral("Uruchamiaj stream automatycznie po otwarciu aplikacji.");
}

QString AppLocalizationsPl::clearHistoryLabel() const
{
    return QStringLiteral("Wyczyść historię");
}

QString AppLocalizationsPl::versionTitle() const
{
    return QStringLiteral("Wersja");
}

QString AppLocalizationsPl::versionUnknown() const
{
    return QStringLiteral("nieznana");
}

QString AppLocalizationsPl::clearHistoryMessage() const
{
    return QStringLiteral("Usuwa z tego urządzenia wszystkie odtworzone utwory, polubienia i historię wyszukiwania.");
}

QString AppLocalizationsPl::confirmDeleteHistoryPrompt(const QString &word) const
{
    // The word is inserted between the two fixed parts, e.g. with the result of
    // deleteConfirmationWord it reads "Wpisz USUŃ, aby potwierdzić.".
    return QStringLiteral("Wpisz ") + word + QStringLiteral(", aby potwierdzić.");
}

QString AppLocalizationsPl::deleteConfirmationWord() const
{
    // Upper case and containing the Polish letter Ś, so the text differs from a plain-ASCII
    // spelling.
    return QStringLiteral("USUŃ");
}

QString AppLocalizationsPl::cancelLabel() const
{
    return QStringLiteral("Anuluj");
}

QString AppLocalizationsPl::appTitle() const
{
    return QStringLiteral("ORVO Rozedoz");
}

QString AppLocalizationsPl::historyExportSection() const
{
    return QStringLiteral("Eksport historii");
}

QString AppLocalizationsPl::historyExportFormatLabel() const
{
    return QStringLiteral("Format");
}

QString AppLocalizationsPl::historyExportScopeLabel() const
{
    return QStringLiteral("Odtworzenia");
}

QString AppLocalizationsPl::historyExportAllPlays() const
{
    return QStringLiteral("Wszystkie odtworzenia");
}

QString AppLocalizationsPl::historyExportSearchResults() const
{
    return QStringLiteral("Bieżące wyniki wyszukiwania");
}

QString AppLocalizationsPl::historyExportSearchHint() const
{
    return QStringLiteral("Najpierw wyszukaj w historii, aby zapisać tylko wyniki.");
}

QString AppLocalizationsPl::historyExportButton() const
{
    return QStringLiteral("Eksportuj historię…");
}

QString AppLocalizationsPl::historyExportDialogTitle() const
{
    return QStringLiteral("Zapisz historię jako");
}

QString AppLocalizationsPl::historyExportRunning() const
{
    return QStringLiteral("Zapisywanie…");
}

QString AppLocalizationsPl::historyExportSaved(int count) const
{
    // 1 odtworzenie; 2-4, 22-24, 32-34... odtworzenia; otherwise (5-21, 25-31...) odtworzeń.
    const int lastDigit = count % 10;
    // Two digits are needed because 12–14 end in 2–4 yet take the genitive plural. Worked cases:
    // 22 gives lastDigit 2 and lastTwo 22, so odtworzenia; 12 gives lastTwo 12, so odtworzeń; 101
    // gives lastDigit 1 and is not 1, so odtworzeń; 0 gives lastDigit 0, so odtworzeń.
    const int lastTwo = count % 100;
    // The count == 1 test comes first because 1 is the only count taking the singular. Other
    // counts ending in 1, such as 21, fall through to odtworzeń.
    const QString noun = count == 1 ? QStringLiteral("odtworzenie")
                         : lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14)
                             ? QStringLiteral("odtworzenia")
                             : QStringLiteral("odtworzeń");
    // A single space character joins number and noun, e.g. 3 gives "Zapisano 3 odtworzenia".
    return QStringLiteral("Zapisano ") + QString::number(count) + u' ' + noun;
}

QString AppLocalizationsPl::historyExportFailed() const
{
    return QStringLiteral("Nie udało się zapisać pliku.");
}

} // namespace orvo
