#pragma once

#include "endpoints.h"

#include <QString>

namespace orvo {

// Where the station is: its web site (now playing and the User-Agent), its cover service, the
// release catalogue and cover archive it takes covers from, and its three stream servers. Each
// origin is scheme://host[:port] without a path.
struct StationOrigins
{
    QString siteOrigin;
    QString coverServiceOrigin;
    QString musicBrainzOrigin;
    QString coverArtArchiveOrigin;
    StreamOrigins streamOrigins;

    // The build settings' origins.
    static StationOrigins built();

    friend bool operator==(const StationOrigins &, const StationOrigins &) = default;
};

// The origins the program plays from: the build's, until start-up puts a station file's in their
// place. Clients take their addresses from here when they are made.
StationOrigins currentStation();
void setCurrentStation(const StationOrigins &origins);

} // namespace orvo
