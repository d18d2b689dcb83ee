/*
 * Turns text typed into the history search into a target moment, and finds the first play that
 * matches it. parseHistoryJumpQuery trims and lower-cases the text, then tries the relative-day,
 * date-with-time, date and time parsers in turn, and the first success wins. Dates are built by
 * localDateTimeWithCarry, which normalises fields beyond their range. historyQueryModeFor turns
 * the parse result into the panel's mode. findHistoryTimeTargetIndex scans play timestamps in list
 * order for the first one inside the target's window. The current time always comes in as an
 * argument.
 */
#include "history/history_jump_query.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace orvo {

QString historyQueryModeName(HistoryQueryMode mode)
{
    // Every enum value returns inside the switch; the empty string after it is reached only for a
    // value outside the enum.
    switch (mode) {
    case HistoryQueryMode::recent:
        return QStringLiteral("recent");
    case HistoryQueryMode::text:
        return QStringLiteral("text");
    case HistoryQueryMode::time:
        return QStringLiteral("time");
    case HistoryQueryMode::date:
        return QStringLiteral("date");
    }
    return {};
}

namespace detail {

namespace {

// Digits are 0-9 only (never other scripts' digits); white space is any Unicode white space.
const QRegularExpression &relativeDaysPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\s+dni\\s+temu$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &dateTimePattern()
{
    // The same fields as the date and time patterns, joined by white space, with day first and the
    // year optional.
    static const QRegularExpression pattern(
        QStringLiteral(
            "^([0-9]{1,2})\\.([0-9]{1,2})(?:\\.([0-9]{4}))?\\s+([0-9]{1,2}):([0-9]{2})$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &dayPattern()
{
    // One or two digits only, so "123" is not taken for a day.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2})$"));
    return pattern;
}

const QRegularExpression &datePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})(?:\\.([0-9]{4}))?$"));
    return pattern;
}

const QRegularExpression &timePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    return pattern;
}

// Every group captures at most four ASCII digits, so toInt cannot fail on a matched group.
int number(const QRegularExpressionMatch &match, int group)
{
    return match.capturedView(group).toInt();
}

// Far beyond any history yet small enough that the date arithmetic below cannot overflow.
constexpr qint64 maxRelativeDays = 100'000'000;

// Rounds toward negative infinity rather than toward zero: floorDiv(-1, 12) is -1, where -1 / 12
// is 0.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

QDateTime localDateTimeWithCarry(int year, int month, int day, int hour, int minute)
{
    // Example: year 2024, month 13 gives index 24300, so the carried year is 2025 and the month 1;
    // month 0 gives December 2023.
    const qint64 monthIndex = qint64(year) * 12 + (month - 1);
    const qint64 carriedYear = floorDiv(monthIndex, 12);
    const int carriedMonth = int(monthIndex - carriedYear * 12) + 1;
    // Example: 24:30 gives 1470 minutes, a day carry of 1 and 30 minutes into the next day.
    const qint64 minutes = qint64(hour) * 60 + minute;
    const qint64 dayCarry = floorDiv(minutes, 24 * 60);
    const int minuteOfDay = int(minutes - dayCarry * 24 * 60);
    // A day of 0 steps back from the first of the month: 0.3.2024 becomes 29 February 2024.
    // Likewise 31.2.2024 becomes 2 March.
    const QDate date = QDate(int(carriedYear), carriedMonth, 1).addDays(qint64(day) - 1 + dayCarry);
    // A year QDate rejects, such as year 0, leaves the date invalid and the result empty.
    if (!date.isValid())
        return {};
    // The QTime fields are always in range, because minuteOfDay lies in 0 to 1439.
    const QDateTime wallClock(date, QTime(minuteOfDay / 60, minuteOfDay % 60), Qt::LocalTime);
    if (wallClock.isValid())
        return wallClock;
    // A wall-clock time skipped by a daylight-saving change: count the minutes from the day's
    // start.
    return date.startOfDay(Qt::LocalTime).addSecs(qint64(minuteOfDay) * 60);
}

std::optional<qint64> parseRelativeDayQuery(const QString &lowered)
{
    // Only the whole, exact words match; extra text falls through to the pattern or to free text.
    if (lowered == u"wczoraj")
        return 1;
    if (lowered == u"przed wczoraj")
        return 2;
    const QRegularExpressionMatch match = relativeDaysPattern().match(lowered);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // A digit run too long for qint64 fails conversion and is treated as no relative day, so the
    // text stays a free-text search.
    const qint64 days = match.capturedView(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return days;
}

std::optional<QDateTime> parseDateTimeQuery(const QString &lowered, const QDateTime &now)
{
    const QRegularExpressionMatch match = dateTimePattern().match(lowered);
    if (!match.hasMatch())
        return std::nullopt;
    const int year =
        match.capturedLength(3) > 0 ? number(match, 3) : now.toLocalTime().date().year();
    // Group 2 is the month and group 1 the day: day comes first.
    const QDateTime moment = localDateTimeWithCarry(year, number(match, 2), number(match, 1),
                                                    number(match, 4), number(match, 5));
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

std::optional<QDateTime> parseDateQuery(const QString &lowered, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    QDateTime moment;
    // Example: "31" typed in February 2024 gives 2 March 2024, by carry.
    if (const QRegularExpressionMatch day = dayPattern().match(lowered); day.hasMatch()) {
        const int dayOfMonth = number(day, 1);
        // Day 0 is rejected here, unlike in the d.m form, where it carries back to the previous
        // month.
        if (dayOfMonth < 1 || dayOfMonth > 31)
            return std::nullopt;
        moment = localDateTimeWithCarry(today.year(), today.month(), dayOfMonth);
    } else if (const QRegularExpressionMatch date = datePattern().match(lowered); date.hasMatch()) {
        const int year = date.capturedLength(3) > 0 ? number(date, 3) : today.year();
        moment = localDateTimeWithCarry(year, number(date, 2), number(date, 1));
    } else {
        return std::nullopt;
    }
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

std::optional<int> parseTimeQuery(const QString &lowered)
{
    const QRegularExpressionMatch match = timePattern().match(lowered);
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = number(match, 1);
    const int minute = number(match, 2);
    // No lower bound is needed, since the pattern admits only digits.
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

std::optional<HistoryQueryTarget> parseHistoryJumpQuery(const QString &text, const QDateTime &now)
{
    const QString lowered = text.trimmed().toLower();
    if (lowered.isEmpty())
        return std::nullopt;
    const QDate today = now.toLocalTime().date();

    if (const std::optional<qint64> days = parseRelativeDayQuery(lowered)) {
        // Calendar days back, not multiples of 24 hours: "yesterday" stays the day before even
        // when a daylight-saving change lies in between.
        if (*days > maxRelativeDays)
            return std::nullopt;
        // Example: today 10 March and "3 dni temu" give 7 March at local midnight.
        const QDateTime moment = today.addDays(-*days).startOfDay(Qt::LocalTime);
        if (!moment.isValid())
            return std::nullopt;
        return HistoryQueryTarget{HistoryQueryTargetKind::date, moment};
    }
    if (const std::optional<QDateTime> moment = parseDateTimeQuery(lowered, now))
        return HistoryQueryTarget{HistoryQueryTargetKind::dateTime, *moment};
    if (const std::optional<QDateTime> moment = parseDateQuery(lowered, now))
        return HistoryQueryTarget{HistoryQueryTargetKind::date, *moment};
    if (const std::optional<int> minutes = parseTimeQuery(lowered)) {
        // Today's date with the minutes passed through the minute field and carried: 14:30 is 870
        // minutes, which gives 14:30 today.
        return HistoryQueryTarget{
            HistoryQueryTargetKind::time,
            localDateTimeWithCarry(today.year(), today.month(), today.day(), 0, *minutes)};
    }
    return std::nullopt;
}

HistoryQueryMode historyQueryModeFor(const std::optional<HistoryQueryTarget> &target,
                                     const QString &trimmedQuery)
{
    // Without a target, only an empty query shows the recent list; any other text is a text
    // search.
    if (!target)
        return trimmedQuery.isEmpty() ? HistoryQueryMode::recent : HistoryQueryMode::text;
    return target->kind == HistoryQueryTargetKind::time ? HistoryQueryMode::time
                                                        : HistoryQueryMode::date;
}

std::optional<qsizetype> findHistoryTimeTargetIndex(const QList<qint64> &playedAtMs,
                                                    const QDateTime &moment,
                                                    HistoryQueryTargetKind kind)
{
    // Every comparison below uses local time, matching how the target was built.
    const QDateTime localMoment = moment.toLocalTime();
    const int targetMinute = localMoment.time().hour() * 60 + localMoment.time().minute();
    const QDate targetDate = localMoment.date();
    const qint64 momentMs = localMoment.toMSecsSinceEpoch();

    // Returns the first match in list order, so the order of playedAtMs decides which play wins.
    for (qsizetype index = 0; index < playedAtMs.size(); ++index) {
        const qint64 playedAt = playedAtMs.at(index);
        bool matches = false;
        switch (kind) {
        case HistoryQueryTargetKind::time: {
            const QTime played = QDateTime::fromMSecsSinceEpoch(playedAt, Qt::LocalTime).time();
            const int distance = std::abs(played.hour() * 60 + played.minute() - targetMinute);
            // The distance wraps around midnight: target 23:55 and a play at 00:05 are 1430
            // minutes apart one way and 10 the other, so they match.
            matches = std::min(distance, 24 * 60 - distance) <= 15;
            break;
        }
        case HistoryQueryTargetKind::dateTime:
            // Whole minutes, truncated toward zero: 15 min 59 s away still matches.
            matches = std::abs((playedAt - momentMs) / 60000) <= 15;
            break;
        case HistoryQueryTargetKind::date:
            // The local calendar day, which lasts 23 or 25 hours across a daylight-saving change.
            matches = QDateTime::fromMSecsSinceEpoch(playedAt, Qt::LocalTime).date() == targetDate;
            break;
        }
        if (matches)
            return index;
    }
    return std::nullopt;
}

} // namespace detail
} // namespace orvo
