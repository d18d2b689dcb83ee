#include "history/played_time_format.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace orvo {

namespace {
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// A formatter for one skeleton in one language, or none when ICU has nothing for it. It formats
// in UTC: the caller hands it the local wall-clock time as if it were UTC, so that "local" means
// what it means everywhere else in the program (Qt's notion of the local zone).
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const QString &localeName, const QString &skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"Etc/UTC")));
    return format;
}
} // namespace

struct PlayedTimeFormat::Formats
{
    QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> byKey;
};

PlayedTimeFormat::PlayedTimeFormat(QObject *parent) : QObject(parent), _formats(std::make_unique<Formats>()) {}

PlayedTimeFormat::~PlayedTimeFormat() = default;

QString PlayedTimeFormat::formatSkeleton(qint64 playedAt, const QString &skeleton, const QString &localeName) const
{
    const QString key = localeName + u'/' + skeleton;
    auto found = _formats->byKey.constFind(key);
    if (found == _formats->byKey.cend())
        found = _formats->byKey.insert(key, std::shared_ptr<icu::SimpleDateFormat>(makeFormat(localeName, skeleton)));
    const std::shared_ptr<icu::SimpleDateFormat> &format = *found;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(playedAt);
    if (!format)
        return QLocale(localeName).toString(local, QLocale::ShortFormat);
    // The local wall-clock fields, read back as UTC.
    const QDateTime wallClock(local.date(), local.time(), QTimeZone::utc());
    icu::UnicodeString text;
    format->format(UDate(double(wallClock.toMSecsSinceEpoch())), text);
    return fromIcu(text);
}

QString PlayedTimeFormat::historyTimestampLabel(qint64 playedAt, const QString &reportedAt,
                                                const QString &localeName) const
{
    const QString time = reportedAt.isEmpty() ? formatSkeleton(playedAt, QStringLiteral("Hm"), localeName)
                                              : reportedAt;
    return formatSkeleton(playedAt, QStringLiteral("yMd"), localeName) + QStringLiteral(" \u2022 ") + time;
}

QString PlayedTimeFormat::historyTimestampLabel(const NowPlayingHistoryEntry &entry, const QString &localeName) const
{
    return historyTimestampLabel(entry.playedAt(), entry.reportedAt(), localeName);
}

} // namespace orvo
