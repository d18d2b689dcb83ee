#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace orvo {

// Turns the audio engine's own log messages into log lines, at most `perWindow` a minute, so that
// a broken stream cannot flood the log. The messages beyond that are counted, and the count is
// written as one line when the minute is over. The engine writes the lines in its own logging
// category ("orvo.gst"), which gives them their tag.
class EngineLogLimiter
{
public:
    static constexpr int perWindow = 20;
    static constexpr qint64 windowMs = 60 * 1000;

    // `nowMs` is a monotonic clock in milliseconds, by default the steady clock.
    explicit EngineLogLimiter(std::function<qint64()> nowMs = {});

    // The lines to write for one message: the count of the previous window's dropped messages when
    // this message opens a new window, then the message itself unless its window is full.
    QStringList admit(const QString &prefix, const QString &text);
    // Ends the current window, so a flood that stops still leaves its count: the count line if
    // anything was dropped. The next message opens a new window.
    QStringList closeWindow();

    // Messages dropped in the current window so far.
    int dropped() const { return _dropped; }
    // Milliseconds until the current window is over (0 when none is open).
    qint64 msUntilWindowEnds() const;

    // prefix + ": " + text, without the text's line end.
    QString line(const QString &prefix, const QString &text) const;

private:
    std::function<qint64()> _nowMs;
    std::optional<qint64> _windowStart;
    int _written = 0;
    int _dropped = 0;
};

} // namespace orvo
