#pragma once

#include "cover_art.h"
#include "http_client_factory_io.h"
#include "now_playing.h"
#include "radio_core_errors.h"
#include "release_search_limiter.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace orvo {

// Where the metadata client sends its requests and how long it waits. The default values are
// the station's origins (station.h) and the program's limits; tests point the origins at
// 127.0.0.1.
struct RadioMetadataConfig
{
    RadioMetadataConfig();

    QString siteOrigin;            // now-playing service "/player/getRds"
    QString coverServiceOrigin;    // "/covers.php" and the images it names
    QString musicBrainzOrigin;     // "/ws/2/release"
    QString coverArtArchiveOrigin; // "/release/<id>/front-500"

    std::chrono::milliseconds nowPlayingTimeLimit{5000}; // the whole exchange, body included
    // Each cover-art request, body included; a release search's wait for its turn counts too.
    std::chrono::milliseconds coverArtTimeLimit{10000};
    std::chrono::milliseconds lateRequestGrace{30000}; // see BoundedGetLimits
    qint64 maxBodyBytes = 1024 * 1024;
    ReleaseSearchPacing releaseSearch; // how the shared public release search is asked
};

// Client of the station's now-playing service and of the cover-art sources. Lives on the UI
// thread; its operations never block and answer through futures that fail with the exceptions
// of radio_core_errors.h.
class RadioMetadataClient : public QObject
{
    Q_OBJECT

public:
    explicit RadioMetadataClient(QObject *parent = nullptr);
    explicit RadioMetadataClient(const RadioMetadataConfig &config, QObject *parent = nullptr);
    ~RadioMetadataClient() override;

    // What is on air. Fails with MetadataException (status other than 200), TimeoutException,
    // TransportException, FormatException (not JSON) or TypeException (wrong JSON types).
    QFuture<NowPlaying> fetchNowPlaying();

    // A cover image for the record's track, or none. Fails (TimeoutException, TransportException,
    // TypeException) as soon as one of its requests does; answers of the wrong shape only move on
    // to the next source. Release searches go through the client's ReleaseSearchLimiter; while the
    // catalogue rests they are skipped and the cover service answers. Cancelling the future stops
    // the lookup before its next request and takes a search waiting for its turn out of the queue.
    QFuture<std::optional<CoverArt>> fetchCoverArt(const NowPlaying &record);

    // The catalogue's recording id (MBID) of the record's track, for ListenBrainz feedback, or
    // none (no match scored 90 or more, an answer of the wrong shape, or the catalogue resting).
    // One recording search, paced with the release searches; fails as they do.
    QFuture<std::optional<QString>> fetchRecordingId(const NowPlaying &record);

    // Aborts running requests and release searches waiting for their turn (they fail with
    // TransportException) and refuses new ones.
    void close();
    bool isClosed() const { return _closed; }

    const QUrl &nowPlayingUri() const { return _nowPlayingUri; }
    const QUrl &coverServiceUri() const { return _coverServiceUri; }

private:
    struct CoverArtLookup;

    // `lookup` is the lookup's own future: cancelling it withdraws a search still queued.
    QFuture<std::optional<CoverArt>>
    _fetchMusicBrainzCoverArtCandidate(const QString &artist, const NowPlaying &record,
                                       const QString &title, const QFuture<void> &lookup);
    QFuture<std::optional<CoverArt>>
    _fetchCoverArtCandidate(const QString &artist, const NowPlaying &record, const QString &title);
    void _runCoverArtSteps(const std::shared_ptr<CoverArtLookup> &lookup);
    void _logCoverArt(const QString &stage, const QString &message, const NowPlaying &record) const;
    // One GET with the service headers; fails at once when the client is closed.
    QFuture<HttpResponse> _get(const QUrl &url, std::chrono::milliseconds timeLimit);
    QNetworkRequest _request(const QUrl &url) const;

    RadioMetadataConfig _config;
    QNetworkAccessManager *_httpClient;
    ReleaseSearchLimiter *_releaseSearches; // one for the program, as the client is
    QUrl _nowPlayingUri;
    QUrl _coverServiceUri;
    bool _closed = false;
};

} // namespace orvo
