#pragma once

// The public release search asks every client for about one request a second and answers 503 or
// 429 to anyone above it; every listener looks a track up at the same moment. The program sends
// its searches through one ReleaseSearchLimiter, which spaces them, spreads their start after a
// track change and rests the catalogue when it asks for that.

#include "http_client_factory_io.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvo {

// Time as the limiter sees it. The program's clock is the monotonic clock, the system's date and
// precise QTimers (systemLimiterClock()); tests drive one of their own, so spacing and back-off are
// checked without waiting real seconds.
class LimiterClock
{
public:
    virtual ~LimiterClock() = default;
    // Monotonic time.
    virtual std::chrono::milliseconds now() const = 0;
    // The date and time (UTC), for Retry-After dates and the log.
    virtual QDateTime wallNow() const = 0;
    // Calls `callback` on this thread once `delay` has passed, unless `context` is gone by then.
    virtual void callAfter(std::chrono::milliseconds delay, QObject *context,
                           std::function<void()> callback) = 0;
};

std::shared_ptr<LimiterClock> systemLimiterClock();

struct ReleaseSearchPacing
{
    std::chrono::milliseconds spacing{1100}; // between the starts of two searches
    // A track's first search waits a random time up to this, so listeners do not all ask at once.
    std::chrono::milliseconds maxTrackChangeDelay{2000};
    // 503 or 429 without Retry-After: rest this long, doubling with each such answer in a row...
    std::chrono::milliseconds firstBackOff{2000};
    std::chrono::milliseconds maxBackOff{std::chrono::minutes(10)}; // ...up to this
    // A Retry-After beyond this is cut to it: a mistaken far date does not end covers for good.
    std::chrono::milliseconds maxRetryAfter{std::chrono::hours(1)};

    std::shared_ptr<LimiterClock> clock; // none: systemLimiterClock()
    // The delay before a track's first search; none: uniform in [0, maxTrackChangeDelay].
    std::function<std::chrono::milliseconds()> trackChangeDelay;
};

// Seconds to wait from a Retry-After header: a number of seconds, or an HTTP date (IMF-fixdate,
// RFC 850 or asctime form) counted from `now` (a date already past gives 0). None when the header
// is missing or unreadable. Huge numbers saturate.
std::optional<std::chrono::seconds> _retryAfterDelay(const QByteArray &value, const QDateTime &now);

// Runs release searches one at a time, `spacing` apart (start to start); the first search of a
// track other than the previous search's waits a random delay first. A 503 or 429 answer rests
// the catalogue for its Retry-After, or for an exponential back-off; a 2xx answer resets the
// back-off. While it rests, searches are not sent: the caller asks the station's cover service.
// Lives on one thread; searches queue in the order asked.
class ReleaseSearchLimiter : public QObject
{
    Q_OBJECT

public:
    // Sends the search with what is left of its time limit.
    using Send = std::function<QFuture<HttpResponse>(std::chrono::milliseconds timeLimit)>;

    explicit ReleaseSearchLimiter(ReleaseSearchPacing pacing = {}, QObject *parent = nullptr);
    ~ReleaseSearchLimiter() override;

    // Queues one search for `trackKey` and sends it with `send` when its turn comes. `timeLimit`
    // covers the wait in the queue and the exchange. Answers the response, or none when the
    // catalogue rests (at once or by the time the turn comes). Fails with TimeoutException when
    // the turn does not come within the time limit (`description` names the request), with
    // TransportException after close(), or as `send`'s future fails. Cancelling `owner` (the
    // lookup the search serves) takes a waiting search out of the queue; its future is
    // cancelled.
    QFuture<std::optional<HttpResponse>> search(const QString &trackKey, const QString &description,
                                                std::chrono::milliseconds timeLimit,
                                                const QFuture<void> &owner, Send send);

    bool isResting() const;

    // Waiting searches fail with TransportException(description + ": " + reason); new ones too.
    void close(const QString &reason);

private:
    struct Waiting;

    void _pump();
    void _start(const std::shared_ptr<Waiting> &waiting, std::chrono::milliseconds now);
    void _noteAnswer(const HttpResponse &response);
    void _wakeAt(std::chrono::milliseconds due);

    ReleaseSearchPacing _pacing;
    std::shared_ptr<LimiterClock> _clock;
    std::deque<std::shared_ptr<Waiting>> _queue;
    bool _busy = false; // a search is being sent or answered
    std::optional<std::chrono::milliseconds> _lastStart;
    std::optional<QString> _lastTrackKey;
    std::optional<std::chrono::milliseconds> _restUntil;
    int _throttledInARow = 0; // 503 and 429 answers since the last 2xx
    std::optional<std::chrono::milliseconds> _wakeScheduledAt;
    std::optional<QString> _closedReason;
};

} // namespace orvo
