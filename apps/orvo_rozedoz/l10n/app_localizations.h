#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvo {

// Every text the user sees, by key. One implementation per supported language; screens read
// the instance in force from the application root and never build their own.
class AppLocalizations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the application root")
    Q_PROPERTY(QString localeName READ localeName CONSTANT FINAL)
    Q_PROPERTY(QString playStreamTooltip READ playStreamTooltip CONSTANT FINAL)
    Q_PROPERTY(QString pauseStreamTooltip READ pauseStreamTooltip CONSTANT FINAL)
    Q_PROPERTY(QString liveEdgeTooltip READ liveEdgeTooltip CONSTANT FINAL)
    Q_PROPERTY(QString volumeKnobLabel READ volumeKnobLabel CONSTANT FINAL)
    Q_PROPERTY(QString qualityHighLabel READ qualityHighLabel CONSTANT FINAL)
    Q_PROPERTY(QString qualityNormalLabel READ qualityNormalLabel CONSTANT FINAL)
    Q_PROPERTY(QString qualityCaption READ qualityCaption CONSTANT FINAL)
    Q_PROPERTY(QString highQualityTooltip READ highQualityTooltip CONSTANT FINAL)
    Q_PROPERTY(QString normalQualityTooltip READ normalQualityTooltip CONSTANT FINAL)
    Q_PROPERTY(QString streamLabel READ streamLabel CONSTANT FINAL)
    Q_PROPERTY(QString sourceLabel READ sourceLabel CONSTANT FINAL)
    Q_PROPERTY(QString statusLabel READ statusLabel CONSTANT FINAL)
    Q_PROPERTY(QString readyStatus READ readyStatus CONSTANT FINAL)
    Q_PROPERTY(QString playingStatus READ playingStatus CONSTANT FINAL)
    Q_PROPERTY(QString settingsButtonLabel READ settingsButtonLabel CONSTANT FINAL)
    Q_PROPERTY(QString openSettingsTooltip READ openSettingsTooltip CONSTANT FINAL)
    Q_PROPERTY(QString closeSettingsTooltip READ closeSettingsTooltip CONSTANT FINAL)
    Q_PROPERTY(QString minimizeButtonLabel READ minimizeButtonLabel CONSTANT FINAL)
    Q_PROPERTY(QString maximizeButtonLabel READ maximizeButtonLabel CONSTANT FINAL)
    Q_PROPERTY(QString maximizeTooltip READ maximizeTooltip CONSTANT FINAL)
    Q_PROPERTY(QString quitButtonLabel READ quitButtonLabel CONSTANT FINAL)
    Q_PROPERTY(QString hideToTrayLabel READ hideToTrayLabel CONSTANT FINAL)
    Q_PROPERTY(QString quitLabel READ quitLabel CONSTANT FINAL)
    Q_PROPERTY(QString playLabel READ playLabel CONSTANT FINAL)
    Q_PROPERTY(QString pauseLabel READ pauseLabel CONSTANT FINAL)
    Q_PROPERTY(QString volumeLabel READ volumeLabel CONSTANT FINAL)
    Q_PROPERTY(QString muteLabel READ muteLabel CONSTANT FINAL)
    Q_PROPERTY(QString unmuteLabel READ unmuteLabel CONSTANT FINAL)
    Q_PROPERTY(QString volumeUpLabel READ volumeUpLabel CONSTANT FINAL)
    Q_PROPERTY(QString volumeDownLabel READ volumeDownLabel CONSTANT FINAL)
    Q_PROPERTY(QString showAppLabel READ showAppLabel CONSTANT FINAL)
    Q_PROPERTY(QString rozedozName READ rozedozName CONSTANT FINAL)
    Q_PROPERTY(QString rozedozSlogan READ rozedozSlogan CONSTANT FINAL)
    Q_PROPERTY(QString likeSongTooltip READ likeSongTooltip CONSTANT FINAL)
    Q_PROPERTY(QString unlikeSongTooltip READ unlikeSongTooltip CONSTANT FINAL)
    Q_PROPERTY(QString likedMark READ likedMark CONSTANT FINAL)
    Q_PROPERTY(QString spaceKey READ spaceKey CONSTANT FINAL)
    Q_PROPERTY(QString sleepTimerLabel READ sleepTimerLabel CONSTANT FINAL)
    Q_PROPERTY(QString sleepTimerOff READ sleepTimerOff CONSTANT FINAL)
    Q_PROPERTY(QString restartSongLabel READ restartSongLabel CONSTANT FINAL)
    Q_PROPERTY(QString restartSongIdle READ restartSongIdle CONSTANT FINAL)
    Q_PROPERTY(QString restartSongNoSong READ restartSongNoSong CONSTANT FINAL)
    Q_PROPERTY(QString restartSongStartUnknown READ restartSongStartUnknown CONSTANT FINAL)
    Q_PROPERTY(QString restartSongStartGone READ restartSongStartGone CONSTANT FINAL)
    Q_PROPERTY(QString copySongLabel READ copySongLabel CONSTANT FINAL)
    Q_PROPERTY(QString lookUpSongLabel READ lookUpSongLabel CONSTANT FINAL)
    Q_PROPERTY(QString rewindLabel READ rewindLabel CONSTANT FINAL)
    Q_PROPERTY(QString showCoverLabel READ showCoverLabel CONSTANT FINAL)
    Q_PROPERTY(QString showRecordLabel READ showRecordLabel CONSTANT FINAL)
    Q_PROPERTY(QString historySearchHint READ historySearchHint CONSTANT FINAL)
    Q_PROPERTY(QString searchResultsTitle READ searchResultsTitle CONSTANT FINAL)
    Q_PROPERTY(QString recentlyPlayedTitle READ recentlyPlayedTitle CONSTANT FINAL)
    Q_PROPERTY(QString noMatchesText READ noMatchesText CONSTANT FINAL)
    Q_PROPERTY(QString noTracksYetText READ noTracksYetText CONSTANT FINAL)
    Q_PROPERTY(QString unknownArtist READ unknownArtist CONSTANT FINAL)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT FINAL)
    Q_PROPERTY(QString languageSection READ languageSection CONSTANT FINAL)
    Q_PROPERTY(QString languageSystem READ languageSystem CONSTANT FINAL)
    Q_PROPERTY(QString languageEnglish READ languageEnglish CONSTANT FINAL)
    Q_PROPERTY(QString languagePolish READ languagePolish CONSTANT FINAL)
    Q_PROPERTY(QString desktopBehaviorSection READ desktopBehaviorSection CONSTANT FINAL)
    Q_PROPERTY(QString minimizeToTrayTitle READ minimizeToTrayTitle CONSTANT FINAL)
    Q_PROPERTY(QString trayOnlyTitle READ trayOnlyTitle CONSTANT FINAL)
    Q_PROPERTY(QString trayOnlyHint READ trayOnlyHint CONSTANT FINAL)
    Q_PROPERTY(QString trayUnavailableHint READ trayUnavailableHint CONSTANT FINAL)
    Q_PROPERTY(QString trackNotificationsTitle READ trackNotificationsTitle CONSTANT FINAL)
    Q_PROPERTY(QString playbackBehaviorSection READ playbackBehaviorSection CONSTANT FINAL)
    Q_PROPERTY(QString autoPlayTitle READ autoPlayTitle CONSTANT FINAL)
    Q_PROPERTY(QString autoPlayHint READ autoPlayHint CONSTANT FINAL)
    Q_PROPERTY(QString clearHistoryLabel READ clearHistoryLabel CONSTANT FINAL)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT FINAL)
    Q_PROPERTY(QString versionUnknown READ versionUnknown CONSTANT FINAL)
    Q_PROPERTY(QString clearHistoryMessage READ clearHistoryMessage CONSTANT FINAL)
    Q_PROPERTY(QString deleteConfirmationWord READ deleteConfirmationWord CONSTANT FINAL)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT FINAL)
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT FINAL)
    Q_PROPERTY(QString historyExportSection READ historyExportSection CONSTANT FINAL)
    Q_PROPERTY(QString historyExportFormatLabel READ historyExportFormatLabel CONSTANT FINAL)
    Q_PROPERTY(QString historyExportScopeLabel READ historyExportScopeLabel CONSTANT FINAL)
    Q_PROPERTY(QString historyExportAllPlays READ historyExportAllPlays CONSTANT FINAL)
    Q_PROPERTY(QString historyExportSearchResults READ historyExportSearchResults CONSTANT FINAL)
    Q_PROPERTY(QString historyExportSearchHint READ historyExportSearchHint CONSTANT FINAL)
    Q_PROPERTY(QString historyExportButton READ historyExportButton CONSTANT FINAL)
    Q_PROPERTY(QString historyExportDialogTitle READ historyExportDialogTitle CONSTANT FINAL)
    Q_PROPERTY(QString historyExportRunning READ historyExportRunning CONSTANT FINAL)
    Q_PROPERTY(QString historyExportFailed READ historyExportFailed CONSTANT FINAL)
public:
    explicit AppLocalizations(QString localeName, QObject *parent = nullptr);

    QString localeName() const { return _localeName; }

    virtual QString playStreamTooltip() const = 0;
    virtual QString pauseStreamTooltip() const = 0;
    virtual QString liveEdgeTooltip() const = 0;
    Q_INVOKABLE virtual QString secondsBehindLive(int seconds) const = 0;
    Q_INVOKABLE virtual QString bufferedSeconds(int seconds) const = 0;
    Q_INVOKABLE virtual QString volumeKnobTooltip(int level) const = 0;
    virtual QString volumeKnobLabel() const = 0;
    virtual QString qualityHighLabel() const = 0;
    virtual QString qualityNormalLabel() const = 0;
    virtual QString qualityCaption() const = 0;
    virtual QString highQualityTooltip() const = 0;
    virtual QString normalQualityTooltip() const = 0;
    virtual QString streamLabel() const = 0;
    virtual QString sourceLabel() const = 0;
    virtual QString statusLabel() const = 0;
    virtual QString readyStatus() const = 0;
    Q_INVOKABLE virtual QString readyBehindLiveStatus(int seconds) const = 0;
    Q_INVOKABLE virtual QString connectingStatus(const QString &label) const = 0;
    virtual QString playingStatus() const = 0;
    Q_INVOKABLE virtual QString bufferingStatus(const QString &label) const = 0;
    Q_INVOKABLE virtual QString reconnectingStatus(const QString &label) const = 0;
    virtual QString settingsButtonLabel() const = 0;
    virtual QString openSettingsTooltip() const = 0;
    virtual QString closeSettingsTooltip() const = 0;
    virtual QString minimizeButtonLabel() const = 0;
    virtual QString maximizeButtonLabel() const = 0;
    virtual QString maximizeTooltip() const = 0;
    virtual QString quitButtonLabel() const = 0;
    virtual QString hideToTrayLabel() const = 0;
    virtual QString quitLabel() const = 0;
    virtual QString playLabel() const = 0;
    virtual QString pauseLabel() const = 0;
    virtual QString volumeLabel() const = 0;
    virtual QString muteLabel() const = 0;
    virtual QString unmuteLabel() const = 0;
    virtual QString volumeUpLabel() const = 0;
    virtual QString volumeDownLabel() const = 0;
    virtual QString showAppLabel() const = 0;
    virtual QString rozedozName() const = 0;
    virtual QString rozedozSlogan() const = 0;
    virtual QString likeSongTooltip() const = 0;
    virtual QString unlikeSongTooltip() const = 0;
    virtual QString likedMark() const = 0;
    virtual QString spaceKey() const = 0;
    virtual QString sleepTimerLabel() const = 0;
    virtual QString sleepTimerOff() const = 0;
    Q_INVOKABLE virtual QString sleepTimerLeft(int minutes) const = 0;
    // A number of minutes, as the sleep timer's choices read: "15 min".
    Q_INVOKABLE virtual QString minutesLabel(int minutes) const = 0;
    virtual QString restartSongLabel() const = 0;
    virtual QString restartSongIdle() const = 0;
    virtual QString restartSongNoSong() const = 0;
    virtual QString restartSongStartUnknown() const = 0;
    virtual QString restartSongStartGone() const = 0;
    virtual QString copySongLabel() const = 0;
    virtual QString lookUpSongLabel() const = 0;
    virtual QString rewindLabel() const = 0;
    virtual QString showCoverLabel() const = 0;
    virtual QString showRecordLabel() const = 0;
    virtual QString historySearchHint() const = 0;
    virtual QString searchResultsTitle() const = 0;
    virtual QString recentlyPlayedTitle() const = 0;
    virtual QString noMatchesText() const = 0;
    virtual QString noTracksYetText() const = 0;
    virtual QString unknownArtist() const = 0;
    virtual QString settingsTitle() const = 0;
    virtual QString languageSection() const = 0;
    virtual QString languageSystem() const = 0;
    virtual QString languageEnglish() const = 0;
    virtual QString languagePolish() const = 0;
    virtual QString desktopBehaviorSection() const = 0;
    virtual QString minimizeToTrayTitle() const = 0;
    virtual QString trayOnlyTitle() const = 0;
    virtual QString trayOnlyHint() const = 0;
    virtual QString trayUnavailableHint() const = 0;
    virtual QString trackNotificationsTitle() const = 0;
    virtual QString playbackBehaviorSection() const = 0;
    virtual QString autoPlayTitle() const = 0;
    virtual QString autoPlayHint() const = 0;
    virtual QString clearHistoryLabel() const = 0;
    virtual QString versionTitle() const = 0;
    virtual QString versionUnknown() const = 0;
    virtual QString clearHistoryMessage() const = 0;
    Q_INVOKABLE virtual QString confirmDeleteHistoryPrompt(const QString &word) const = 0;
    virtual QString deleteConfirmationWord() const = 0;
    virtual QString cancelLabel() const = 0;
    virtual QString appTitle() const = 0;
    virtual QString historyExportSection() const = 0;
    virtual QString historyExportFormatLabel() const = 0;
    virtual QString historyExportScopeLabel() const = 0;
    virtual QString historyExportAllPlays() const = 0;
    virtual QString historyExportSearchResults() const = 0;
    virtual QString historyExportSearchHint() const = 0;
    virtual QString historyExportButton() const = 0;
    virtual QString historyExportDialogTitle() const = 0;
    virtual QString historyExportRunning() const = 0;
    // The plays an export saved, with the noun in the form the number takes.
    Q_INVOKABLE virtual QString historyExportSaved(int count) const = 0;
    virtual QString historyExportFailed() const = 0;

private:
    QString _localeName;
};

// Supported locales, in order: English, Polish.
// The texts of a locale by its language code ("en" or "pl"); any other code is an error.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);

// The locale in force: "en" and "pl" are forced; anything else follows the system's preferred
// languages in order, and falls back to English when none of them is supported.
QString resolveLocaleName(const QString &languageMode, const QStringList &preferredLanguages);

} // namespace orvo
