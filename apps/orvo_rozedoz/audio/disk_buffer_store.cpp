/*
 * Keeps a stream's recent bytes on disk, as numbered piece files in a private folder. append
 * collects bytes in memory along with a coarse index from offsets to receive times. flush, which a
 * timer also runs, cuts those bytes into pieces and hands the writes to a one-thread pool, whose
 * outcome returns to the object's thread through _onWritten. _evict drops the oldest pieces once
 * the total passes maxBytes, and reads cover only the span from the base offset up to the last
 * confirmed write. Writes, removals, background reads and the final folder removal all share that
 * one pool thread, so they run in the order they were asked.
 */
#include "audio/disk_buffer_store.h"

#include "log_categories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {
namespace {
const QString rootName = QStringLiteral("behind-live");
constexpr size_t maxTitles = 4096;
// At most one index entry per second of receive time.
constexpr qint64 indexStepMicros = 1000 * 1000;

// A folder of ours only: made 0700, and refused when what stands there is a link or someone
// else's.
bool makePrivateFolder(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is not an error here; the lstat check below decides whether it may be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat info
    {
    };
    // lstat does not follow links, so a link is rejected even if it points at a folder of this
    // user.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 is not a folder of this user").arg(path);
        return false;
    }
    if ((info.st_mode & 0777) != 0700)
        ::chmod(native.constData(), 0700);
    return true;
}

// Makes the last three levels of `folder` private. For folder a/b/c/d, a is created with mkpath at
// default rights, while b, c and d are made 0700 and checked.
bool makeFolders(const QString &folder, QString *error)
{
    // The cache folder itself is the desktop's; ours begin at the buffer root.
    const QString root = QFileInfo(QFileInfo(folder).absolutePath()).absolutePath();
    if (!QDir().mkpath(QFileInfo(root).absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(QFileInfo(root).absolutePath());
        return false;
    }
    return makePrivateFolder(root, error) &&
           makePrivateFolder(QFileInfo(folder).absolutePath(), error) &&
           makePrivateFolder(folder, error);
}

bool processRuns(qint64 pid)
{
    // Signal 0 only probes for the process; EPERM means it exists but belongs to another user.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
} // namespace

// What the writing thread keeps between batches.
struct DiskBufferStore::Shared
{
    QString folder;
    qint64 written = 0;
    // Bytes after which writes fail as if the disk were full; -1 turns this off.
    qint64 failAfter = -1;
    // The folders are made by the first batch that is written, not in the constructor.
    bool folderMade = false;
};

DiskBufferStore::DiskBufferStore(qint64 startOffset, Config config, QObject *parent)
    : QObject(parent), _config(std::move(config)), _shared(std::make_shared<Shared>()),
      _pool(new QThreadPool(this)), _pendingOffset(startOffset), _storedEnd(startOffset)
{
    // A piece size of at least 1 makes every step of flush's loop take some bytes, so the loop
    // ends.
    _config.pieceBytes = std::max<qint64>(1, _config.pieceBytes);
    _shared->folder = _config.folder;
    _shared->failAfter = _config.writeFailsAfterBytes;
    // A single thread keeps writes, removals and background reads in the order they were started.
    _pool->setMaxThreadCount(1);
    _flushTimer.setInterval(_config.flushMs);
    connect(&_flushTimer, &QTimer::timeout, this, &DiskBufferStore::flush);
    _flushTimer.start();
}

DiskBufferStore::~DiskBufferStore()
{
    _flushTimer.stop();
    // Runs after every queued write, and the destructor waits for it. The captured shared state
    // outlives the object.
    _pool->start([shared = _shared] {
        if (!shared->folder.isEmpty())
            QDir(shared->folder).removeRecursively();
    });
    _pool->waitForDone();
}

void DiskBufferStore::setMaxBytes(qint64 bytes)
{
    _config.maxBytes = bytes;
    _evict();
}

qint64 DiskBufferStore::diskBytes() const
{
    qint64 total = 0;
    for (const Piece &piece : _pieces)
        total += piece.size;
    return total;
}

QString DiskBufferStore::_piecePath(int number) const
{
    return _config.folder + QStringLiteral("/%1.bin").arg(number, 6, 10, QLatin1Char('0'));
}

void DiskBufferStore::append(qint64 offset, const QByteArray &bytes, qint64 receivedAtMicros)
{
    if (_failed || bytes.isEmpty())
        return;
    // Pending bytes always run contiguously from _pendingOffset, so new bytes must start where
    // they end.
    const qint64 end = _pendingOffset + _pending.size();
    if (offset != end) {
        // A gap (should not happen): what follows is kept from its own position on.
        flush();
        _pendingOffset = offset;
    }
    // The first bytes received a second or more after the last entry get a new entry, at their own
    // offset.
    if (_index.empty() || receivedAtMicros - _index.back().receivedAtMicros >= indexStepMicros)
        _index.push_back({offset, receivedAtMicros});
    _pending += bytes;
}

void DiskBufferStore::noteTitleChange(qint64 offset, const QString &title)
{
    if (_failed)
        return;
    _titles.push_back({offset, title});
    // Only the newest maxTitles changes are kept.
    while (_titles.size() > maxTitles)
        _titles.pop_front();
}

void DiskBufferStore::flush()
{
    if (_failed || _pending.isEmpty())
        return;
    struct Write
    {
        QString path;
        QByteArray bytes;
    };
    std::vector<Write> writes;
    qint64 at = _pendingOffset;
    qsizetype used = 0;
    while (used < _pending.size()) {
        // A new piece starts when there is none, when the last one is full, or when the last one
        // does not end where these bytes begin, as after a gap.
        if (_pieces.empty() || _pieces.back().size >= _config.pieceBytes ||
            _pieces.back().offset + _pieces.back().size != at)
            _pieces.push_back({_nextPiece++, at, 0});
        Piece &piece = _pieces.back();
        // For example, with pieceBytes 100, a last piece of 70 bytes at offset 0 and 50 pending
        // bytes at offset 70: 30 bytes fill that piece and a new piece at offset 100 gets 20.
        const qint64 take = std::min<qint64>(_config.pieceBytes - piece.size, _pending.size() - used);
        writes.push_back({_piecePath(piece.number), _pending.mid(used, take)});
        // Piece sizes grow now, before the write is done, so diskBytes and eviction count bytes
        // still in flight; reads wait for _storedEnd instead.
        piece.size += take;
        used += take;
        at += take;
    }
    _pending.clear();
    _pendingOffset = at;
    const qint64 end = at;
    QPointer<DiskBufferStore> self(this);
    // The QPointer lets the result be dropped if the store is gone by the time it arrives.
    _pool->start([shared = _shared, writes = std::move(writes), end, self] {
        QString error;
        if (!shared->folderMade && !makeFolders(shared->folder, &error)) {
            // Reported below.
        } else {
            shared->folderMade = true;
            for (const Write &write : writes) {
                // The simulated full disk stops before a write would go past failAfter bytes in
                // all.
                if (shared->failAfter >= 0 && shared->written + write.bytes.size() > shared->failAfter) {
                    error = QStringLiteral("no space left on the disk");
                    break;
                }
                QFile file(write.path);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                    file.write(write.bytes) != write.bytes.size() || !file.flush()) {
                    error = file.errorString();
                    break;
                }
                shared->written += write.bytes.size();
            }
        }
        // The outcome is posted to the application object's thread as a queued call, so _onWritten
        // runs on that thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, end, error] {
                if (self)
                    self->_onWritten(end, error);
            },
            Qt::QueuedConnection);
    });
    // Evicting after queueing the writes puts any file removal behind them on the pool thread.
    _evict();
}

void DiskBufferStore::_onWritten(qint64 end, const QString &error)
{
    if (_failed)
        return;
    if (!error.isEmpty()) {
        // The first error ends the store for good: appends, title notes, flushes and later results
        // are all ignored, and failed is emitted once.
        _failed = true;
        _flushTimer.stop();
        emit failed(error);
        return;
    }
    // max keeps the end from moving back, since _evict may already have raised it to the base
    // offset.
    _storedEnd = std::max(_storedEnd, end);
}

void DiskBufferStore::_evict()
{
    std::vector<QString> gone;
    qint64 total = 0;
    for (const Piece &piece : _pieces)
        total += piece.size;
    // Whole pieces, oldest first; the newest stays.
    while (_pieces.size() > 1 && total > _config.maxBytes) {
        total -= _pieces.front().size;
        gone.push_back(_piecePath(_pieces.front().number));
        _pieces.pop_front();
    }
    if (gone.empty())
        return;
    const qint64 base = baseOffset();
    _storedEnd = std::max(_storedEnd, base);
    // The last index entry and the last title at or before the new base are kept, so lookups at
    // the base still find one.
    while (_index.size() > 1 && _index[1].offset <= base)
        _index.pop_front();
    while (_titles.size() > 1 && _titles[1].offset <= base)
        _titles.pop_front();
    // The files are removed on the pool thread, after every write and read queued before.
    _pool->start([gone = std::move(gone)] {
        for (const QString &path : gone)
            QFile::remove(path);
    });
}

QByteArray DiskBufferStore::read(qint64 from, qint64 to) const
{
    // Only bytes whose write has been confirmed can be read. Any open, seek or short-read failure
    // gives an empty array rather than part of the range.
    if (from < baseOffset() || to > _storedEnd || from >= to)
        return {};
    QByteArray out;
    out.reserve(to - from);
    for (const Piece &piece : _pieces) {
        const qint64 start = std::max(from, piece.offset);
        const qint64 stop = std::min(to, piece.offset + piece.size);
        if (stop <= start)
            continue;
        QFile file(_piecePath(piece.number));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(start - piece.offset))
            return {};
        const QByteArray got = file.read(stop - start);
        if (got.size() != stop - start)
            return {};
        out += got;
    }
    return out.size() == to - from ? out : QByteArray();
}

QFuture<QByteArray> DiskBufferStore::readLater(qint64 from, qint64 to) const
{
    if (from < baseOffset() || to > _storedEnd || from >= to)
        return QtFuture::makeReadyFuture(QByteArray());
    struct Part
    {
        QString path;
        qint64 at;
        qint64 size;
    };
    // The parts are fixed now, so a later eviction cannot change which files this read opens.
    std::vector<Part> parts;
    for (const Piece &piece : _pieces) {
        const qint64 start = std::max(from, piece.offset);
        const qint64 stop = std::min(to, piece.offset + piece.size);
        if (stop > start)
            parts.push_back({_piecePath(piece.number), start - piece.offset, stop - start});
    }
    // One thread writes, removes and reads, in the order asked: a piece evicted after this call
    // goes only once this read is done.
    return QtConcurrent::run(_pool, [parts = std::move(parts), size = to - from] {
        QByteArray out;
        out.reserve(size);
        for (const Part &part : parts) {
            QFile file(part.path);
            if (!file.open(QIODevice::ReadOnly) || !file.seek(part.at))
                return QByteArray();
            const QByteArray got = file.read(part.size);
            if (got.size() != part.size)
                return QByteArray();
            out += got;
        }
        return out.size() == size ? out : QByteArray();
    });
}

std::optional<qint64> DiskBufferStore::receivedAtMicros(qint64 offset) const
{
    // Offsets up to the end of the pending bytes are answered, including bytes not yet written.
    if (_index.empty() || offset < baseOffset() || offset >= _pendingOffset + _pending.size())
        return std::nullopt;
    // Finds the last entry at or before `offset`. With entries at 0 and 5000, offset 4999 gives
    // the first entry's time and 5000 the second's.
    auto after = std::upper_bound(_index.begin(), _index.end(), offset,
                                  [](qint64 at, const IndexEntry &e) { return at < e.offset; });
    // An offset between the base and the first entry takes the first entry's time.
    if (after == _index.begin())
        return _index.front().receivedAtMicros;
    return std::prev(after)->receivedAtMicros;
}

std::optional<qint64> DiskBufferStore::offsetAt(qint64 micros) const
{
    if (_index.empty() || micros < _index.front().receivedAtMicros)
        return std::nullopt;
    // Takes the first entry received at or after `micros`; none when `micros` falls after the last
    // entry.
    auto at = std::lower_bound(
        _index.begin(), _index.end(), micros,
        [](const IndexEntry &e, qint64 value) { return e.receivedAtMicros < value; });
    if (at == _index.end())
        return std::nullopt;
    // The first kept entry may lie before the base, so the answer is raised to the base. For an
    // entry at 900 with the base at 1000, the answer is 1000.
    return std::max(at->offset, baseOffset());
}

QString DiskBufferStore::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/' + rootName;
}

QString DiskBufferStore::runFolder()
{
    // One folder per process, named by its process id.
    return defaultRoot() + u'/' + QString::number(QCoreApplication::applicationPid());
}

void DiskBufferStore::removeLeftovers(const QString &root)
{
    const QDir dir(root.isEmpty() ? defaultRoot() : root);
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        bool number = false;
        const qint64 pid = entry.fileName().toLongLong(&number);
        // Only numeric names count, and links and other users' folders are skipped.
        if (!number || entry.isSymLink() || entry.ownerId() != ::getuid())
            continue;
        // The folder of this process is removed too, as is any folder whose process no longer
        // runs; folders of other running processes stay.
        if (pid != ownPid && processRuns(pid))
            continue;
        qCInfo(lcTimeShift).noquote()
            << QStringLiteral("removing the disk buffer an earlier run left: ") + entry.filePath();
        QDir(entry.filePath()).removeRecursively();
    }
}

} // namespace orvo
