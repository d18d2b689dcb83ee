#pragma once

#include <QtGlobal>

#include <array>
#include <optional>

namespace orvo {

// What an upstream sent, second by second from its start on a monotonic clock: enough to tell a
// sender that keeps sending far more than the stream's bit rate (a broken or hostile server) and
// one that trickles (the player starves while the connection looks alive).
class UpstreamRate
{
public:
    static constexpr int keptSeconds = 16;

    explicit UpstreamRate(qint64 startMs = 0) { restart(startMs); }
    void restart(qint64 startMs);

    // `bytes` arrived at `nowMs`. A clock that goes back counts them in the latest second.
    void add(qint64 nowMs, qint64 bytes);
    // The whole seconds completed since the start.
    qint64 completedSeconds(qint64 nowMs) const { return _secondAt(nowMs); }
    // The bytes of the last `seconds` whole seconds before `nowMs` (fewer than `keptSeconds`);
    // none while the upstream is younger than that.
    std::optional<qint64> bytesOverLast(qint64 nowMs, int seconds) const;

private:
    qint64 _secondAt(qint64 nowMs) const;
    qint64 _bytesIn(qint64 second) const;

    qint64 _startMs = 0;
    qint64 _second = 0; // the latest second counted in
    std::array<qint64, keptSeconds> _bytes{};
};

} // namespace orvo
