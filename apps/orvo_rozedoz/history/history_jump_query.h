#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvo {

// Which kind of list fills the history panel.
enum class HistoryQueryMode
{
    recent,
    text,
    time,
    date
};

// The value's own name ("recent", "text", "time", "date"), for the interface and log lines.
QString historyQueryModeName(HistoryQueryMode mode);

// Recognising what the user typed into the history search field. Every function that needs the
// current time takes it as an argument so callers and tests choose the clock; times are read in
// the machine's local time zone.
namespace detail {

enum class HistoryQueryTargetKind
{
    time,
    date,
    dateTime
};

// Where a jump query points: a kind and a local moment.
struct HistoryQueryTarget
{
    HistoryQueryTargetKind kind = HistoryQueryTargetKind::date;
    QDateTime moment;

    friend bool operator==(const HistoryQueryTarget &, const HistoryQueryTarget &) = default;
};

// The text trimmed and lower-cased, tried as a relative day, a date with a time, a date and a
// time of day, in this order. None: the text is a free-text search (or empty).
std::optional<HistoryQueryTarget> parseHistoryJumpQuery(const QString &text, const QDateTime &now);

// Mode of a reload: time or date for a target, otherwise text, or recent for an empty query.
HistoryQueryMode historyQueryModeFor(const std::optional<HistoryQueryTarget> &target,
                                     const QString &trimmedQuery);

// "wczoraj" (1), "przed wczoraj" (2), "<n> dni temu" (n). Takes lower-cased text.
std::optional<qint64> parseRelativeDayQuery(const QString &lowered);

// "d.m[.yyyy] h:mm", the current year when none is given; fields carry over into the next.
std::optional<QDateTime> parseDateTimeQuery(const QString &lowered, const QDateTime &now);

// "d" (1 to 31, this month) or "d.m[.yyyy]", at local midnight; fields carry over.
std::optional<QDateTime> parseDateQuery(const QString &lowered, const QDateTime &now);

// "h:mm" with the hour 0 to 23 and the minute 0 to 59: minutes after midnight.
std::optional<int> parseTimeQuery(const QString &lowered);

// Index of the first (newest) play near the moment: same time of day within 15 minutes on any
// day, within 15 whole minutes of the moment, or on the moment's calendar day. `playedAtMs` holds
// the plays' times in list order, milliseconds since the epoch.
std::optional<qsizetype> findHistoryTimeTargetIndex(const QList<qint64> &playedAtMs,
                                                    const QDateTime &moment,
                                                    HistoryQueryTargetKind kind);

// Local date and time from fields that may lie beyond their range: a month of 13 is January of
// the next year, a day of 0 the last day of the month before, 24:30 half past midnight next day.
QDateTime localDateTimeWithCarry(int year, int month, int day, int hour = 0, int minute = 0);

} // namespace detail
} // namespace orvo
