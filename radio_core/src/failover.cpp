#include "failover.h"

#include <limits>
#include <stdexcept>

namespace orvo {

FailoverPolicy::FailoverPolicy(QList<RadioEndpoint> endpoints) : _endpoints(std::move(endpoints))
{
    if (_endpoints.isEmpty())
        throw std::invalid_argument("FailoverPolicy needs at least one endpoint");
}

RadioEndpoint FailoverPolicy::markFailureAndAdvance()
{
    // Saturate rather than overflow on a stream that fails for years.
    if (_consecutiveFailures < std::numeric_limits<int>::max())
        ++_consecutiveFailures;
    _currentIndex = (_currentIndex + 1) % int(_endpoints.size());
    return _endpoints.at(_currentIndex);
}

void FailoverPolicy::markStablePlayback()
{
    _consecutiveFailures = 0;
}

} // namespace orvo
