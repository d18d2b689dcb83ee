#include "station.h"

#include "orvo_build_settings.h"

#include <mutex>

namespace orvo {
namespace {
// Set once at start, before the first client; read from the threads that make network clients.
std::mutex g_stationMutex;

StationOrigins &storedStation()
{
    static StationOrigins station = StationOrigins::built();
    return station;
}
} // namespace

StationOrigins StationOrigins::built()
{
    return {QString::fromUtf8(build::siteOrigin), QString::fromUtf8(build::coverServiceOrigin),
            QString::fromUtf8(build::musicBrainzOrigin),
            QString::fromUtf8(build::coverArtArchiveOrigin),
            StreamOrigins(QString::fromUtf8(build::streamOrigin1),
                          QString::fromUtf8(build::streamOrigin2),
                          QString::fromUtf8(build::streamOrigin3))};
}

StationOrigins currentStation()
{
    const std::lock_guard lock(g_stationMutex);
    return storedStation();
}

void setCurrentStation(const StationOrigins &origins)
{
    const std::lock_guard lock(g_stationMutex);
    storedStation() = origins;
}

} // namespace orvo
