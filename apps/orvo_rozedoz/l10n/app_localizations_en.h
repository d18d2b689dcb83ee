/*
 * Declares the English text class as a final subclass of AppLocalizations. It overrides that
 * class's text getters one for one, and every override is const and returns a QString. Most
 * getters take no arguments. The rest take either a count (seconds, minutes, a level or a number
 * of plays) or a label or word, which the definitions splice into a fixed English sentence.
 */
#pragma once

#include "l10n/app_localizations.h"

namespace orvo {

// Declared final, so the overrides below are the last word for English texts and nothing can
// derive from this class to change one of them.
class AppLocalizationsEn final : public AppLocalizations
{
    Q_OBJECT
public:
    // Explicit, so a QObject pointer never turns into this object by implicit conversion; with no
    // argument the object has no parent and its owner has to delete it.
    explicit AppLocalizationsEn(QObject *parent = nullptr);

    QString playStreamTooltip() const override;
    QString pauseStreamTooltip() const override;
    QString liveEdgeTooltip() const override;
    // The count of seconds is printed as given, in front of a unit written as "s".
    QString secondsBehindLive(int seconds) const override;
    QString bufferedSeconds(int seconds) const override;
    // Takes a level that the definition prints followed by a percent sign.
    QString volumeKnobTooltip(int level) const override;
    QString volumeKnobLabel() const override;
    QString qualityHighLabel() const override;
    QString qualityNormalLabel() const override;
    QString qualityCaption() const override;
    QString highQualityTooltip() const override;
    QString normalQualityTooltip() const override;
    QString streamLabel() const override;
    QString sourceLabel() const override;
    QString statusLabel() const override;
    QString readyStatus() const override;
    QString readyBehindLiveStatus(int seconds) const override;
    // The label is appended after "Connecting to " without being checked or changed.
    QString connectingStatus(const QString &label) const override;
    QString playingStatus() const override;
    QString bufferingStatus(const QString &label) const override;
    QString reconnectingStatus(const QString &label) const override;
    QString settingsButtonLabel() const override;
    QString openSettingsTooltip() const override;
    QString closeSettingsTooltip() const override;
    QString minimizeButtonLabel() const override;
    QString maximizeButtonLabel() const override;
    QString maximizeTooltip() const override;
    QString quitButtonLabel() const override;
    QString hideToTrayLabel() const override;
    QString quitLabel() const override;
    QString playLabel() const override;
    QString pauseLabel() const override;
    QString volumeLabel() const override;
    QString muteLabel() const override;
    QString unmuteLabel() const override;
    QString volumeUpLabel() const override;
    QString volumeDownLabel() const override;
    QString showAppLabel() const override;
    QString rozedozName() const override;
    QString rozedozSlogan() const override;
    QString likeSongTooltip() const override;
    QString unlikeSongTooltip() const override;
    QString likedMark() const override;
    QString spaceKey() const override;
    QString sleepTimerLabel() const override;
    QString sleepTimerOff() const override;
    // Takes whole minutes, printed with the abbreviation "min" whatever the count.
    QString sleepTimerLeft(int minutes) const override;
    QString minutesLabel(int minutes) const override;
    QString restartSongLabel() const override;
    QString restartSongIdle() const override;
    QString restartSongNoSong() const override;
    QString restartSongStartUnknown() const override;
    QString restartSongStartGone() const override;
    QString copySongLabel() const override;
    QString lookUpSongLabel() const override;
    QString rewindLabel() const override;
    QString showCoverLabel() const override;
    QString showRecordLabel() const override;
    QString historySearchHint() const override;
    QString searchResultsTitle() const override;
    QString recentlyPlayedTitle() const override;
    QString noMatchesText() const override;
    QString noTracksYetText() const override;
    QString unknownArtist() const override;
    QString settingsTitle() const override;
    QString languageSection() const override;
    QString languageSystem() const override;
    QString languageEnglish() const override;
    QString languagePolish() const override;
    QString desktopBehaviorSection() const override;
    QString minimizeToTrayTitle() const override;
    QString trayOnlyTitle() const override;
    QString trayOnlyHint() const override;
    QString trayUnavailableHint() const override;
    QString trackNotificationsTitle() const override;
    QString playbackBehaviorSection() const override;
    QString autoPlayTitle() const override;
    QString autoPlayHint() const override;
    QString clearHistoryLabel() const override;
    QString versionTitle() const override;
    QString versionUnknown() const override;
    QString clearHistoryMessage() const override;
    // Takes the confirmation word as a parameter, so the prompt shows whichever word the caller
    // passes in.
    QString confirmDeleteHistoryPrompt(const QString &word) const override;
    QString deleteConfirmationWord() const override;
    QString cancelLabel() const override;
    QString appTitle() const override;
    QString historyExportSection() const override;
    QString historyExportFormatLabel() const override;
    QString historyExportScopeLabel() const override;
    QString historyExportAllPlays() const override;
    QString historyExportSearchResults() const override;
    QString historyExportSearchHint() const override;
    QString historyExportButton() const override;
    QString historyExportDialogTitle() const override;
    QString historyExportRunning() const override;
    // The count chooses the noun: exactly 1 takes the singular and every other value the plural.
    QString historyExportSaved(int count) const override;
    QString historyExportFailed() const override;
};

} // namespace orvo
