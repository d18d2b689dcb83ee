// MusicBrainz's release search answer, and the Cover Art Archive address it leads to.

#include "http_answer.h"
#include "metadata_answers.h"
#include "radio_core_errors.h"

using namespace orvo;
using orvo::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    fuzz::loadCharsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HttpResponse response =
        fuzz::answerFrom(data, size, "https://musicbrainz.test/ws/2/release?query=x");
    CoverArtAnswer answer;
    try {
        answer = _coverArtFromMusicBrainzResponse(response, QStringLiteral("https://caa.test/"),
                                                  QStringLiteral("Arahja"));
    } catch (const RadioCoreException &error) {
        check(error.kind() == RadioCoreException::Kind::type,
              "release search failure of an unexpected kind", error.toString());
        return 0;
    }
    check(!answer.message.isEmpty(), "every answer is logged");
    if (!answer.coverArt)
        return 0;
    // Whatever the release id, the image stays on the archive, one path segment for the id.
    const QUrl &image = answer.coverArt->imageUrl();
    const QString path = image.path(QUrl::FullyEncoded);
    check(image.isValid() && image.scheme() == u"https" && image.host() == u"caa.test" &&
              path.startsWith(u"/release/") && path.endsWith(u"/front-500") &&
              path.count(u'/') == 3 && !image.hasQuery() && !image.hasFragment(),
          "cover image address", image.toString(QUrl::FullyEncoded));
    return 0;
}
