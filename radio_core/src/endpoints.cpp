/*
 * Defines the station's four streams on three servers and the order in which they are tried. The
 * catalogue joins each server origin, with trailing slashes dropped, to a fixed path. The try
 * order filters a fixed id list for the chosen quality against a catalogue, then moves the
 * preferred endpoint to the front. Endpoints compare by id alone, which the ordering relies on to
 * find the preferred entry and leave out its duplicate.
 */
#include "endpoints.h"

#include "station.h"

#include <QHash>

namespace orvo {

RadioEndpoint::RadioEndpoint(QString id, QString label, QUrl url, StreamFormat format,
                             int bitrateKbps)
    : _id(std::move(id)), _label(std::move(label)), _url(std::move(url)), _format(format),
      _bitrateKbps(bitrateKbps)
{
}

// Any format other than mp3 reads as "AAC+"; the bitrate is printed as stored.
QString RadioEndpoint::shortDescription() const
{
    const QString codec =
        _format == StreamFormat::mp3 ? QStringLiteral("MP3") : QStringLiteral("AAC+");
    return codec + u' ' + QString::number(_bitrateKbps) + QStringLiteral(" kbps");
}

StreamOrigins::StreamOrigins(QString firstOrigin, QString secondOrigin, QString thirdOrigin)
    : first(std::move(firstOrigin)), second(std::move(secondOrigin)), third(std::move(thirdOrigin))
{
}

namespace {

QUrl streamUrl(const QString &origin, const QString &path)
{
    QString base = origin;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path, QUrl::StrictMode);
}

const QStringList &baseOrder(StreamQuality quality)
{
    // The normal list is the high list reversed: high starts from the 320 kbps stream and normal
    // from the 128 kbps one.
    static const QStringList high{QStringLiteral("kelt-mp3-320"), QStringLiteral("kelt-mp3-192"),
                                  QStringLiteral("tovani-aac-64"),
                                  QStringLiteral("tovani-mp3-128")};
    static const QStringList normal{QStringLiteral("tovani-mp3-128"),
                                    QStringLiteral("tovani-aac-64"), QStringLiteral("kelt-mp3-192"),
                                    QStringLiteral("kelt-mp3-320")};
    return quality == StreamQuality::high ? high : normal;
}

} // namespace

QList<RadioEndpoint> radioOrvoEndpoints(const StreamOrigins &origins)
{
    return {
        RadioEndpoint(QStringLiteral("tovani-mp3-128"), QStringLiteral("TOVANI 128"),
                      streamUrl(origins.first, QStringLiteral("/orvo")), StreamFormat::mp3, 128),
        RadioEndpoint(QStringLiteral("tovani-aac-64"), QStringLiteral("TOVANI AAC"),
                      streamUrl(origins.second, QStringLiteral("/orvo.aac")), StreamFormat::aac,
                      64),
        RadioEndpoint(QStringLiteral("kelt-mp3-320"), QStringLiteral("ORVO HQ 320"),
                      streamUrl(origins.third, QStringLiteral("/radioorvo")), StreamFormat::mp3,
                      320),
        RadioEndpoint(QStringLiteral("kelt-mp3-192"), QStringLiteral("ORVO 192"),
                      streamUrl(origins.third, QStringLiteral("/radioorvo192")), StreamFormat::mp3,
                      192),
    };
}

QList<RadioEndpoint> radioOrvoEndpoints()
{
    return radioOrvoEndpoints(currentStation().streamOrigins);
}

QList<RadioEndpoint> endpointOrder(const std::optional<QString> &preferredId, StreamQuality quality)
{
    return endpointOrder(preferredId, quality, radioOrvoEndpoints());
}

QList<RadioEndpoint> endpointOrder(const std::optional<QString> &preferredId, StreamQuality quality,
                                   const QList<RadioEndpoint> &catalogue)
{
    // QHash::insert overwrites, so when the catalogue repeats an id, the last endpoint with that
    // id wins.
    QHash<QString, RadioEndpoint> byId;
    for (const RadioEndpoint &endpoint : catalogue)
        byId.insert(endpoint.id(), endpoint);

    QList<RadioEndpoint> base;
    // Ids missing from the catalogue are skipped, and catalogue entries not in the list are
    // dropped, so another catalogue can give fewer than four endpoints or none.
    for (const QString &id : baseOrder(quality)) {
        const auto found = byId.constFind(id);
        if (found != byId.cend())
            base.append(*found);
    }

    if (!preferredId || !byId.contains(*preferredId))
        return base;
    const RadioEndpoint preferred = byId.value(*preferredId);
    // A preferred id that is in the catalogue but not in the quality's list leaves the base order
    // unchanged.
    if (!base.contains(preferred))
        return base;

    // With preferred "kelt-mp3-192" and high quality, the order is kelt-mp3-192, kelt-mp3-320,
    // tovani-aac-64, tovani-mp3-128.
    QList<RadioEndpoint> order{preferred};
    for (const RadioEndpoint &endpoint : std::as_const(base)) {
        if (endpoint != preferred)
            order.append(endpoint);
    }
    return order;
}

} // namespace orvo
