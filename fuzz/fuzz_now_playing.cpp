// The now-playing service's answer ("/player/getRds"), and the cover-art requests its record
// leads to.

#include "http_answer.h"
#include "metadata_answers.h"
#include "radio_core_errors.h"
#include "station_text.h"

using namespace orvo;
using orvo::fuzz::check;

// Runs once before any input: debug and info logs are silenced, and ICU's charset tables are
// loaded here so that cost is not charged to the first input that needs them.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    fuzz::loadCharsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes become a status-200 answer whose text up to the first newline is the Content-Type
    // and the rest the body; with no newline the whole input is body.
    const HttpResponse response = fuzz::answerFrom(data, size, "https://radio.test/player/getRds");
    NowPlaying record;
    try {
        // Any exception other than RadioCoreException is not caught, so it ends the run like a
        // crash and libFuzzer keeps the input.
        record = _nowPlayingFromResponse(response);
    } catch (const RadioCoreException &error) {
        // A 200 answer fails only for its body: not text, not JSON, or the wrong JSON types.
        check(error.kind() == RadioCoreException::Kind::format ||
                  error.kind() == RadioCoreException::Kind::type,
              "now-playing failure of an unexpected kind", error.toString());
        return 0;
    }
    check(record.title() == record.title().trimmed() &&
              record.artist() == record.artist().trimmed() &&
              record.reportedAt() == record.reportedAt().trimmed(),
          "now-playing fields are trimmed", record.title());
    for (const QString &field : {record.title(), record.artist(), record.reportedAt()})
        check(field == cleanStationText(field), "now-playing fields are clean station text", field);
    // Only one direction is checked: hasTrack may be true only with a non-empty title and artist,
    // but both may be set without a track.
    check(!record.hasTrack() || (!record.title().isEmpty() && !record.artist().isEmpty()),
          "a track has a title and an artist");

    // The record's words end up in the cover-art requests: every one must be a valid address.
    const QString artist = _cleanCoverQuery(record.artist());
    // The cleaned title is always the first candidate, even when it is empty, so this list is
    // never empty.
    const QStringList titles = _coverTitleCandidates(record);
    check(!titles.isEmpty(), "at least one cover title is tried");
    for (const QString &title : titles) {
        // The query is form-encoded as one value: artist "A" and title "b" give
        // query=artist%3A%22A%22+AND+release%3A%22b%22&fmt=json, and StrictMode parsing then makes
        // the URL invalid if any stray character slipped through.
        const QString search = _formEncode({{QStringLiteral("query"), _musicBrainzQuery(artist, title)},
                                            {QStringLiteral("fmt"), QStringLiteral("json")}});
        const QUrl searchUrl = QUrl::fromEncoded(
            QByteArrayLiteral("https://musicbrainz.test/ws/2/release?") + search.toUtf8(),
            QUrl::StrictMode);
        check(searchUrl.isValid() && searchUrl.host() == u"musicbrainz.test",
              "release search address", search);
        const QString covers = _formEncode({{QStringLiteral("artist"), artist},
                                            {QStringLiteral("title"), title}});
        // Artist and title are encoded separately; an empty artist or title becomes a bare name
        // without "=", which must still parse.
        const QUrl coversUrl = QUrl::fromEncoded(
            QByteArrayLiteral("https://covers.test/covers.php?") + covers.toUtf8(),
            QUrl::StrictMode);
        check(coversUrl.isValid() && coversUrl.path() == u"/covers.php",
              "cover service address", covers);
    }
    return 0;
}
