#include "audio/push_server.h"
#include "audio/time_shift_audio_source.h"
#include "test_support.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::PushServer;
using orvo::testing::takeBytes;

namespace {

// A block whose every byte tells where it sits in the stream, so that any misplaced byte shows.
QByteArray streamBytes(qint64 from, qint64 size)
{
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((from + i) * 7 % 251);
    return bytes;
}


qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}
} // namespace

class TestDiskBuffer : public QObject
{
    Q_OBJECT
    std::optional<testing::LogCapture> _log;
    qint64 _clock = 1'000'000'000'000;
    QTemporaryDir _root;

    // One second of memory; the disk keeps `bound` bytes in pieces of a tenth of it.
    TimeShiftAudioSource::Config config(const QString &folder, qint64 bound, qint64 failAfter = -1)
    {
        TimeShiftAudioSource::Config c;
        c.nowMicros = [this] { return _clock; };
        c.windowMicros = 1'000'000;
        c.diskKeepSeconds = 60;
        c.disk.folder = folder;
        c.disk.maxBytes = bound;
        c.disk.pieceBytes = bound / 10;
        c.disk.flushMs = 10;
        c.disk.writeFailsAfterBytes = failAfter;
        return c;
    }

    // Pushes `count` blocks of `size` bytes, a second apart on the source's clock.
    void pushSeconds(const std::shared_ptr<TimeShiftAudioSource> &source, PushServer &server,
                     SourceResponse &live, int count, qint64 size)
    {
        for (int i = 0; i < count; ++i) {
            _clock += 1'000'000;
            const qint64 at = source->liveEdge();
            server.push(streamBytes(at, size));
            QTRY_COMPARE(source->liveEdge(), at + size);
            QCOMPARE(takeBytes(*live.body, size), streamBytes(at, size));
        }
    }

private slots:
    void init() { _log.emplace(false); }
    void cleanup() { _log.reset(); }

    // Older audio than memory holds is served from disk, byte for byte; the disk stays within
    // its bound by dropping whole pieces, oldest first; folders and files are the user's alone.
    void keepsTheBoundAndServesFromDisk()
    {
        const QString folder = _root.path() + u"/behind-live/1/seg"_s;
        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config(folder, 10000));
        QFuture<SourceResponse> answer = source->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(answer));
        SourceResponse live = answer.result();

        pushSeconds(source, server, live, 6, 1000);
        // Memory keeps about a second; the rest is on disk.
        QTRY_COMPARE(source->diskBuffer()->storedEnd(), 6000);
        QCOMPARE(source->oldestOffset(), 0);
        QVERIFY(source->baseOffset() >= 4000);
        QCOMPARE(QFileInfo(folder).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        const QFileInfoList pieces = QDir(folder).entryInfoList(QDir::Files);
        QVERIFY(!pieces.isEmpty());
        for (const QFileInfo &piece : pieces)
            QCOMPARE(piece.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadUser | QFileDevice::WriteUser);

        // A reader 5500 bytes behind live starts on disk and runs on into memory and live.
        testing::awaitFuture(source->setRewindOffsetBytes(5500));
        QFuture<SourceResponse> behind = source->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(behind));
        QCOMPARE(behind.result().offset, std::optional<qint64>(500));
        QCOMPARE(takeBytes(*behind.result().body, 5500), streamBytes(500, 5500));
        QCOMPARE(source->readStoredRange(1234, 5678), std::optional<QByteArray>(streamBytes(1234, 4444)));

        // Past the bound the oldest pieces go whole: what stays starts on a piece's first byte.
        pushSeconds(source, server, live, 10, 1000);
        QTRY_COMPARE(source->diskBuffer()->storedEnd(), 16000);
        QTRY_VERIFY(folderBytes(folder) <= 10000);
        QVERIFY(folderBytes(folder) >= 9000);
        QCOMPARE(source->oldestOffset() % 1000, 0);
        QCOMPARE(source->oldestOffset(), 16000 - folderBytes(folder));
        QCOMPARE(source->readStoredRange(source->oldestOffset() - 1, 8000), std::nullopt);
        QCOMPARE(source->readStoredRange(source->oldestOffset(), 16000),
                 std::optional<QByteArray>(streamBytes(source->oldestOffset(), 16000 - source->oldestOffset())));

        // Disposal takes the folder with it.
        QVERIFY(QFileInfo::exists(folder));
        testing::awaitFuture(source->disposeSource());
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A failed write is said once; the disk buffer goes, and the stream and its readers go on
    // from memory.
    void writeFailureFallsBackToMemory()
    {
        const QString folder = _root.path() + u"/behind-live/2/seg"_s;
        PushServer server;
        auto source = TimeShiftAudioSource::create(server.url(), config(folder, 100000, 2500));
        QSignalSpy failed(source.get(), &TimeShiftAudioSource::diskBufferFailed);
        QFuture<SourceResponse> answer = source->request(0, std::nullopt);
        QVERIFY(testing::awaitFuture(answer));
        SourceResponse live = answer.result();

        pushSeconds(source, server, live, 5, 1000);
        QTRY_COMPARE(failed.count(), 1);
        QTRY_VERIFY(!source->diskBuffer());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(source->oldestOffset(), source->baseOffset());
        QVERIFY(_log->lines().contains(
            u"[timeshift] disk buffer unavailable, keeping the memory window only: no space left on the disk"_s));

        // Playback goes on: the live reader gets every later byte, and nothing is said again.
        pushSeconds(source, server, live, 3, 1000);
        QCOMPARE(failed.count(), 1);
        testing::awaitFuture(source->disposeSource());
    }

    // A read on the store's thread gets what was stored when it was asked for, even when those
    // pieces are evicted before it runs; what has gone by the time of asking is not read.
    void readOffTheUiThreadOutlastsEviction()
    {
        DiskBufferStore::Config config;
        config.folder = _root.path() + u"/behind-live/3/seg"_s;
        config.maxBytes = 100000;
        config.pieceBytes = 1000;
        config.flushMs = 10;
        DiskBufferStore store(0, config);
        for (qint64 at = 0; at < 10000; at += 500)
            store.append(at, streamBytes(at, 500), _clock + at);
        store.flush();
        QTRY_COMPARE(store.storedEnd(), 10000);

        QFuture<QByteArray> read = store.readLater(1500, 8500);
        store.setMaxBytes(1000); // all pieces but the newest go
        QCOMPARE(store.baseOffset(), 9000);
        QVERIFY(testing::awaitFuture(read));
        QCOMPARE(read.result(), streamBytes(1500, 7000));
        QTRY_COMPARE(QDir(config.folder).entryList(QDir::Files).size(), 1);

        QFuture<QByteArray> gone = store.readLater(8500, 9500);
        QVERIFY(testing::awaitFuture(gone));
        QCOMPARE(gone.result(), QByteArray());
        QFuture<QByteArray> kept = store.readLater(9000, 10000);
        QVERIFY(testing::awaitFuture(kept));
        QCOMPARE(kept.result(), streamBytes(9000, 1000));
    }

    // A start removes what killed runs left: folders named by a process number that no longer
    // runs (or by this process), never a running program's, nor anything else in the root.
    void leftoversOfKilledRunsGo()
    {
        const QString root = _root.path() + u"/leftovers"_s;
        QProcess ended;
        ended.start(u"sh"_s, {u"-c"_s, u"echo $$"_s});
        QVERIFY(ended.waitForFinished());
        const QString endedPid = QString::fromLatin1(ended.readAllStandardOutput()).trimmed();
        const QString own = QString::number(QCoreApplication::applicationPid());
        const QString running = QString::number(::getppid());
        for (const QString &name : {endedPid, own, running, u"notes"_s}) {
            QVERIFY(QDir().mkpath(root + u'/' + name + u"/seg"_s));
            QFile file(root + u'/' + name + u"/seg/000000.bin"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // A link named like a finished run's folder: the link may go, never what it points to.
        QVERIFY(QFile::link(root + u"/notes"_s, root + u"/2000000000"_s));

        DiskBufferStore::removeLeftovers(root);
        QVERIFY(!QFileInfo::exists(root + u'/' + endedPid));
        QVERIFY(!QFileInfo::exists(root + u'/' + own));
        QVERIFY(QFileInfo::exists(root + u'/' + running + u"/seg/000000.bin"_s));
        QVERIFY(QFileInfo::exists(root + u"/notes/seg/000000.bin"_s));
    }
};

QTEST_GUILESS_MAIN(TestDiskBuffer)
#include "tst_disk_buffer.moc"
