#pragma once

#include "endpoints.h"

#include <QList>

namespace orvo {

// Failover state of one quality setting: walks its try order, without end, as failures come in.
// The player model replaces the policy whenever the order must be rebuilt; the order never changes.
class FailoverPolicy
{
public:
    // `endpoints` must not be empty (throws std::invalid_argument otherwise).
    explicit FailoverPolicy(QList<RadioEndpoint> endpoints);

    const QList<RadioEndpoint> &endpoints() const { return _endpoints; }
    int currentIndex() const { return _currentIndex; }
    int consecutiveFailures() const { return _consecutiveFailures; }
    const RadioEndpoint &current() const { return _endpoints.at(_currentIndex); }

    // Counts one failure and moves to the next endpoint (the first after the last); returns it.
    RadioEndpoint markFailureAndAdvance();
    // Clears the failure count; the position stays, so the next failure moves on from here.
    void markStablePlayback();

private:
    QList<RadioEndpoint> _endpoints;
    int _currentIndex = 0;
    int _consecutiveFailures = 0;
};

} // namespace orvo
