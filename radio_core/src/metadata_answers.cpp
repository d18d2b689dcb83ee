/*
 * Turns the answers of the now-playing service and of the two cover-art sources into results. The
 * now-playing path throws typed exceptions on a bad status or bad JSON. Both cover paths instead
 * return a CoverArtAnswer: either an image with a log message, or no image with the reason, so a
 * bad answer only moves the lookup on. parseCoverBody holds the checks both cover paths share: a
 * 200 status, decodable text, a non-empty body and valid JSON.
 */
#include "metadata_answers.h"

#include "log_categories.h"
#include "radio_core_errors.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace orvo {
namespace {

// The body of a cover-art answer as a JSON value, or the log message that ends this candidate.
struct ParsedBody
{
    std::optional<QJsonValue> value;
    QString problem;
};

ParsedBody parseCoverBody(const HttpResponse &response)
{
    // Any status but 200 ends the candidate; a 404, for example, gives "http 404".
    if (response.statusCode != 200)
        return {std::nullopt, QStringLiteral("http ") + QString::number(response.statusCode)};
    QString text;
    try {
        // Trimmed so that a body of only whitespace counts as empty below.
        text = response.text().trimmed();
    } catch (const FormatException &error) {
        // The undecodable body is shown as Latin-1, which maps every byte to a character, so it
        // can always be logged.
        return {std::nullopt, QStringLiteral("non-json payload: ") +
                                  _shorten(QString::fromLatin1(response.body)) +
                                  QStringLiteral(" | parseError=") + error.message()};
    }
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("empty payload")};
    QJsonValue value;
    QString parseError;
    if (!tryParseJsonValue(text, &value, &parseError))
        return {std::nullopt, QStringLiteral("non-json payload: ") + _shorten(text) +
                                  QStringLiteral(" | parseError=") + parseError};
    return {value, {}};
}

QString unexpectedPayload(const QJsonValue &value)
{
    return QStringLiteral("unexpected payload (") + jsonTypeName(value) + u')';
}

QString withoutTrailingSlashes(QString origin)
{
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return origin;
}

} // namespace

NowPlaying _nowPlayingFromResponse(const HttpResponse &response)
{
    if (response.statusCode != 200) {
        const QString status = QString::number(response.statusCode);
        // Only the status is logged here; the exception carries it on to the caller.
        qCInfo(lcMetadata).noquote() << QStringLiteral("rds response http ") + status;
        throw MetadataException(QStringLiteral("RDS returned HTTP ") + status);
    }
    const QJsonValue value = parseJsonValue(response.text());
    if (!value.isObject())
        throw TypeException(QStringLiteral("now-playing answer is a %1, expected an object")
                                .arg(jsonTypeName(value)));
    const QJsonObject object = value.toObject();
    QStringList keys = object.keys();
    // Sorted so that the logged key list has a fixed order.
    std::sort(keys.begin(), keys.end()); // QString's < compares UTF-16 code units
    qCInfo(lcMetadata).noquote() << QStringLiteral("rds response ok keys=[") +
                                        keys.join(QStringLiteral(", ")) + u']';
    return NowPlaying::fromJson(object);
}

CoverArtAnswer _coverArtFromMusicBrainzResponse(const HttpResponse &response,
                                                const QString &coverArtArchiveOrigin,
                                                const QString &title)
{
    const ParsedBody body = parseCoverBody(response);
    if (!body.value)
        return {std::nullopt, body.problem};
    // The search answer must be a JSON object; an array or a scalar ends the candidate naming its
    // type, for example "unexpected payload (array)".
    if (!body.value->isObject())
        return {std::nullopt, unexpectedPayload(*body.value)};
    const QJsonValue releases = body.value->toObject().value(QStringLiteral("releases"));
    // A missing "releases", one that is not an array and an empty array all give the same message.
    if (!releases.isArray() || releases.toArray().isEmpty())
        return {std::nullopt, QStringLiteral("no releases found")};
    const QJsonArray releaseList = releases.toArray();
    const std::optional<MusicBrainzRelease> release = _chooseMusicBrainzRelease(releaseList);
    if (!release)
        return {std::nullopt,
                QStringLiteral("no usable release ids in %1 releases").arg(releaseList.size())};
    const QUrl image = _coverArtArchiveImageUrl(coverArtArchiveOrigin, release->id);
    // Falls back to the searched title when the chosen release has no title or an empty one.
    const QString shownTitle =
        release->title && !release->title->isEmpty() ? *release->title : title;
    return {CoverArt(image), QStringLiteral("selected release=\"") + shownTitle +
                                 QStringLiteral("\" mbid=") + release->id + u' ' +
                                 image.toString(QUrl::FullyEncoded)};
}

CoverArtAnswer _coverArtFromCoverServiceResponse(const HttpResponse &response,
                                                 const QString &coverServiceOrigin)
{
    const ParsedBody body = parseCoverBody(response);
    if (!body.value)
        return {std::nullopt, body.problem};
    if (!body.value->isArray())
        return {std::nullopt, unexpectedPayload(*body.value)};
    const QJsonArray groups = body.value->toArray();
    // An empty array is reported the same way as an empty body.
    if (groups.isEmpty())
        return {std::nullopt, QStringLiteral("empty payload")};
    const std::optional<CoverServiceChoice> choice = _chooseCoverServiceImage(groups);
    if (!choice)
        return {std::nullopt,
                QStringLiteral("no valid cover candidates from %1 groups").arg(groups.size())};
    // Joined with exactly one slash; TolerantMode accepts a path from the service that is not
    // fully encoded.
    const QUrl image(withoutTrailingSlashes(coverServiceOrigin) + u'/' + choice->path,
                     QUrl::TolerantMode);
    // Group 2, width 500 and deviation 0.04213, for example, give "selected group=2 width=500
    // ratio=0.042 " followed by the image URL.
    return {CoverArt(image), QStringLiteral("selected group=%1 width=%2 ratio=%3 ")
                                     .arg(choice->groupIndex)
                                     .arg(choice->width)
                                     .arg(choice->deviation, 0, 'f', 3) +
                                 image.toString(QUrl::FullyEncoded)};
}

} // namespace orvo
