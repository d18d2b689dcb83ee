#pragma once

#include "metadata.h"
#include "radio_core_errors.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QString>

namespace orvo::testing {

inline RadioMetadataConfig configFor(const TestHttpServer &server)
{
    RadioMetadataConfig config;
    config.siteOrigin = server.origin();
    config.coverServiceOrigin = server.origin();
    config.musicBrainzOrigin = server.origin();
    config.coverArtArchiveOrigin = server.origin();
    // The lookup's own tests do not wait for the release search's pace; the pacing tests set a
    // clock of their own and the real spacing.
    config.releaseSearch.spacing = std::chrono::milliseconds(0);
    config.releaseSearch.trackChangeDelay = [] { return std::chrono::milliseconds(0); };
    return config;
}

// The printable form of the failure ("TimeoutException: ..."), empty when it did not fail with one
// of this library's errors.
inline QString failureText(const std::exception_ptr &error,
                           RadioCoreException::Kind *kind = nullptr)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const RadioCoreException &exception) {
        if (kind)
            *kind = exception.kind();
        return exception.toString();
    } catch (...) {
        return {};
    }
}

} // namespace orvo::testing
