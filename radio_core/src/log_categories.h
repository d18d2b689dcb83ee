#pragma once

// The program's logging categories, one per concern, shared by the core library and the
// application so that every file logs through the same objects. A category "orvo.<tag>" shows in
// the log file as the line's "[tag] " (see `logLine`), and Qt's usual rules filter it, for
// example QT_LOGGING_RULES="orvo.metadata.info=false".

#include <QLoggingCategory>
#include <QString>

namespace orvo {

Q_DECLARE_LOGGING_CATEGORY(lcStartup)   // "orvo.startup": assets, the scene graph
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)    // "orvo.player": playback, connection, failover
Q_DECLARE_LOGGING_CATEGORY(lcTimeShift) // "orvo.timeshift": the 60 s buffer and its upstream
Q_DECLARE_LOGGING_CATEGORY(lcMetadata)  // "orvo.metadata": now-playing polls, track changes
Q_DECLARE_LOGGING_CATEGORY(lcCoverArt)  // "orvo.cover-art": cover look-ups
Q_DECLARE_LOGGING_CATEGORY(lcHistory)   // "orvo.history": the history database
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // "orvo.settings": the settings file
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // "orvo.desktop": window, tray, command channel, quitting
Q_DECLARE_LOGGING_CATEGORY(lcGst)       // "orvo.gst": GStreamer's own complaints
Q_DECLARE_LOGGING_CATEGORY(lcScrobbling) // "orvo.scrobbling": listens sent to the services

// A message as the log writes it: "[tag] " + message for the category "orvo.<tag>"; the message
// alone for any other category (Qt's own, and "default"), as Qt's messages always were.
QString logLine(const char *category, const QString &message);

} // namespace orvo
