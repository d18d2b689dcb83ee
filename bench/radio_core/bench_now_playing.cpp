// Time of one now-playing fetch against a local server: request, body, decoding and parsing.

#include "metadata.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QTest>

using namespace orvo;
using namespace orvo::testing;

namespace {

void silent(QtMsgType, const QMessageLogContext &, const QString &) {}

RadioMetadataConfig configFor(const TestHttpServer &server)
{
    RadioMetadataConfig config;
    config.siteOrigin = server.origin();
    return config;
}

const QByteArray answer =
    R"({"title":"Song of the Day","author":"Some Artist","date_time":"2026-12-16 08:00:00","show":"Morning","listeners":123})";

} // namespace

class NowPlayingBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        _previous = qInstallMessageHandler(silent);
    } // the client logs every fetch
    void cleanupTestCase() { qInstallMessageHandler(_previous); }

    // The poll's case: the connection is kept alive between fetches.
    void fetchOnKeptAliveConnection()
    {
        TestHttpServer server;
        server.respond("/player/getRds", TestHttpResponse::json(answer));
        RadioMetadataClient client(configFor(server));
        QVERIFY(awaitOutcome(client.fetchNowPlaying()).value); // opens the connection
        QBENCHMARK
        {
            const auto outcome = awaitOutcome(client.fetchNowPlaying());
            QVERIFY(outcome.value && outcome.value->hasTrack());
        }
    }

    // A new client, so a new connection, every time.
    void fetchWithNewConnection()
    {
        TestHttpServer server;
        server.respond("/player/getRds", TestHttpResponse::json(answer));
        QBENCHMARK
        {
            RadioMetadataClient client(configFor(server));
            const auto outcome = awaitOutcome(client.fetchNowPlaying());
            QVERIFY(outcome.value && outcome.value->hasTrack());
        }
    }

private:
    QtMessageHandler _previous = nullptr;
};

QTEST_GUILESS_MAIN(NowPlayingBench)
#include "bench_now_playing.moc"
