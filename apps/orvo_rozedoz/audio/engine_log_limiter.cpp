/*
 * Each engine message goes through admit, which opens a window on the first message after the last
 * one closed, passes up to perWindow lines and counts the rest. closeWindow turns that count into
 * one line and resets every counter. The clock is injected so that window ends can be driven by
 * hand, and msUntilWindowEnds lets a caller time the closeWindow call.
 */
#include "audio/engine_log_limiter.h"

#include <algorithm>
#include <chrono>

namespace orvo {

EngineLogLimiter::EngineLogLimiter(std::function<qint64()> nowMs) : _nowMs(std::move(nowMs))
{
    if (!_nowMs) {
        _nowMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
    }
}

QString EngineLogLimiter::line(const QString &prefix, const QString &text) const
{
    QString message = text;
    if (message.endsWith(u'\n'))
        message.chop(1);
    return prefix + QStringLiteral(": ") + message;
}

QStringList EngineLogLimiter::admit(const QString &prefix, const QString &text)
{
    QStringList lines;
    const qint64 now = _nowMs();
    // With a window started at 1000, a message at 61000 gives 60000 >= windowMs, so the old count
    // is returned first and a new window starts at 61000.
    if (!_windowStart || now - *_windowStart >= windowMs) {
        lines = closeWindow();
        _windowStart = now;
    }
    if (_written < perWindow) {
        ++_written;
        lines.append(line(prefix, text));
    } else {
        ++_dropped;
    }
    return lines;
}

QStringList EngineLogLimiter::closeWindow()
{
    QStringList lines;
    if (_dropped > 0)
        lines.append(QStringLiteral("%1 messages dropped").arg(_dropped));
    _windowStart.reset();
    _written = 0;
    _dropped = 0;
    return lines;
}

qint64 EngineLogLimiter::msUntilWindowEnds() const
{
    if (!_windowStart)
        return 0;
    // Clamped at zero: a window past its end but not yet closed reports 0, not a negative delay.
    return std::max<qint64>(0, *_windowStart + windowMs - _nowMs());
}

} // namespace orvo
