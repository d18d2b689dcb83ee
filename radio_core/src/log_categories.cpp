/*
 * Defines the "orvo.*" logging categories. It also formats a category and message as a log line,
 * turning the shared prefix into a bracketed tag.
 */
#include "log_categories.h"

#include <cstring>

namespace orvo {

Q_LOGGING_CATEGORY(lcStartup, "orvo.startup")
Q_LOGGING_CATEGORY(lcPlayer, "orvo.player")
Q_LOGGING_CATEGORY(lcTimeShift, "orvo.timeshift")
Q_LOGGING_CATEGORY(lcMetadata, "orvo.metadata")
Q_LOGGING_CATEGORY(lcCoverArt, "orvo.cover-art")
Q_LOGGING_CATEGORY(lcHistory, "orvo.history")
Q_LOGGING_CATEGORY(lcSettings, "orvo.settings")
Q_LOGGING_CATEGORY(lcDesktop, "orvo.desktop")
Q_LOGGING_CATEGORY(lcGst, "orvo.gst")
Q_LOGGING_CATEGORY(lcScrobbling, "orvo.scrobbling")

QString logLine(const char *category, const QString &message)
{
    static constexpr char prefix[] = "orvo.";
    static constexpr std::size_t prefixLength = sizeof prefix - 1;
    // "orvo.player" gives "[player] message"; a null category, "default" and the bare "orvo."
    // return the message unchanged.
    if (!category || std::strncmp(category, prefix, prefixLength) != 0 ||
        category[prefixLength] == '\0')
        return message;
    return u'[' + QLatin1String(category + prefixLength) + QStringLiteral("] ") + message;
}

} // namespace orvo
