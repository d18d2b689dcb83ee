/*
 * Serialises catalogue searches. search queues each request with an earliest start and a deadline.
 * _pump sends the head of the queue once nothing is in flight and the spacing since the last start
 * has passed. _start hands each answer to _noteAnswer, which sets a rest period after a 429 or
 * 503. While resting, new and queued searches settle at once with an empty optional instead of
 * being sent. The owner future, a per-search timer and close can each settle a waiting entry
 * early, and every path marks it settled so the others skip it.
 */
#include "release_search_limiter.h"

#include "log_categories.h"
#include "radio_core_errors.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace orvo {

using std::chrono::milliseconds;

namespace {

// `now` comes from a monotonic timer started at construction. `wallNow` is used only for
// Retry-After dates and log text.
class SystemLimiterClock final : public LimiterClock
{
public:
    SystemLimiterClock() { _elapsed.start(); }

    milliseconds now() const override { return milliseconds(_elapsed.elapsed()); }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    void callAfter(milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        // A coarse timer may fire up to 5 % early; the spacing is a promise to the service.
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(callback));
    }

private:
    QElapsedTimer _elapsed;
};

// For example, 1500 ms gives "1.5".
QString secondsText(milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

} // namespace

std::shared_ptr<LimiterClock> systemLimiterClock()
{
    return std::make_shared<SystemLimiterClock>();
}

// Whitespace is trimmed first, and empty text gives no delay. A digits-only value counts seconds:
// for example, "120" gives 120 s.
std::optional<std::chrono::seconds> _retryAfterDelay(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        constexpr qint64 saturated = 1'000'000'000; // about 31 years
        // Up to ten digits always fit in qint64. Anything longer saturates instead of overflowing
        // toLongLong.
        if (text.size() > 10)
            return std::chrono::seconds(saturated);
        return std::chrono::seconds(std::min(text.toLongLong(), saturated));
    }
    // HTTP dates are in English and GMT; asctime pads a one-digit day with a blank. The day's
    // name is left out of the match, as other readers of HTTP dates do.
    QString date = QString::fromLatin1(text).simplified();
    // Drops the first word, the day's name. Text with no space, such as a lone word, gives no
    // delay. Non-digit text like "-5" also takes this path and fails here or in parsing.
    const qsizetype nameEnd = date.indexOf(u' ');
    if (nameEnd < 0)
        return std::nullopt;
    date = date.mid(nameEnd + 1);
    const QLocale c = QLocale::c();
    // The three HTTP date forms. simplified() has already collapsed the asctime double blank
    // before a one-digit day, so "d" matches it.
    for (const QString &format :
         {QStringLiteral("dd MMM yyyy HH:mm:ss 'GMT'"), QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'"),
          QStringLiteral("MMM d HH:mm:ss yyyy")}) {
        QDateTime when = c.toDateTime(date, format);
        if (!when.isValid())
            continue;
        // The fields were read as local time. setTimeSpec reinterprets those same fields as UTC
        // without shifting them.
        when.setTimeSpec(Qt::UTC);
        // A two-digit year (read as 19yy) is the latest such year not more than 50 years ahead.
        if (format.contains(QStringLiteral("-yy ")) && when.addYears(100) <= now.addYears(50))
            when = when.addYears(100);
        // A date already past gives zero rather than a negative delay.
        return std::chrono::seconds(std::max<qint64>(0, now.secsTo(when)));
    }
    return std::nullopt;
}

// One queued search. The queue and _start's continuation hold it strongly. The owner watcher and
// the time-limit timer hold it weakly, so an entry that is gone or settled is simply ignored.
struct ReleaseSearchLimiter::Waiting
{
    QString trackKey;
    QString description;
    milliseconds timeLimit{0};
    milliseconds earliest{0};
    milliseconds deadline{0};
    Send send;
    QPromise<std::optional<HttpResponse>> promise;
    // QPointer because the watcher is parented to the limiter and deleted later, so it may already
    // be gone.
    QPointer<QFutureWatcher<void>> ownerWatcher;
    bool settled = false; // answered, failed, cancelled or sent: no longer waiting

    ~Waiting() { dropWatcher(); }

    void dropWatcher()
    {
        if (ownerWatcher) {
            // Disconnecting before deleteLater stops a cancel signal arriving after settling from
            // acting on this entry.
            ownerWatcher->disconnect();
            ownerWatcher->deleteLater();
        }
        ownerWatcher = nullptr;
    }
    void answer(std::optional<HttpResponse> response)
    {
        settled = true;
        dropWatcher();
        promise.addResult(std::move(response));
        promise.finish();
    }
    void fail(const RadioCoreException &error)
    {
        settled = true;
        dropWatcher();
        promise.setException(error);
        promise.finish();
    }
    void cancel()
    {
        settled = true;
        dropWatcher();
        promise.future().cancel();
        promise.finish();
    }
    // For example: "GET … did not get its turn at the release search within 8000 ms".
    TimeoutException timedOut() const
    {
        return TimeoutException(
            description + QStringLiteral(" did not get its turn at the release search within ") +
            QString::number(timeLimit.count()) + QStringLiteral(" ms"));
    }
};

ReleaseSearchLimiter::ReleaseSearchLimiter(ReleaseSearchPacing pacing, QObject *parent)
    : QObject(parent), _pacing(std::move(pacing)),
      _clock(_pacing.clock ? _pacing.clock : systemLimiterClock())
{
}

ReleaseSearchLimiter::~ReleaseSearchLimiter() = default;

bool ReleaseSearchLimiter::isResting() const
{
    // False until a throttled answer has set a rest.
    return _restUntil && _clock->now() < *_restUntil;
}

QFuture<std::optional<HttpResponse>>
ReleaseSearchLimiter::search(const QString &trackKey, const QString &description,
                             milliseconds timeLimit, const QFuture<void> &owner, Send send)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->promise.start();
    QFuture<std::optional<HttpResponse>> future = waiting->promise.future();
    // The checks run in order: closed, then owner already cancelled, then resting. None of them
    // queues the search or updates _lastTrackKey.
    if (_closedReason) {
        waiting->fail(TransportException(description + QStringLiteral(": ") + *_closedReason));
        return future;
    }
    if (owner.isCanceled()) {
        waiting->cancel();
        return future;
    }
    if (isResting()) {
        waiting->answer(std::nullopt);
        return future;
    }

    const milliseconds now = _clock->now();
    waiting->trackKey = trackKey;
    waiting->description = description;
    waiting->timeLimit = timeLimit;
    waiting->deadline = now + timeLimit;
    waiting->earliest = now;
    // Only a new track key adds a delay, so a lookup's several title candidates for one track pay
    // it once. Without an injected delay, bounded(n+1) draws from 0 to maxTrackChangeDelay
    // inclusive, with a negative maximum read as zero.
    if (trackKey != _lastTrackKey) {
        _lastTrackKey = trackKey;
        const milliseconds delay =
            _pacing.trackChangeDelay
                ? _pacing.trackChangeDelay()
                : milliseconds(QRandomGenerator::global()->bounded(
                      qint64(std::max<qint64>(0, _pacing.maxTrackChangeDelay.count())) + 1));
        // A negative injected delay is clamped to zero.
        waiting->earliest += std::max(milliseconds(0), delay);
    }
    waiting->send = std::move(send);

    const std::weak_ptr<Waiting> weak = waiting;
    auto *watcher = new QFutureWatcher<void>(this);
    // Cancelling the owner withdraws the entry only while it still waits. The queue is then
    // pumped, since its head may have changed.
    connect(watcher, &QFutureWatcherBase::canceled, this, [this, weak] {
        if (const auto w = weak.lock(); w && !w->settled) {
            w->cancel();
            _pump();
        }
    });
    watcher->setFuture(owner);
    waiting->ownerWatcher = watcher;
    // Fires after the full time limit wherever the entry stands. An entry already sent is marked
    // settled by _start, so this timer does not touch it.
    _clock->callAfter(timeLimit, this, [this, weak] {
        if (const auto w = weak.lock(); w && !w->settled) {
            w->fail(w->timedOut());
            _pump();
        }
    });

    _queue.push_back(std::move(waiting));
    // May start this search at once if it is at the head and due.
    _pump();
    return future;
}

// Later searches fail at once through _closedReason. The queue is swapped out first, so
// continuations run by fail cannot change the deque being iterated. A search already in flight is
// not touched here.
void ReleaseSearchLimiter::close(const QString &reason)
{
    _closedReason = reason;
    std::deque<std::shared_ptr<Waiting>> queue;
    queue.swap(_queue);
    for (const auto &waiting : queue) {
        if (!waiting->settled)
            waiting->fail(TransportException(waiting->description + QStringLiteral(": ") + reason));
    }
}

// Settling a search runs its continuations at once, and they may queue the next search: each
// waiting search leaves the queue before it is settled.
void ReleaseSearchLimiter::_pump()
{
    // `_busy` limits the limiter to one exchange in flight at a time.
    while (!_busy && !_queue.empty()) {
        const std::shared_ptr<Waiting> next = _queue.front();
        if (next->settled) {
            _queue.pop_front();
            continue;
        }
        const milliseconds now = _clock->now();
        if (isResting()) {
            _queue.pop_front();
            next->answer(std::nullopt);
            continue;
        }
        if (now >= next->deadline) {
            _queue.pop_front();
            next->fail(next->timedOut());
            continue;
        }
        // For example, last start at 10000 ms, spacing 1000 ms and earliest 10400 ms give a due
        // time of 11000 ms.
        milliseconds due = next->earliest;
        if (_lastStart)
            due = std::max(due, *_lastStart + _pacing.spacing);
        if (now < due) {
            // The entry stays at the head of the queue, and the wake-up pumps again.
            _wakeAt(due);
            return;
        }
        _queue.pop_front();
        _start(next, now);
    }
}

void ReleaseSearchLimiter::_wakeAt(milliseconds due)
{
    // Only an earlier wake-up replaces the scheduled one. A later due time keeps the earlier
    // timer, whose pump schedules again if needed.
    if (_wakeScheduledAt && *_wakeScheduledAt <= due)
        return;
    _wakeScheduledAt = due;
    _clock->callAfter(due - _clock->now(), this, [this, due] {
        // Only the timer matching the recorded time clears it. A superseded timer still pumps,
        // which at worst finds nothing due.
        if (_wakeScheduledAt == due)
            _wakeScheduledAt.reset();
        _pump();
    });
}

void ReleaseSearchLimiter::_start(const std::shared_ptr<Waiting> &waiting, milliseconds now)
{
    // Marked settled before sending, so the owner watcher and the time-limit timer no longer act
    // on it.
    waiting->settled = true; // sent: a cancelled lookup no longer takes it back
    waiting->dropWatcher();
    _busy = true;
    _lastStart = now;
    QFuture<HttpResponse> exchange;
    try {
        // The exchange gets what remains of the limit: for example, deadline 8000 ms and start
        // 3000 ms give 5000 ms.
        exchange = waiting->send(waiting->deadline - now);
    } catch (...) {
        _busy = false;
        waiting->promise.setException(std::current_exception());
        waiting->promise.finish();
        return;
    }
    exchange
        .then(this,
              [this, waiting](QFuture<HttpResponse> done) {
                  _busy = false;
                  try {
                      // A finished exchange with no result and no exception becomes a
                      // TransportException.
                      done.waitForFinished(); // rethrows the exchange's failure
                      if (done.resultCount() == 0)
                          throw TransportException(waiting->description +
                                                   QStringLiteral(": no answer"));
                      const HttpResponse response = done.result();
                      _noteAnswer(response); // before the caller goes on to its next search
                      waiting->promise.addResult(std::optional<HttpResponse>(response));
                  } catch (...) {
                      waiting->promise.setException(std::current_exception());
                  }
                  waiting->promise.finish();
                  // Pumps only after the promise is finished, so the next queued search follows
                  // this answer.
                  _pump();
              })
        .onCanceled(this, [this, waiting] {
            _busy = false;
            waiting->cancel();
            _pump();
        });
}

void ReleaseSearchLimiter::_noteAnswer(const HttpResponse &response)
{
    // Any 2xx ends the throttling streak. Other statuses besides 429 and 503 leave the streak and
    // rest unchanged.
    if (response.statusCode >= 200 && response.statusCode < 300) {
        _throttledInARow = 0;
        return;
    }
    if (response.statusCode != 429 && response.statusCode != 503)
        return;
    ++_throttledInARow;
    milliseconds rest;
    QString reason;
    if (const auto retryAfter = _retryAfterDelay(response.retryAfter, _clock->wallNow())) {
        // A server-given delay is capped at maxRetryAfter.
        rest = std::min<milliseconds>(*retryAfter, _pacing.maxRetryAfter);
        reason = QStringLiteral("Retry-After ") + secondsText(rest) + QStringLiteral(" s");
    } else {
        rest = _pacing.firstBackOff;
        // Without Retry-After, the back-off doubles per throttled answer in a row. For example, a
        // first back-off of 2 s gives 8 s for the third, capped at maxBackOff. The loop stops at
        // the cap, so long streaks cannot overflow.
        for (int i = 1; i < _throttledInARow && rest < _pacing.maxBackOff; ++i)
            rest *= 2;
        rest = std::min(rest, _pacing.maxBackOff);
        reason = QStringLiteral("back-off ") + secondsText(rest) + QStringLiteral(" s");
    }
    // The rest is measured on the monotonic clock. Wall time serves only the log text.
    _restUntil = _clock->now() + rest;
    const QString until = _clock->wallNow()
                              .addMSecs(rest.count())
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    qCInfo(lcCoverArt).noquote() << QStringLiteral("release catalogue answered http ") +
                                        QString::number(response.statusCode) +
                                        QStringLiteral(": resting until ") + until +
                                        QStringLiteral(" (") + reason +
                                        QStringLiteral(
                                            "); covers come from the station's cover service "
                                            "meanwhile");
}

} // namespace orvo
