#pragma once

#include "station.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvo {

// A station file: a small JSON object whose members, named after the build settings, give the
// station's origins; a member left out keeps the value the file is read over.
//   {"siteOrigin": "https://…", "coverServiceOrigin": "https://…", "musicBrainzOrigin":
//   "https://…",
//    "coverArtArchiveOrigin": "https://…", "streamOrigins": ["https://…:9221", "https://…:9229",
//    "https://…:8001"]}
// Anything else (not JSON, an unknown member, a wrong type, an origin that is not
// http(s)://host[:port]) makes the whole file unusable: the program never plays another
// station than the one its file names.
struct StationFile
{
    QString path;                          // absolute; empty when none was named or found
    std::optional<StationOrigins> origins; // none when the file cannot be used
    QString problem;                       // why not, in one line

    static constexpr qint64 maxBytes = 64 * 1024;

    // "cannot use the station file <path>: <problem>", for the console and the log.
    QString refusal() const;

    // The file at `path` over `base`.
    static StationFile read(const QString &path,
                            const StationOrigins &base = StationOrigins::built());
    // A file's text over `base`; `path` stays empty.
    static StationFile parse(const QByteArray &text, const StationOrigins &base);
    // "orvo/station.json" in the user's configuration folder, else in the system's
    // ($XDG_CONFIG_DIRS, /etc/xdg when unset, where a package puts one); empty when there is none.
    static QString locate();
    // This start's station: the file named on the command line (even an empty name), else the
    // one `locate` finds, else the build's origins (with no path).
    static StationFile choose(const std::optional<QString> &commandLineFile);
};

// Empty when `origin` is http or https, a host and at most a port; otherwise what is wrong.
QString originProblem(const QString &origin);

} // namespace orvo
