// The station operator's cover service answer ("/covers.php"), and the image address it leads to.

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
        fuzz::answerFrom(data, size, "https://covers.test/covers.php?artist=x");
    CoverArtAnswer answer;
    try {
        answer = _coverArtFromCoverServiceResponse(response, QStringLiteral("https://covers.test/"));
    } catch (const RadioCoreException &error) {
        check(error.kind() == RadioCoreException::Kind::type,
              "cover service failure of an unexpected kind", error.toString());
        return 0;
    }
    check(!answer.message.isEmpty(), "every answer is logged");
    if (!answer.coverArt)
        return 0;
    // The service names a path; the image stays on the service's own host.
    const QUrl &image = answer.coverArt->imageUrl();
    check(image.scheme() == u"https" && image.host() == u"covers.test",
          "cover image stays on the service", image.toString());
    return 0;
}
