/*
 * Builds NowPlaying records from the station's JSON. fromJson reads three members through
 * stringMember, which cleans strings and rejects other types. The constructor works out the
 * station-meta flag once, from the title, the artist and every raw value. hasTrack then combines
 * that flag with a non-blank title and artist.
 */
#include "now_playing.h"

#include "http_client_factory_io.h"
#include "radio_core_errors.h"
#include "station_text.h"

#include <QJsonArray>

namespace orvo {
namespace {

// Absent and null both give an empty string, so callers cannot tell them apart. Any other
// non-string throws: for example, "title": 5 gives a TypeException naming "title" and its JSON
// type.
QString stringMember(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw TypeException(
            QStringLiteral("now-playing member \"%1\" is a %2, expected a string or null")
                .arg(key, jsonTypeName(value)));
    return cleanStationText(value.toString());
}

// Raw values are searched as well, so a station name placed in some other member, even one nested
// in an object or array, still marks the record.
bool computeIsRozedozMeta(const QString &title, const QString &artist, const QJsonObject &raw)
{
    if (_containsNeedle(title) || _containsNeedle(artist))
        return true;
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        if (_rawValueContainsNeedle(it.value()))
            return true;
    }
    return false;
}

} // namespace

NowPlaying::NowPlaying() = default;

// The flag reads _title, _artist and _raw after they are moved in. This depends on _isRozedozMeta
// being declared after them, because members are initialised in declaration order.
NowPlaying::NowPlaying(QString title, QString artist, QString reportedAt, QJsonObject raw)
    : _title(std::move(title)), _artist(std::move(artist)), _reportedAt(std::move(reportedAt)),
      _raw(std::move(raw)), _isRozedozMeta(computeIsRozedozMeta(_title, _artist, _raw))
{
}

NowPlaying NowPlaying::fromJson(const QJsonObject &json)
{
    return NowPlaying(stringMember(json, QStringLiteral("title")),
                      stringMember(json, QStringLiteral("author")),
                      stringMember(json, QStringLiteral("date_time")), json);
}

bool NowPlaying::hasTrack() const
{
    // Trimming means a whitespace-only title such as "  " counts as missing.
    return !_title.trimmed().isEmpty() && !_artist.trimmed().isEmpty() && !_isRozedozMeta;
}

bool _containsNeedle(const QString &text)
{
    return text.toLower().contains(QLatin1StringView("radio orvo"));
}

bool _rawValueContainsNeedle(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return _containsNeedle(value.toString());
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (_rawValueContainsNeedle(it.value()))
                return true;
        }
        return false;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array) {
            if (_rawValueContainsNeedle(element))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace orvo
