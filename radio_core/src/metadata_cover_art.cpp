// The cover-art lookup of RadioMetadataClient: MusicBrainz and the Cover Art Archive first, then
// the station operator's cover service, one request at a time. Release searches take their turn
// at the client's ReleaseSearchLimiter; cover service requests and images are not limited.

#include "log_categories.h"
#include "metadata.h"
#include "metadata_answers.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>

namespace orvo {
namespace {

// Which service one step of a lookup asks.
enum class CoverSource
{
    musicBrainz,
    coverService
};

// The future's value; its exception rethrown; a cancelled future as a transport failure.
template <typename T> T takeResult(QFuture<T> &future)
{
    // A result count of zero covers both a stored exception and cancellation. Waiting first lets a
    // stored exception escape with its own type, so only cancellation becomes the
    // TransportException.
    if (future.resultCount() == 0) {
        future.waitForFinished(); // rethrows a stored exception
        throw TransportException(QStringLiteral("cover-art request cancelled"));
    }
    return future.result();
}

} // namespace

// State shared by one fetchCoverArt call, held by shared_ptr across the continuations of its
// steps. `steps` is the fixed plan, `next` is the index of the step to run, and `promise` feeds
// the caller's future.
struct RadioMetadataClient::CoverArtLookup
{
    NowPlaying record;
    QString artist;
    QList<std::pair<CoverSource, QString>> steps;
    qsizetype next = 0;
    QPromise<std::optional<CoverArt>> promise;
};

void RadioMetadataClient::_logCoverArt(const QString &stage, const QString &message,
                                       const NowPlaying &record) const
{
    qCInfo(lcCoverArt).noquote() << stage + QStringLiteral(" | ") + message +
                                        QStringLiteral(" | artist=\"") +
                                        _cleanCoverQuery(record.artist()) +
                                        QStringLiteral("\" title=\"") + _coverTitle(record) + u'"';
}

// With two title candidates A and B, the steps are MusicBrainz A, MusicBrainz B, cover service A,
// cover service B. The future is returned before any step settles.
QFuture<std::optional<CoverArt>> RadioMetadataClient::fetchCoverArt(const NowPlaying &record)
{
    if (!record.hasTrack()) {
        _logCoverArt(QStringLiteral("skip"), QStringLiteral("missing track metadata"), record);
        // No request is made: the caller gets an empty optional at once.
        return QtFuture::makeReadyFuture(std::optional<CoverArt>());
    }
    auto lookup = std::make_shared<CoverArtLookup>();
    lookup->record = record;
    // The artist is cleaned once here and reused by every step.
    lookup->artist = _cleanCoverQuery(record.artist());
    const QStringList candidates = _coverTitleCandidates(record);
    for (const QString &title : candidates)
        lookup->steps.append({CoverSource::musicBrainz, title});
    for (const QString &title : candidates)
        lookup->steps.append({CoverSource::coverService, title});
    // The promise is started before its future is handed out and before the first step runs.
    lookup->promise.start();
    QFuture<std::optional<CoverArt>> result = lookup->promise.future();
    _runCoverArtSteps(lookup);
    return result;
}

// Runs one step. Its continuation either ends the lookup or calls back here for the next step, so
// a lookup has at most one request in flight.
void RadioMetadataClient::_runCoverArtSteps(const std::shared_ptr<CoverArtLookup> &lookup)
{
    // The caller cancelled between steps: the lookup finishes without a result.
    if (lookup->promise.isCanceled()) {
        lookup->promise.finish();
        return;
    }
    // Every step came back empty. The lookup ends with an empty optional, not an exception.
    if (lookup->next == lookup->steps.size()) {
        lookup->promise.addResult(std::nullopt);
        lookup->promise.finish();
        return;
    }
    // `next` moves on before the request, so the call made from this step's continuation takes the
    // following step.
    const auto &[source, title] = lookup->steps.at(lookup->next++);
    QFuture<std::optional<CoverArt>> step =
        source == CoverSource::musicBrainz
            ? _fetchMusicBrainzCoverArtCandidate(lookup->artist, lookup->record, title,
                                                 QFuture<void>(lookup->promise.future()))
            : _fetchCoverArtCandidate(lookup->artist, lookup->record, title);
    // Capturing `lookup` keeps the shared state alive until this step settles.
    QFuture<void> settled = step.then(this, [this, lookup](QFuture<std::optional<CoverArt>> done) {
        std::optional<CoverArt> found;
        try {
            found = takeResult(done);
        } catch (...) {
            // A failure in any step ends the whole lookup, and later steps are not tried. Failures
            // include a timeout, a transport error, or a TypeException from the answer.
            lookup->promise.setException(std::current_exception());
            lookup->promise.finish();
            return;
        }
        if (found) {
            lookup->promise.addResult(std::move(found));
            lookup->promise.finish();
            return;
        }
        _runCoverArtSteps(lookup);
    });
    // A search withdrawn from the release search's queue: the lookup was cancelled.
    settled.onCanceled(this, [lookup] {
        // Marks the caller's future cancelled before finishing it.
        lookup->promise.future().cancel();
        lookup->promise.finish();
    });
}

// Asks for at most five releases. Trailing slashes are cut from the origin so that the path is
// never joined with a double slash.
QFuture<std::optional<CoverArt>> RadioMetadataClient::_fetchMusicBrainzCoverArtCandidate(
    const QString &artist, const NowPlaying &record, const QString &title,
    const QFuture<void> &lookup)
{
    const QString query = _formEncode({{QStringLiteral("query"), _musicBrainzQuery(artist, title)},
                                       {QStringLiteral("fmt"), QStringLiteral("json")},
                                       {QStringLiteral("limit"), QStringLiteral("5")}});
    QString origin = _config.musicBrainzOrigin;
    while (origin.endsWith(u'/'))
        origin.chop(1);
    const QUrl url = QUrl::fromEncoded((origin + QStringLiteral("/ws/2/release?") + query).toUtf8(),
                                       QUrl::StrictMode);
    const QString address = url.toString(QUrl::FullyEncoded);
    // Joins the raw artist and title with a NUL so that different pairs cannot run together. For
    // example, "AB"+"C" and "A"+"BC" stay distinct. The limiter adds its track-change delay when
    // this key differs from the last one.
    const QString trackKey = record.artist() + QChar(u'\0') + record.title();

    return _releaseSearches
        ->search(trackKey, QStringLiteral("GET ") + address, _config.coverArtTimeLimit, lookup,
                 [this, url, address, record](std::chrono::milliseconds timeLimit) {
                     _logCoverArt(QStringLiteral("musicbrainz-request"), address, record);
                     return _get(url, timeLimit);
                 })
        .then(this,
              [this, record,
               title](const std::optional<HttpResponse> &response) -> std::optional<CoverArt> {
                  if (!response)
                      return std::nullopt; // the catalogue rests: the cover service is next
                  // May throw TypeException. That reaches _runCoverArtSteps through takeResult and
                  // ends the lookup.
                  const CoverArtAnswer answer = _coverArtFromMusicBrainzResponse(
                      *response, _config.coverArtArchiveOrigin, title);
                  _logCoverArt(QStringLiteral("musicbrainz-response"), answer.message, record);
                  return answer.coverArt;
              });
}

// Not queued at the limiter: the request goes out at once with the full cover-art time limit.
QFuture<std::optional<CoverArt>>
RadioMetadataClient::_fetchCoverArtCandidate(const QString &artist, const NowPlaying &record,
                                             const QString &title)
{
    QList<std::pair<QString, QString>> parameters{{QStringLiteral("artist"), artist}};
    // An empty title leaves the parameter out, so the service is asked by artist alone.
    if (!title.isEmpty())
        parameters.append({QStringLiteral("title"), title});
    const QUrl url = QUrl::fromEncoded(
        (_coverServiceUri.toString(QUrl::FullyEncoded) + u'?' + _formEncode(parameters)).toUtf8(),
        QUrl::StrictMode);
    _logCoverArt(QStringLiteral("request"), url.toString(QUrl::FullyEncoded), record);

    // A failure of the exchange skips this continuation and reaches takeResult as the step's
    // exception.
    return _get(url, _config.coverArtTimeLimit)
        .then(this, [this, record](const HttpResponse &response) {
            const CoverArtAnswer answer =
                _coverArtFromCoverServiceResponse(response, _config.coverServiceOrigin);
            _logCoverArt(QStringLiteral("response"), answer.message, record);
            return answer.coverArt;
        });
}

} // namespace orvo
