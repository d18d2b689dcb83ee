#include "http_client_factory.h"
#include "audio/push_server.h"
#include "test_support.h"
#include "audio/time_shift_audio_source.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::PushServer;

namespace {
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

QByteArray block(char fill, int size)
{
    return QByteArray(size, fill);
}

// Waits until the stream holds `size` bytes and takes them.
QByteArray takeBytes(SourceByteStream &stream, qint64 size)
{
    QByteArray got;
    QDeadlineTimer deadline(20000);
    while (got.size() < size && !deadline.hasExpired()) {
        got += stream.takeAvailable();
        if (got.size() < size)
            QTest::qWait(5);
    }
    return got;
}
} // namespace

class TestTimeShiftAudioSource : public QObject
{
    Q_OBJECT
    qint64 _clock = 1'000'000'000'000;

    TimeShiftAudioSource::Config config()
    {
        TimeShiftAudioSource::Config c;
        c.nowMicros = [this] { return _clock; };
        return c;
    }

    // A source that is streaming: its first open-ended request answered, bytes flowing.
    SourceResponse open(const std::shared_ptr<TimeShiftAudioSource> &source, PushServer &server,
                        std::optional<qint64> start = 0)
    {
        QFuture<SourceResponse> answer = source->request(start, std::nullopt);
        testing::awaitFuture(answer);
        Q_ASSERT(server.connected());
        return answer.result();
    }

    void pushAndWait(const std::shared_ptr<TimeShiftAudioSource> &source, PushServer &server,
                     const QByteArray &bytes)
    {
        const qint64 target = source->liveEdge() + bytes.size();
        server.push(bytes);
        QTRY_COMPARE(source->liveEdge(), target);
    }

private slots:
    void init()
    {
        g_log.clear();
        qInstallMessageHandler(&captureLog);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void liveEdgeRewindAndTwoReaders()
    {
        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse first = open(source, server);
        // Offset 0: the first request starts at the live edge; nothing was buffered yet.
        QCOMPARE(first.offset, std::optional<qint64>(0));
        QCOMPARE(first.contentLength, 2147483647LL);
        QCOMPARE(first.contentType, u"audio/mpeg"_s);

        const QByteArray a = block('a', 1000), b = block('b', 1000), c = block('c', 1000);
        pushAndWait(source, server, a + b + c);
        QCOMPARE(takeBytes(*first.body, 3000), a + b + c);

        // Behind live: the next request starts 1500 bytes before the edge and reports that offset.
        testing::awaitFuture(source->setRewindOffsetBytes(1500));
        QFuture<SourceResponse> second = source->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(second));
        QCOMPARE(second.result().offset, std::optional<qint64>(1500));
        QCOMPARE(takeBytes(*second.result().body, 1500), (b + c).right(1500));

        // Both open-ended readers receive each live block from their own positions.
        const QByteArray d = block('d', 700);
        pushAndWait(source, server, d);
        QCOMPARE(takeBytes(*first.body, 700), d);
        QCOMPARE(takeBytes(*second.result().body, 700), d);
        QCOMPARE(source->activeRequestCount(), 2);

        // More than is buffered: the base is the oldest byte.
        testing::awaitFuture(source->setRewindOffsetBytes(1'000'000));
        QCOMPARE(source->requestBase(), std::optional<qint64>(0));
        QCOMPARE(server.connections, 1);
        QVERIFY(g_log.contains(u"[timeshift] rewind offset updated bytes=1000000 base=0"_s));

        // A reader that lets go is dropped from the live list.
        first.body->cancel();
        QTRY_COMPARE(source->activeRequestCount(), 1);
        testing::awaitFuture(source->disposeSource());
    }

    void rangesAreClampedToTheBuffer_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end"); // -1: open-ended
        QTest::addColumn<qint64>("expectedOffset");
        QTest::addColumn<QByteArray>("expectedBytes");
        QTest::addColumn<bool>("endsAtOnce");
        // Buffer holds 0..3000 ("a", "b", "c" by the thousand); the request base is 1000.
        QTest::newRow("ranged inside") << 0LL << 500LL << 1000LL << block('b', 500) << true;
        QTest::newRow("end past live edge") << 1500LL << 5000LL << 2500LL << block('c', 500) << true;
        QTest::newRow("end before start") << 300LL << 200LL << 1300LL << QByteArray() << true;
        QTest::newRow("start past live edge") << 9000LL << -1LL << 3000LL << QByteArray() << false;
        QTest::newRow("start before buffer") << -5000LL << 100LL << 0LL << block('a', 1000) + block('b', 100) << true;
    }

    void rangesAreClampedToTheBuffer()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, expectedOffset);
        QFETCH(QByteArray, expectedBytes);
        QFETCH(bool, endsAtOnce);
        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        pushAndWait(source, server, block('a', 1000) + block('b', 1000) + block('c', 1000));
        testing::awaitFuture(source->setRewindOffsetBytes(2000));

        QFuture<SourceResponse> answer =
            source->request(start, end < 0 ? std::nullopt : std::optional<qint64>(end));
        QVERIFY(testing::awaitFuture(answer));
        const SourceResponse response = answer.result();
        QCOMPARE(response.offset, std::optional<qint64>(expectedOffset));
        QCOMPARE(response.body->takeAvailable(), expectedBytes);
        QCOMPARE(response.body->isClosed(), endsAtOnce);
        if (end >= 0)
            QCOMPARE(response.contentLength, qint64(expectedBytes.size()));
        // A ranged request never waits for live bytes, even while the upstream goes on.
        pushAndWait(source, server, block('d', 10));
        QCOMPARE(response.body->takeAvailable().size(), endsAtOnce ? 0 : 10);
        source->disposeSource();
    }

    void upstreamEndServesBufferThenEnds()
    {
        PushServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        QCOMPARE(live.contentType, u"audio/mpeg"_s); // no content type: the default stays
        QVERIFY(g_log.contains(u"[timeshift] response status=200 contentType=<none>"_s));
        pushAndWait(source, server, block('x', 800));
        server.end();
        QTRY_VERIFY(source->isUpstreamDone());
        QVERIFY(live.body->isClosed());
        QCOMPARE(live.body->error(), std::nullopt);

        QFuture<SourceResponse> after = source->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(after));
        QCOMPARE(after.result().body->takeAvailable(), block('x', 800).left(800));
        QVERIFY(after.result().body->isClosed());
    }

    void upstreamErrorFailsReadersAndLaterRequests()
    {
        PushServer server("HTTP/1.1 200 OK\r\nContent-Type: audio/aac; rate=1\r\nContent-Length: 100000\r\n\r\n");
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        QCOMPARE(source->contentType(), u"audio/aac"_s);
        pushAndWait(source, server, block('x', 100));
        server.end(); // short of its length: a failed body
        QTRY_VERIFY(live.body->error().has_value());
        const QString error = source->upstreamErrorText().value();

        QFuture<SourceResponse> later = source->request(0, std::nullopt);
        testing::awaitFuture(later);
        try {
            later.waitForFinished();
            QFAIL("a request after an upstream error succeeded");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void disposal()
    {
        // Disposed before its first request: never opens the upstream.
        PushServer quiet;
        auto unused = TimeShiftAudioSource::create(quiet.url(), config());
        testing::awaitFuture(unused->disposeSource());
        QFuture<SourceResponse> refused = unused->request(0, std::nullopt);
        testing::awaitFuture(refused);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, refused.waitForFinished());
        QTest::qWait(50);
        QCOMPARE(quiet.connections, 0);

        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        pushAndWait(source, server, block('x', 100));
        testing::awaitFuture(source->disposeSource());
        QVERIFY(live.body->isClosed());
        server.push(block('y', 100)); // nothing is buffered after disposal
        QTest::qWait(100);
        QCOMPARE(source->liveEdge(), 100);
        QFuture<SourceResponse> late = source->request(0, std::nullopt);
        testing::awaitFuture(late);
        try {
            late.waitForFinished();
            QFAIL("a request after disposal succeeded");
        } catch (const std::logic_error &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("TimeShiftAudioSource was disposed"));
        }
    }

    // Pressing play twice or switching quality while the endpoint is down or slow disposes of a
    // source that is still waiting for its response head. Its disposal must still finish, and
    // the source must let go of everything.
    void disposalWhileOpening_data()
    {
        QTest::addColumn<bool>("serverCloses");
        QTest::newRow("stalls before its head") << false;
        QTest::newRow("closes before its head") << true;
    }

    void disposalWhileOpening()
    {
        QFETCH(bool, serverCloses);
        PushServer server;
        server.answerHead = false;
        auto c = config();
        c.stallTimeoutMs = 10 * 60 * 1000; // disposal must not wait for the stall time-out
        auto source = TimeShiftAudioSource::create(server.url(), c);
        const QString id = source->id();
        QFuture<SourceResponse> answer = source->request(0, std::nullopt);
        QTRY_VERIFY(server.request.contains("\r\n\r\n")); // the GET is in, no head comes
        if (serverCloses)
            server.end(); // reaches the source only after the disposal below began
        QFuture<void> disposed = source->disposeSource();

        QVERIFY(testing::awaitFuture(disposed, 10000));
        QVERIFY(testing::awaitFuture(answer, 10000));
        try {
            answer.waitForFinished();
            QFAIL("a request on a source disposed while opening succeeded");
        } catch (const std::logic_error &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("TimeShiftAudioSource was disposed"));
        }
        QTRY_COMPARE(server.disconnections, 1); // the connection was let go at once
        source.reset();
        QVERIFY(!TimeShiftAudioSource::lookup(id)); // nothing else holds the source
    }

    void windowFollowsTheWallClock()
    {
        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        for (int i = 0; i < 3; ++i) {
            pushAndWait(source, server, block('a' + i, 100));
            _clock += 10'000'000; // 10 s between blocks
        }
        QCOMPARE(source->bufferedBytes(), 300);
        _clock -= 100'000'000; // backwards: nothing falls out early
        pushAndWait(source, server, block('d', 100));
        QCOMPARE(source->bufferedBytes(), 400);
        _clock += 200'000'000; // far forward: all but the newest go
        pushAndWait(source, server, block('e', 100));
        QCOMPARE(source->bufferedBytes(), 100);
        QCOMPARE(source->baseOffset(), 400);
        source->disposeSource();
    }

    void bufferIsBoundedInBytes()
    {
        PushServer server;
        auto c = config();
        c.maxBufferBytes = 2500;
        auto source = TimeShiftAudioSource::create(server.url(), c);
        SourceResponse live = open(source, server);
        for (int i = 0; i < 6; ++i)
            pushAndWait(source, server, block('a' + i, 1000));
        QVERIFY(source->bufferedBytes() <= 2500);
        QCOMPARE(source->baseOffset(), source->liveEdge() - source->bufferedBytes());
        QCOMPARE(takeBytes(*live.body, 6000).size(), 6000); // readers still got everything
        source->disposeSource();
    }

    void inStreamMetadataIsRemoved()
    {
        PushServer server("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 4\r\n\r\n");
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        const QByteArray title = "StreamTitle='A';"; // 16 bytes: one length unit
        // Blocks cut across audio, length bytes and metadata on purpose.
        const QList<QByteArray> pieces{"AA", "AA\x01" + title.left(5), title.mid(5) + "BB", "BB", QByteArray("\x00", 1) + "CC"};
        for (const QByteArray &piece : pieces)
            server.push(piece);
        QCOMPARE(takeBytes(*live.body, 10), QByteArray("AAAABBBBCC"));
        QTRY_COMPARE(source->liveEdge(), 10); // positions count audio bytes only
        // The first title only says what was on; a new one marks the first audio byte under it.
        QSignalSpy changed(source.get(), &TimeShiftAudioSource::streamTitleChanged);
        const QByteArray next = "StreamTitle='B';";
        server.push("CC\x01" + next + "DDDD\x01" + next + "EE");
        QCOMPARE(takeBytes(*live.body, 8), QByteArray("CCDDDDEE"));
        QCOMPARE(source->initialStreamTitle(), std::optional<QString>(u"A"_s));
        QCOMPARE(changed.count(), 1); // the same title again is no change
        QCOMPARE(changed.at(0).at(0).toLongLong(), 12);
        QCOMPARE(source->titleChanges().size(), size_t(1));
        QCOMPARE(source->titleChanges().front().title, u"B"_s);
        // The request asked for metadata and named the program.
        QVERIFY(server.request.contains("Icy-MetaData: 1\r\n"));
        QVERIFY(server.request.toLower().contains("accept: */*\r\n"));
        QVERIFY(server.request.contains("User-Agent: " + HttpClientFactory::userAgent().toUtf8()));
        source->disposeSource();
    }

    void streamTitles_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("title"); // null: none
        QTest::newRow("padded") << QByteArray("StreamTitle='Kult - Arahja';\0\0\0", 31) << u"Kult - Arahja"_s;
        QTest::newRow("apostrophe inside") << QByteArray("StreamTitle='Rock 'n' Roll';StreamUrl='';") << u"Rock 'n' Roll"_s;
        QTest::newRow("UTF-8") << QByteArray("StreamTitle='Łódź – Zażółć';") << u"Łódź – Zażółć"_s;
        QTest::newRow("Latin-1") << QByteArray("StreamTitle='Caf\xe9';") << u"Café"_s;
        QTest::newRow("cut short") << QByteArray("StreamTitle='Half") << u"Half"_s;
        QTest::newRow("empty") << QByteArray("StreamTitle='';") << u""_s;
        QTest::newRow("cleaned and cut")
            << QByteArray("StreamTitle='Kult\t\xe2\x80\xae") + QByteArray(600, 'x') + "';"
            << u"Kult "_s + QString(507, u'x');
        QTest::newRow("no title") << QByteArray("StreamUrl='x';") << QString();
        QTest::newRow("garbage") << QByteArray("\xff\x00'';") << QString();
    }

    void streamTitles()
    {
        QFETCH(QByteArray, block);
        QFETCH(QString, title);
        const std::optional<QString> parsed = parseStreamTitle(block);
        QCOMPARE(parsed.has_value(), !title.isNull());
        if (parsed)
            QCOMPARE(*parsed, title);
    }

    void stalledUpstreamTimesOut()
    {
        PushServer server;
        auto c = config();
        c.stallTimeoutMs = 300;
        auto source = TimeShiftAudioSource::create(server.url(), c);
        SourceResponse live = open(source, server);
        pushAndWait(source, server, block('x', 10));
        QTRY_VERIFY_WITH_TIMEOUT(live.body->error().has_value(), 10000);
        QVERIFY2(live.body->error()->contains(u"stalled"_s), qPrintable(*live.body->error()));

        // No answer at all: the opening fails the same way instead of waiting for ever.
        PushServer silent;
        silent.answerHead = false;
        auto waiting = TimeShiftAudioSource::create(silent.url(), c);
        QFuture<SourceResponse> answer = waiting->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(answer, 10000));
        QVERIFY_THROWS_EXCEPTION(UpstreamError, answer.waitForFinished());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    TestTimeShiftAudioSource test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_time_shift_audio_source.moc"
