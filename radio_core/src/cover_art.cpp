/*
 * Turns a now-playing title into cover-search terms, builds the form-encoded MusicBrainz query and
 * the Cover Art Archive image address, and picks an image or a release out of parsed JSON answers.
 * The regular expressions are compiled once, as function-local statics, and shared by the helpers.
 * A title is cleaned in a fixed order: the station suffix is cut first, then the first slash and
 * parenthesised parts are handled, and removing the edition label gives an optional second
 * candidate. Text fields accept null or absent values, but any other JSON type throws
 * TypeException, which aborts the whole choice.
 */
#include "cover_art.h"

#include "http_client_factory_io.h"
#include "now_playing.h"
#include "radio_core_errors.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace orvo {
namespace {

// White space as QString::trimmed() sees it. PCRE's \s alone is ASCII-only, and turning on
// Unicode properties would also widen \d and \b, which must stay ASCII.
#define ORVO_WS                                                                                    \
    "[\\s\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}]"

// Matches one "(...)" with no ")" inside, together with the blanks on both sides, so "Song (Live)"
// becomes "Song".
const QRegularExpression &parenthesisedPart()
{
    static const QRegularExpression re(QStringLiteral(" *\\([^)]*\\) *"));
    return re;
}

const QRegularExpression &stationSuffix()
{
    // Anchored with \z, so only a suffix at the very end goes: "Hit - orvo" becomes "Hit", while
    // "Hit - ORVO Mix" is untouched.
    static const QRegularExpression re(QStringLiteral(ORVO_WS "*-" ORVO_WS "*ORVO\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &cafeEdition()
{
    // The optional dash with its blanks is removed along with the label. The \b after the digits
    // keeps "ORVO Cafe 12b" from matching, because backtracking inside "12" finds no word
    // boundary.
    static const QRegularExpression re(
        QStringLiteral("(?:" ORVO_WS "*-" ORVO_WS "*)?ORVO Cafe" ORVO_WS "+\\d+\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &whiteSpaceRun()
{
    static const QRegularExpression re(QStringLiteral(ORVO_WS "{2,}"));
    return re;
}

// Normalises "A  -   B" to "A - B"; a dash without white space on both sides, such as a hyphen
// inside a word, is left alone.
const QRegularExpression &spacedDash()
{
    static const QRegularExpression re(QStringLiteral(ORVO_WS "+-" ORVO_WS "+"));
    return re;
}

#undef ORVO_WS

// Works on raw UTF-8 bytes: every byte of a multi-byte character falls outside these ranges,
// whether char is signed or not, so it is percent-encoded.
bool isFormUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Reserves for the worst case, where each byte becomes three characters. For example, "é" is UTF-8
// C3 A9 and becomes "%C3%A9".
QString formEncodeComponent(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isFormUnreserved(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ') {
            out += u'+';
        } else {
            // The cast to unsigned keeps byte >> 4 within 0–15, so hex is never indexed with a
            // negative value.
            const auto byte = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return out;
}

QString withoutTrailingSlash(QString origin)
{
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return origin;
}

// Text or null (absent counts as null); any other type is a type error.
std::optional<QString> optionalText(const QJsonValue &value, const QString &what)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        throw TypeException(
            QStringLiteral("%1 is a %2, expected a string or null").arg(what, jsonTypeName(value)));
    return value.toString();
}

} // namespace

// Only the first slash is replaced: "AC/DC / Live" becomes "AC,DC / Live". Trimming comes last, so
// blanks left at either end by the removals disappear.
QString _cleanCoverQuery(const QString &text)
{
    QString cleaned = text;
    const qsizetype slash = cleaned.indexOf(u'/');
    if (slash >= 0)
        cleaned[slash] = u',';
    cleaned.remove(parenthesisedPart());
    return cleaned.trimmed();
}

QString _stripStationSuffix(const QString &title)
{
    QString stripped = title;
    stripped.remove(stationSuffix());
    return stripped;
}

// Both sides are trimmed before they are compared, so a result that differs only by outer blanks
// counts as unchanged. For example, "Song - ORVO Cafe 7" loses " - ORVO Cafe 7" and gives "Song".
std::optional<QString> _stripOrvoCafeEdition(const QString &title)
{
    const QString original = title.trimmed();
    QString stripped = original;
    stripped.remove(cafeEdition());
    // Removing the label can leave doubled blanks or "A -  B"; these two steps close such gaps.
    stripped.replace(whiteSpaceRun(), QStringLiteral(" "));
    stripped.replace(spacedDash(), QStringLiteral(" - "));
    stripped = stripped.trimmed();
    if (stripped.isEmpty() || stripped == original)
        return std::nullopt;
    return stripped;
}

QString _escapeMusicBrainzQuery(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return escaped;
}

QString _shorten(const QString &text)
{
    constexpr qsizetype limit = 220;
    const QString simplified = text.simplified();
    if (simplified.size() <= limit)
        return simplified;
    return simplified.left(limit) + QStringLiteral("...");
}

QString _coverTitle(const NowPlaying &record)
{
    return _cleanCoverQuery(_stripStationSuffix(record.title()));
}

QStringList _coverTitleCandidates(const NowPlaying &record)
{
    const QString title = _coverTitle(record);
    QStringList candidates{title};
    // value_or(title) makes "nothing changed" equal to title, so no second candidate is added.
    const QString stripped = _stripOrvoCafeEdition(title).value_or(title);
    if (!stripped.isEmpty() && stripped != title)
        candidates.append(stripped);
    return candidates;
}

QString _formEncode(const QList<std::pair<QString, QString>> &parameters)
{
    QStringList pairs;
    pairs.reserve(parameters.size());
    // Parameters keep the given order: {"a",""} and {"b","x y"} give "a&b=x+y".
    for (const auto &[name, value] : parameters) {
        if (value.isEmpty())
            pairs.append(formEncodeComponent(name));
        else
            pairs.append(formEncodeComponent(name) + u'=' + formEncodeComponent(value));
    }
    return pairs.join(u'&');
}

// The artist is always quoted, even when empty. Artist "Arahja" with an empty title gives
// artist:"Arahja".
QString _musicBrainzQuery(const QString &artist, const QString &title)
{
    const auto quoted = [](const QString &text) {
        return u'"' + _escapeMusicBrainzQuery(text) + u'"';
    };
    QString query = QStringLiteral("artist:") + quoted(artist);
    if (!title.isEmpty())
        query += QStringLiteral(" AND release:") + quoted(title);
    return query;
}

QUrl _coverArtArchiveImageUrl(const QString &origin, const QString &releaseId)
{
    // toPercentEncoding turns "/" into %2F, which keeps the id one path segment. With StrictMode,
    // a malformed result gives an invalid QUrl rather than a repaired one.
    const QByteArray encoded = withoutTrailingSlash(origin).toUtf8() + "/release/" +
                               QUrl::toPercentEncoding(releaseId) + "/front-500";
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::optional<qint64> _integerLike(const QJsonValue &value)
{
    // Whole numbers that the JSON value holds as 64-bit integers are taken without going through
    // double, so they keep their precision.
    if (value.isDouble()) {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        const double truncated = std::trunc(value.toDouble());
        // Out of range (or not finite): no usable number rather than undefined behaviour.
        if (!std::isfinite(truncated) || truncated < -9.2e18 || truncated > 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    if (value.isString()) {
        bool ok = false;
        // The text is trimmed and then parsed in base 10, so " 42 " gives 42, while "4.2" fails
        // and counts as missing.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<CoverServiceChoice> _chooseCoverServiceImage(const QJsonArray &groups)
{
    // Groups are tried in order. The first group that yields a non-empty path wins, even if a
    // later group holds a squarer image.
    for (qsizetype groupIndex = 0; groupIndex < groups.size(); ++groupIndex) {
        const QJsonValue group = groups.at(groupIndex);
        if (!group.isArray() || group.toArray().isEmpty())
            continue;

        std::optional<CoverServiceChoice> best;
        double bestDeviation = std::numeric_limits<double>::infinity();
        qint64 bestWidth = -1;
        const QJsonArray entries = group.toArray();
        for (const QJsonValue &entryValue : entries) {
            if (!entryValue.isArray())
                continue;
            const QJsonArray entry = entryValue.toArray();
            // An entry needs six elements: 0 and 1 are the path parts, 3 is the width, and 4 and 5
            // are the two numbers whose ratio is compared; element 2 is never read.
            if (entry.size() < 6)
                continue;
            const std::optional<QString> head =
                optionalText(entry.at(0), QStringLiteral("cover path element 0"));
            const std::optional<QString> tail =
                optionalText(entry.at(1), QStringLiteral("cover path element 1"));
            const std::optional<qint64> width = _integerLike(entry.at(3));
            const std::optional<qint64> first = _integerLike(entry.at(4));
            const std::optional<qint64> second = _integerLike(entry.at(5));
            if (!head || !tail || !width || !first || !second || *second == 0)
                continue;
            // Distance from square: sides 500 and 400 give 0.25, and 300 and 300 give 0.
            const double deviation = std::fabs(double(*first) / double(*second) - 1.0);
            // Both comparisons are strict, so on a full tie the earlier entry stays chosen.
            if (deviation < bestDeviation || (deviation == bestDeviation && *width > bestWidth)) {
                bestDeviation = deviation;
                bestWidth = *width;
                best = CoverServiceChoice{int(groupIndex), *width, deviation, *head + *tail};
            }
        }
        // If the best entry's joined path is empty, the whole group is dropped and the search
        // moves on to the next group.
        if (best && !best->path.isEmpty())
            return best;
    }
    return std::nullopt;
}

std::optional<MusicBrainzRelease> _chooseMusicBrainzRelease(const QJsonArray &releases)
{
    // Entries that are not objects are skipped, but an id or title of the wrong type throws and
    // ends the search.
    for (const QJsonValue &release : releases) {
        if (!release.isObject())
            continue;
        const QJsonObject object = release.toObject();
        const std::optional<QString> id =
            optionalText(object.value(QStringLiteral("id")), QStringLiteral("release id"));
        // "." and ".." would act as dot segments in the image path whatever their encoding
        // (URLs decode %2E), so they are no more usable than an empty id.
        if (!id || id->isEmpty() || *id == u"." || *id == u"..")
            continue;
        const std::optional<QString> title =
            optionalText(object.value(QStringLiteral("title")), QStringLiteral("release title"));
        return MusicBrainzRelease{*id, title};
    }
    return std::nullopt;
}

} // namespace orvo
