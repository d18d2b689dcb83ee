// The recording look-up of RadioMetadataClient: the public catalogue's recording search, for the
// recording id ListenBrainz feedback needs. It takes its turn at the release searches' limiter,
// as the catalogue asks of every client.

#include "cover_art.h"
#include "log_categories.h"
#include "metadata.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

namespace orvo {
namespace {

// Below this the catalogue's own match score is a different song as often as not.
constexpr int minimumScore = 90;

std::optional<QString> chooseRecording(const HttpResponse &response)
{
    if (response.statusCode != 200)
        return std::nullopt;
    const QJsonValue recordings =
        QJsonDocument::fromJson(response.body).object().value(QStringLiteral("recordings"));
    for (const QJsonValue &recording : recordings.toArray()) {
        const QString id = recording[QStringLiteral("id")].toString();
        if (recording[QStringLiteral("score")].toInt() >= minimumScore && !id.isEmpty())
            return id;
    }
    return std::nullopt;
}

} // namespace

QFuture<std::optional<QString>> RadioMetadataClient::fetchRecordingId(const NowPlaying &record)
{
    if (!record.hasTrack())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    const auto quoted = [](const QString &text) {
        return u'"' + _escapeMusicBrainzQuery(text) + u'"';
    };
    const QString query = QStringLiteral("artist:") + quoted(_cleanCoverQuery(record.artist())) +
                          QStringLiteral(" AND recording:") + quoted(_coverTitle(record));
    QString origin = _config.musicBrainzOrigin;
    while (origin.endsWith(u'/'))
        origin.chop(1);
    const QUrl url =
        QUrl::fromEncoded((origin + QStringLiteral("/ws/2/recording?") +
                           _formEncode({{QStringLiteral("query"), query},
                                        {QStringLiteral("fmt"), QStringLiteral("json")},
                                        {QStringLiteral("limit"), QStringLiteral("5")}}))
                              .toUtf8(),
                          QUrl::StrictMode);
    const QString address = url.toString(QUrl::FullyEncoded);
    // Nothing withdraws this search: it serves a like the listener already gave.
    auto owner = std::make_shared<QPromise<void>>();
    owner->start();
    return _releaseSearches
        ->search(record.artist() + QChar(u'\0') + record.title(), QStringLiteral("GET ") + address,
                 _config.coverArtTimeLimit, owner->future(),
                 [this, url, address, record](std::chrono::milliseconds timeLimit) {
                     _logCoverArt(QStringLiteral("recording-request"), address, record);
                     return _get(url, timeLimit);
                 })
        .then(this, [owner](const std::optional<HttpResponse> &response) {
            owner->finish();
            return response ? chooseRecording(*response) : std::optional<QString>();
        });
}

} // namespace orvo
