/*
 * Supplies the English texts of the interface. Each getter returns one fixed string, and the
 * getters that take a number or a label build their text by plain concatenation, with no
 * translator lookup and no locale-aware number formatting. The constructor hands the base class
 * the code "en" and the optional QObject parent. The getters share no state, so they can be called
 * in any order after construction. Counts get no plural handling except in historyExportSaved,
 * which picks "play" or "plays".
 */
#include "l10n/app_localizations_en.h"

namespace orvo {

// The language code is a fixed literal here; the parent decides who deletes the object, as with
// any QObject.
AppLocalizationsEn::AppLocalizationsEn(QObject *parent) : AppLocalizations(QStringLiteral("en"), parent) {}

QString AppLocalizationsEn::playStreamTooltip() const
{
    return QStringLiteral("Play stream");
}

QString AppLocalizationsEn::pauseStreamTooltip() const
{
    return QStringLiteral("Pause stream");
}

QString AppLocalizationsEn::liveEdgeTooltip() const
{
    return QStringLiteral("Live edge");
}

// For 12 this gives "12s behind live"; QString::number prints negative values with a minus sign,
// and the unit stays "s" for every count.
QString AppLocalizationsEn::secondsBehindLive(int seconds) const
{
    return QString::number(seconds) + QStringLiteral("s behind live");
}

QString AppLocalizationsEn::bufferedSeconds(int seconds) const
{
    // For 5 this gives "(5s buffered)", with the parentheses included in the text.
    return QStringLiteral("(") + QString::number(seconds) + QStringLiteral("s buffered)");
}

QString AppLocalizationsEn::volumeKnobTooltip(int level) const
{
    // The level is printed as given, with no clamping: 40 gives "Volume, current level 40%".
    return QStringLiteral("Volume, current level ") + QString::number(level) + QStringLiteral("%");
}

QString AppLocalizationsEn::volumeKnobLabel() const
{
    return QStringLiteral("Volume knob");
}

QString AppLocalizationsEn::qualityHighLabel() const
{
    // This caption, like "NRML", "QLTY", "SET", "MIN", "MAX" and "OFF", is a short upper-case
    // text, unlike the full sentences used for tooltips.
    return QStringLiteral("HIGH");
}

QString AppLocalizationsEn::qualityNormalLabel() const
{
    return QStringLiteral("NRML");
}

QString AppLocalizationsEn::qualityCaption() const
{
    return QStringLiteral("QLTY");
}

QString AppLocalizationsEn::highQualityTooltip() const
{
    return QStringLiteral("High quality");
}

QString AppLocalizationsEn::normalQualityTooltip() const
{
    return QStringLiteral("Normal quality");
}

QString AppLocalizationsEn::streamLabel() const
{
    return QStringLiteral("Stream");
}

QString AppLocalizationsEn::sourceLabel() const
{
    return QStringLiteral("Source");
}

QString AppLocalizationsEn::statusLabel() const
{
    return QStringLiteral("Status");
}

QString AppLocalizationsEn::readyStatus() const
{
    return QStringLiteral("Ready");
}

QString AppLocalizationsEn::readyBehindLiveStatus(int seconds) const
{
    // Built like secondsBehindLive with "Ready " in front: 30 gives "Ready 30s behind live".
    return QStringLiteral("Ready ") + QString::number(seconds) + QStringLiteral("s behind live");
}

QString AppLocalizationsEn::connectingStatus(const QString &label) const
{
    // The label is inserted verbatim after a space; an empty label leaves "Connecting to " with a
    // trailing space.
    return QStringLiteral("Connecting to ") + label;
}

QString AppLocalizationsEn::playingStatus() const
{
    return QStringLiteral("Playing");
}

QString AppLocalizationsEn::bufferingStatus(const QString &label) const
{
    // Joined the same way as connectingStatus, with no separator beyond the space after
    // "Buffering".
    return QStringLiteral("Buffering ") + label;
}

QString AppLocalizationsEn::reconnectingStatus(const QString &label) const
{
    // Joined the same way as connectingStatus, with the label after "Reconnecting via ".
    return QStringLiteral("Reconnecting via ") + label;
}

QString AppLocalizationsEn::settingsButtonLabel() const
{
    return QStringLiteral("SET");
}

QString AppLocalizationsEn::openSettingsTooltip() const
{
    return QStringLiteral("Open settings");
}

QString AppLocalizationsEn::closeSettingsTooltip() const
{
    return QStringLiteral("Close settings");
}

QString AppLocalizationsEn::minimizeButtonLabel() const
{
    return QStringLiteral("MIN");
}

QString AppLocalizationsEn::maximizeButtonLabel() const
{
    return QStringLiteral("MAX");
}

QString AppLocalizationsEn::maximizeTooltip() const
{
    return QStringLiteral("Maximize");
}

QString AppLocalizationsEn::quitButtonLabel() const
{
    return QStringLiteral("OFF");
}

QString AppLocalizationsEn::hideToTrayLabel() const
{
    return QStringLiteral("Hide to tray");
}

QString AppLocalizationsEn::quitLabel() const
{
    return QStringLiteral("Quit");
}

QString AppLocalizationsEn::playLabel() const
{
    return QStringLiteral("Play");
}

QString AppLocalizationsEn::pauseLabel() const
{
    return QStringLiteral("Pause");
}

QString AppLocalizationsEn::volumeLabel() const
{
    return QStringLiteral("Volume");
}

QString AppLocalizationsEn::muteLabel() const
{
    return QStringLiteral("Mute");
}

QString AppLocalizationsEn::unmuteLabel() const
{
    return QStringLiteral("Unmute");
}

QString AppLocalizationsEn::volumeUpLabel() const
{
    return QStringLiteral("Volume up");
}

QString AppLocalizationsEn::volumeDownLabel() const
{
    return QStringLiteral("Volume down");
}

QString AppLocalizationsEn::showAppLabel() const
{
    // The program name is written inside this text as well as in appTitle, so a rename has to
    // change both strings.
    return QStringLiteral("Show ORVO Rozedoz");
}

QString AppLocalizationsEn::rozedozName() const
{
    return QStringLiteral("Radio ORVO");
}

QString AppLocalizationsEn::rozedozSlogan() const
{
    return QStringLiteral("In good taste");
}

QString AppLocalizationsEn::likeSongTooltip() const
{
    return QStringLiteral("Like song");
}

QString AppLocalizationsEn::unlikeSongTooltip() const
{
    return QStringLiteral("Unlike song");
}

QString AppLocalizationsEn::likedMark() const
{
    return QStringLiteral("Liked");
}

QString AppLocalizationsEn::spaceKey() const
{
    return QStringLiteral("Space");
}

QString AppLocalizationsEn::sleepTimerLabel() const
{
    return QStringLiteral("Sleep timer");
}

QString AppLocalizationsEn::sleepTimerOff() const
{
    return QStringLiteral("Off");
}

QString AppLocalizationsEn::sleepTimerLeft(int minutes) const
{
    // For 15 this gives "Sleeps in 15 min"; the abbreviation "min" reads correctly for every
    // count, 1 included.
    return QStringLiteral("Sleeps in ") + QString::number(minutes) + QStringLiteral(" min");
}

QString AppLocalizationsEn::minutesLabel(int minutes) const
{
    // Has the same " min" ending as sleepTimerLeft, without the leading words: 30 gives "30 min".
    return QString::number(minutes) + QStringLiteral(" min");
}

QString AppLocalizationsEn::restartSongLabel() const
{
    return QStringLiteral("Restart this song");
}

QString AppLocalizationsEn::restartSongIdle() const
{
    return QStringLiteral("Nothing is buffered while the player is stopped");
}

QString AppLocalizationsEn::restartSongNoSong() const
{
    return QStringLiteral("No song is on air");
}

QString AppLocalizationsEn::restartSongStartUnknown() const
{
    return QStringLiteral("This song began before the player tuned in");
}

QString AppLocalizationsEn::restartSongStartGone() const
{
    // The 60 s in this sentence is part of the fixed text and is not read from any parameter.
    return QStringLiteral("The start of this song is more than 60 s back");
}

QString AppLocalizationsEn::copySongLabel() const
{
    return QStringLiteral("Copy artist and title");
}

QString AppLocalizationsEn::lookUpSongLabel() const
{
    return QStringLiteral("Look it up");
}

QString AppLocalizationsEn::rewindLabel() const
{
    return QStringLiteral("Rewind");
}

QString AppLocalizationsEn::showCoverLabel() const
{
    return QStringLiteral("Show cover");
}

QString AppLocalizationsEn::showRecordLabel() const
{
    return QStringLiteral("Show record");
}

QString AppLocalizationsEn::historySearchHint() const
{
    // The hint ends in three separate dots, while historyExportButton and historyExportRunning use
    // the single ellipsis character.
    return QStringLiteral("Search artist, title, metadata...");
}

QString AppLocalizationsEn::searchResultsTitle() const
{
    return QStringLiteral("Search results");
}

QString AppLocalizationsEn::recentlyPlayedTitle() const
{
    return QStringLiteral("Recently played");
}

QString AppLocalizationsEn::noMatchesText() const
{
    return QStringLiteral("No matches.");
}

QString AppLocalizationsEn::noTracksYetText() const
{
    return QStringLiteral("No tracks yet.");
}

QString AppLocalizationsEn::unknownArtist() const
{
    return QStringLiteral("Unknown artist");
}

QString AppLocalizationsEn::settingsTitle() const
{
    return QStringLiteral("Settings");
}

QString AppLocalizationsEn::languageSection() const
{
    return QStringLiteral("Language");
}

QString AppLocalizationsEn::languageSystem() const
{
    return QStringLiteral("System");
}

QString AppLocalizationsEn::languageEnglish() const
{
    return QStringLiteral("English");
}

QString AppLocalizationsEn::languagePolish() const
{
    return QStringLiteral("Polish");
}

QString AppLocalizationsEn::desktopBehaviorSection() const
{
    return QStringLiteral("Desktop behavior");
}

QString AppLocalizationsEn::minimizeToTrayTitle() const
{
    return QStringLiteral("Minimize to tray");
}

QString AppLocalizationsEn::trayOnlyTitle() const
{
    return QStringLiteral("Tray-only app icon");
}

QString AppLocalizationsEn::trayOnlyHint() const
{
    return QStringLiteral("Keep playback reachable from the tray.");
}

QString AppLocalizationsEn::trayUnavailableHint() const
{
    return QStringLiteral("Tray is not available on this desktop.");
}

QString AppLocalizationsEn::trackNotificationsTitle() const
{
    return QStringLiteral("Track notifications");
}

QString AppLocalizationsEn::playbackBehaviorSection() const
{
    return QStringLiteral("Playback behavior");
}

QString AppLocalizationsEn::autoPlayTitle() const
{
    return QStringLiteral("Auto play on launch");
}

QString AppLocalizationsEn::autoPlayHint() const
{
    return QStringLiteral("Start the stream automatically when the app opens.");
}

QString AppLocalizationsEn::clearHistoryLabel() const
{
    return QStringLiteral("Clear history");
}

QString AppLocalizationsEn::versionTitle() const
{
    return QStringLiteral("Version");
}

QString AppLocalizationsEn::versionUnknown() const
{
    return QStringLiteral("unknown");
}

QString AppLocalizationsEn::clearHistoryMessage() const
{
    // The message names likes and search history along with played tracks, as one fixed sentence.
    return QStringLiteral("This removes all played tracks, likes, and search history from this device.");
}

QString AppLocalizationsEn::confirmDeleteHistoryPrompt(const QString &word) const
{
    // Given the text of deleteConfirmationWord, this reads "Type DELETE to confirm."; the word is
    // passed in rather than fixed in the text.
    return QStringLiteral("Type ") + word + QStringLiteral(" to confirm.");
}

QString AppLocalizationsEn::deleteConfirmationWord() const
{
    // The text the user must type is itself a string of this class, so it is given in English
    // here.
    return QStringLiteral("DELETE");
}

QString AppLocalizationsEn::cancelLabel() const
{
    return QStringLiteral("Cancel");
}

QString AppLocalizationsEn::appTitle() const
{
    return QStringLiteral("ORVO Rozedoz");
}

QString AppLocalizationsEn::historyExportSection() const
{
    return QStringLiteral("Export history");
}

QString AppLocalizationsEn::historyExportFormatLabel() const
{
    return QStringLiteral("Format");
}

QString AppLocalizationsEn::historyExportScopeLabel() const
{
    return QStringLiteral("Plays");
}

QString AppLocalizationsEn::historyExportAllPlays() const
{
    return QStringLiteral("All plays");
}

QString AppLocalizationsEn::historyExportSearchResults() const
{
    return QStringLiteral("Current search results");
}

QString AppLocalizationsEn::historyExportSearchHint() const
{
    return QStringLiteral("Search the history first to save only its results.");
}

QString AppLocalizationsEn::historyExportButton() const
{
    // Ends in the single ellipsis character, which marks that the button opens a further dialog.
    return QStringLiteral("Export history…");
}

QString AppLocalizationsEn::historyExportDialogTitle() const
{
    return QStringLiteral("Save history as");
}

QString AppLocalizationsEn::historyExportRunning() const
{
    return QStringLiteral("Saving…");
}

QString AppLocalizationsEn::historyExportSaved(int count) const
{
    // Only a count of exactly 1 takes the singular: 1 gives "Saved 1 play", while 0 and 12 give
    // "Saved 0 plays" and "Saved 12 plays".
    return QStringLiteral("Saved ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" play") : QStringLiteral(" plays"));
}

QString AppLocalizationsEn::historyExportFailed() const
{
    return QStringLiteral("Could not save the file.");
}

} // namespace orvo
