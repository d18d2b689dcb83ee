#include "audio/push_server.h"
#include "audio/stream_connection.h"
#include "audio/time_shift_audio_source.h"
#include "http_client_factory.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::PushServer;
using orvo::testing::takeBytes;

namespace {

QByteArray block(char fill, int size)
{
    return QByteArray(size, fill);
}


// Reads what the stream holds the way the decoder does, which tells the source when the queue
// has drained; never waits.
QByteArray readQueued(SourceByteStream &stream)
{
    QByteArray got;
    char buffer[1500];
    while (stream.queuedBytes() > 0) {
        const qint64 count = stream.read(buffer, sizeof buffer);
        if (count <= 0)
            break;
        got.append(buffer, count);
    }
    return got;
}

// A metadata block of the largest size, its title `size` characters of `fill`.
QByteArray titleBlock(char fill, int size)
{
    QByteArray text = "StreamTitle='" + QByteArray(size, fill) + "';";
    text.resize(255 * 16, '\0');
    return char(255) + text;
}
} // namespace

class TestTimeShiftAudioSource : public QObject
{
    Q_OBJECT
    std::optional<testing::LogCapture> _log;
    qint64 _clock = 1'000'000'000'000;
    qint64 _steady = 5'000'000;

    TimeShiftAudioSource::Config config()
    {
        TimeShiftAudioSource::Config c;
        c.nowMicros = [this] { return _clock; };
        c.steadyMs = [this] { return _steady; };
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
    void init() { _log.emplace(false); }
    void cleanup() { _log.reset(); }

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
        QVERIFY(_log->lines().contains(u"[timeshift] rewind offset updated bytes=1000000 base=0"_s));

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
        QVERIFY(_log->lines().contains(u"[timeshift] response status=200 contentType=<none>"_s));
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

    // A byte range read back for keeping: across chunks, with its time of arrival, and none
    // once part of it has left the buffer or has not come yet.
    void bufferedRangesReadBack()
    {
        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        const qint64 firstAt = _clock;
        for (int i = 0; i < 3; ++i) {
            pushAndWait(source, server, block('a' + i, 100));
            _clock += 20'000'000;
        }
        QCOMPARE(source->readStoredRange(50, 250), std::optional(QByteArray(50, 'a') + QByteArray(100, 'b') + QByteArray(50, 'c')));
        QCOMPARE(source->readStoredRange(300, 300), std::optional(QByteArray()));
        QCOMPARE(source->readStoredRange(250, 301), std::nullopt);
        QCOMPARE(source->receivedAtMicros(0), std::optional(firstAt));
        QCOMPARE(source->receivedAtMicros(150), std::optional(firstAt + 20'000'000));
        QCOMPARE(source->receivedAtMicros(300), std::nullopt);
        _clock += 10'000'000; // the first block is over 60 s old now
        pushAndWait(source, server, block('d', 100));
        QCOMPARE(source->baseOffset(), 100);
        QCOMPARE(source->readStoredRange(50, 250), std::nullopt);
        QCOMPARE(source->receivedAtMicros(50), std::nullopt);
        QCOMPARE(source->readStoredRange(100, 400), std::optional(QByteArray(100, 'b') + QByteArray(100, 'c') + QByteArray(100, 'd')));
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
        PushServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 512\r\n\r\n");
        auto source = TimeShiftAudioSource::create(server.url(), config());
        SourceResponse live = open(source, server);
        const QByteArray title = "StreamTitle='A';"; // 16 bytes: one length unit
        const QByteArray a = block('A', 256), b = block('B', 256), c = block('C', 256);
        // Blocks cut across audio, length bytes and metadata on purpose.
        const QList<QByteArray> pieces{a, a + "\x01" + title.left(5), title.mid(5) + b, b,
                                       QByteArray("\x00", 1) + c};
        for (const QByteArray &piece : pieces)
            server.push(piece);
        QCOMPARE(takeBytes(*live.body, 1280), a + a + b + b + c);
        QTRY_COMPARE(source->liveEdge(), 1280); // positions count audio bytes only
        // The first title only says what was on; a new one marks the first audio byte under it.
        QSignalSpy changed(source.get(), &TimeShiftAudioSource::streamTitleChanged);
        const QByteArray next = "StreamTitle='B';";
        const QByteArray d = block('D', 512), e = block('E', 256);
        server.push(c + "\x01" + next + d + "\x01" + next + e);
        QCOMPARE(takeBytes(*live.body, 1024), c + d + e);
        QCOMPARE(source->initialStreamTitle(), std::optional<QString>(u"A"_s));
        QCOMPARE(changed.count(), 1); // the same title again is no change
        QCOMPARE(changed.at(0).at(0).toLongLong(), 1536);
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

    // A server sending at line rate to a reader at the live edge: the reader's queue never holds
    // more than a few seconds, the socket is left unread meanwhile, and TCP slows the sender to
    // the reader's pace; everything arrives in order, and the stream is not failed for it.
    void readerQueueHoldsTheSenderBack()
    {
        PushServer server;
        auto c = config();
        c.bitrateKbps = 8; // 1000 bytes a second: a queue of 4000 bytes
        c.maxBufferBytes = 100'000;
        auto source = TimeShiftAudioSource::create(server.url(), c);
        SourceResponse live = open(source, server);
        QCOMPARE(source->queueLimitBytes(), 4000);
        QByteArray sent;
        for (int i = 0; i < 200; ++i)
            sent += block(char('a' + i % 26), 1000);
        server.push(sent);
        server.end(); // the close waits behind the bytes before it

        QTRY_VERIFY(source->isReadingHeld());
        const qint64 edge = source->liveEdge();
        QVERIFY(edge <= source->queueLimitBytes() + StreamConnection::readBufferBytes);
        QCOMPARE(live.body->queuedBytes(), source->queueLimitBytes());
        QTest::qWait(100);
        QCOMPARE(source->liveEdge(), edge); // nothing more is read while held

        QByteArray got;
        QDeadlineTimer deadline(30000);
        while (!live.body->isClosed() && !deadline.hasExpired()) {
            QVERIFY(live.body->queuedBytes() <= source->queueLimitBytes());
            QVERIFY(source->bufferedBytes() <= c.maxBufferBytes);
            const QByteArray piece = readQueued(*live.body);
            got += piece;
            _steady += piece.size(); // the time it plays at 1000 bytes a second
            QTest::qWait(1);
        }
        got += readQueued(*live.body);
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QCOMPARE(live.body->error(), std::nullopt);
        QVERIFY(source->isUpstreamDone());
        QVERIFY(_log->linesStartingWith(u"[timeshift] upstream sends too fast"_s).isEmpty());
    }

    // With no reader at the live edge nothing holds a sender back: one that keeps sending several
    // times the bit rate is failed, while the burst that servers send on connecting is not.
    void fastSenderFailsUnlessItOnlyBursts_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<bool>("fails");
        // At 8 kbit/s: 1000 bytes a second.
        QTest::newRow("burst, then the bit rate") << 16000 << 1000 << false;
        QTest::newRow("burst, then four times the bit rate") << 16000 << 4000 << false;
        QTest::newRow("four and a half times the bit rate") << 0 << 4500 << true;
    }

    void fastSenderFailsUnlessItOnlyBursts()
    {
        QFETCH(int, burst);
        QFETCH(int, perSecond);
        QFETCH(bool, fails);
        PushServer server;
        auto c = config();
        c.bitrateKbps = 8;
        c.maxBufferBytes = 30'000;
        auto source = TimeShiftAudioSource::create(server.url(), c);
        QVERIFY(testing::awaitFuture(source->open())); // opened ahead: no reader yet
        // Until the source fails it: then nothing more is read.
        auto send = [&](const QByteArray &bytes) {
            const qint64 target = source->liveEdge() + bytes.size();
            server.push(bytes);
            QTRY_VERIFY(source->liveEdge() == target || !source->isUpstreamHealthy());
            QVERIFY(source->bufferedBytes() <= c.maxBufferBytes);
        };
        send(block('b', burst));
        for (int second = 0;
             second <= TimeShiftAudioSource::floodSeconds + 1 && source->isUpstreamHealthy();
             ++second) {
            send(block('x', perSecond));
            _steady += 1000;
        }
        if (fails) {
            QTRY_VERIFY(source->upstreamErrorText().has_value());
            QVERIFY2(source->upstreamErrorText()->contains(u"too fast"_s),
                     qPrintable(*source->upstreamErrorText()));
            QCOMPARE(_log->linesStartingWith(u"[timeshift] upstream sends too fast"_s).size(), 1);
        } else {
            QTest::qWait(50);
            QVERIFY(source->isUpstreamHealthy());
        }
        source->disposeSource();
    }

    // Stations use 8192 or 16000; an interval far off either way is refused with its answer.
    void metadataIntervalLimits_data()
    {
        QTest::addColumn<QByteArray>("interval");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("511") << QByteArray("511") << false;
        QTest::newRow("512") << QByteArray("512") << true;
        QTest::newRow("16000") << QByteArray("16000") << true;
        QTest::newRow("1 MiB") << QByteArray("1048576") << true;
        QTest::newRow("above 1 MiB") << QByteArray("1048577") << false;
        QTest::newRow("not a number") << QByteArray("8k") << false;
    }

    void metadataIntervalLimits()
    {
        QFETCH(QByteArray, interval);
        QFETCH(bool, accepted);
        PushServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: " + interval + "\r\n\r\n");
        auto source = TimeShiftAudioSource::create(server.url(), config());
        QFuture<SourceResponse> answer = source->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(answer));
        if (accepted) {
            answer.waitForFinished();
            QVERIFY(source->isUpstreamHealthy());
        } else {
            try {
                answer.waitForFinished();
                QFAIL("an answer with this interval was accepted");
            } catch (const UpstreamError &e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(u"icy-metaint: "_s +
                                                              QString::fromLatin1(interval)),
                         e.what());
            }
            QTRY_COMPARE(server.disconnections, 1); // and nothing more of it is read
        }
        source->disposeSource();
    }

    // A legal interval with a new 4 KB title in every block: the kept changes stay few and count
    // in the buffer's cap, and the log gets a few short lines and then their count.
    void titleFloodIsBounded()
    {
        PushServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 512\r\n\r\n");
        auto c = config();
        c.maxBufferBytes = 100'000;
        auto source = TimeShiftAudioSource::create(server.url(), c);
        SourceResponse live = open(source, server);
        QSignalSpy changed(source.get(), &TimeShiftAudioSource::streamTitleChanged);
        QByteArray wire;
        for (int i = 0; i < 100; ++i)
            wire += block('x', 512) + titleBlock(char('A' + i % 2), 4000);
        server.push(wire);
        QCOMPARE(takeBytes(*live.body, 100 * 512).size(), 100 * 512);
        QTRY_COMPARE(changed.count(), 99); // the first title is no change

        QVERIFY(source->titleChanges().size() <= TimeShiftAudioSource::maxTitleChanges);
        QVERIFY(source->titleChangeBytes() <= TimeShiftAudioSource::maxTitleChangeBytes);
        QVERIFY(source->bufferedBytes() + source->titleChangeBytes() <= c.maxBufferBytes);
        // The newest stays, cut as all station text is where it enters.
        QCOMPARE(source->titleChanges().back().title, QString(512, u'B'));
        QCOMPARE(source->titleChanges().back().offset, 100 * 512);

        const QStringList lines = _log->linesStartingWith(u"[timeshift] stream title at="_s);
        QCOMPARE(lines.size(), 5);
        for (const QString &line : lines) {
            QVERIFY2(line.endsWith(u"…"_s) && line.size() < 260, qPrintable(line));
            QVERIFY(line.contains(u" title="_s + QString(200, u'A')) ||
                    line.contains(u" title="_s + QString(200, u'B')));
        }
        // A minute on, the next change is logged after the count of those that were not.
        _steady += 60'000;
        server.push(block('x', 512) + titleBlock('C', 10));
        QTRY_VERIFY(_log->lines().contains(u"[timeshift] stream title changes not logged: 94"_s));
        QVERIFY(_log->lines().contains(u"[timeshift] stream title at=51712 title=CCCCCCCCCC"_s));
        source->disposeSource();
    }

    // The socket wakes the reader once per batch: sized by the endpoint's own bit rate before the
    // server's, within a quarter of the quiet time, and never from an inflated server figure.
    void readBatchFollowsTheRate_data()
    {
        QTest::addColumn<int>("endpointKbps");
        QTest::addColumn<QByteArray>("serverKbps");
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<int>("bytes");
        QTest::newRow("endpoint's rate beats the server's")
            << 8 << QByteArray("320") << 1000 << 1000;
        QTest::newRow("inflated server rate") << 0 << QByteArray("2000") << 400 << 8000;
    }

    void readBatchFollowsTheRate()
    {
        QFETCH(int, endpointKbps);
        QFETCH(QByteArray, serverKbps);
        QFETCH(int, quietMs);
        QFETCH(int, bytes);
        PushServer server("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: " + serverKbps +
                          "\r\n\r\n");
        auto c = config();
        c.bitrateKbps = endpointKbps;
        c.quietMs = quietMs;
        auto source = TimeShiftAudioSource::create(server.url(), c);
        SourceResponse live = open(source, server);
        server.push(block('x', bytes)); // more than a batch: read at once
        QTRY_COMPARE(source->liveEdge(), bytes);
        source->disposeSource();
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
