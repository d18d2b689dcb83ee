#pragma once

// What the metadata client makes of the services' answers, apart from the requests: pure
// functions of one response, so every answer a server may send can be tried without a network.

#include "cover_art.h"
#include "http_client_factory_io.h"
#include "now_playing.h"

#include <QString>

#include <optional>

namespace orvo {

// The now-playing record of the station's "/player/getRds" answer, with its log line. Throws
// MetadataException (status other than 200), FormatException (not JSON or not decodable) or
// TypeException (not an object, wrong member types).
NowPlaying _nowPlayingFromResponse(const HttpResponse &response);

// What one cover-art answer came to: an image, or none with the reason that is logged.
struct CoverArtAnswer
{
    std::optional<CoverArt> coverArt;
    QString message; // the log text either way
};

// The MusicBrainz release search answer: the Cover Art Archive image of its first usable release.
// `title` is the title asked for, shown when the release names none. Throws TypeException for a
// release id or title of the wrong type.
CoverArtAnswer _coverArtFromMusicBrainzResponse(const HttpResponse &response,
                                                const QString &coverArtArchiveOrigin,
                                                const QString &title);

// The cover service's answer: the image it offers, under the service's origin. Throws
// TypeException for a path element of the wrong type.
CoverArtAnswer _coverArtFromCoverServiceResponse(const HttpResponse &response,
                                                 const QString &coverServiceOrigin);

} // namespace orvo
