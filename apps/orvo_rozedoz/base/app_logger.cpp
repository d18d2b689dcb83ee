/*
 * Stamps, escapes and caps each entry on the caller's thread, then queues its UTF-8 bytes for one
 * writer thread that appends and flushes them to the log file in order. `init` opens the file away
 * from the caller, may roll an oversized file over to ".1", queues the opening notes and starts
 * the writer; until `_path` is set, `log` drops entries. `_mutex` guards the queue, `_path`,
 * `_writing` and `_stopping`, while the sink, its byte count and the roll-over threshold are
 * touched by `init` before the writer starts and by the writer after. `waitUntilWritten` sleeps on
 * `_drained`, which the writer signals whenever the queue runs empty. A separate console handler
 * escapes Qt's messages the same way for the time before the log is open.
 */
#include "base/app_logger.h"

#include "base/private_files.h"
#include "log_categories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace orvo {

AppLogger::AppLogger() = default;

// `_stopping` is set under the lock before notifying so the writer cannot miss the wake-up; it
// still writes every queued entry before leaving, and the join only happens when `init` started a
// writer.
AppLogger::~AppLogger()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_writer.joinable())
        _writer.join();
}

AppLogger &AppLogger::instance()
{
    // A function-local static: built on first use and destroyed at exit, which runs the destructor
    // above and so writes out whatever is still queued.
    static AppLogger logger;
    return logger;
}

QString AppLogger::formatEntry(std::chrono::system_clock::time_point when, const QString &message)
{
    using namespace std::chrono;
    // For times before the epoch the remainder is negative: -1.5 s gives seconds -1 and micros
    // -500000, corrected below to -2 and 500000 so the fraction prints as a positive number.
    const auto sinceEpoch = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000000);
    long micros = static_cast<long>(sinceEpoch % 1000000);
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[48];
    // Example: 123456 µs prints ".123456", while 123000 µs has a zero remainder and prints ".123".
    const int millis = static_cast<int>(micros / 1000);
    const int microsRest = static_cast<int>(micros % 1000);
    if (microsRest != 0) {
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03d",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, millis, microsRest);
    } else {
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, millis);
    }
    // Escaping comes before capping so that the cap measures the text as it will stand in the
    // file, escapes included.
    return u'[' + QLatin1String(stamp) + QStringLiteral("] ") + capMessage(escapeMessage(message));
}

QString AppLogger::capMessage(const QString &message)
{
    // A UTF-16 unit takes at most 3 bytes in UTF-8: most messages are plainly short enough.
    if (message.size() * 3 <= maxMessageBytes)
        return message;
    // `keptUnits` stays -1 until the running UTF-8 total first passes the limit; the loop still
    // counts to the end so the cut count covers every byte left out.
    qsizetype bytes = 0;
    qsizetype keptUnits = -1;
    qsizetype keptBytes = 0;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t c = message.at(i).unicode();
        int length = 3; // a lone surrogate becomes U+FFFD
        if (c < 0x80)
            length = 1;
        else if (c < 0x800)
            length = 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < message.size() &&
                 message.at(i + 1).isLowSurrogate())
            length = 4;
        // Example: with 4095 bytes counted, a 2-byte character makes 4097, so it and all after it
        // are cut. A surrogate pair counts as one 4-byte step, so the cut never falls inside it.
        if (keptUnits < 0 && bytes + length > maxMessageBytes) {
            keptUnits = i;
            keptBytes = bytes;
        }
        bytes += length;
        if (length == 4)
            ++i;
    }
    // The quick size test above is only an upper bound; a message that passed it can still fit
    // once counted exactly.
    if (keptUnits < 0)
        return message;
    return message.left(keptUnits) +
           QStringLiteral(" \u2026 [cut %1 bytes]").arg(bytes - keptBytes);
}

namespace {
// C0 controls, DEL, the C1 range and the Unicode line and paragraph separators: anything that
// could break a line or act on a terminal.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}
} // namespace

QString AppLogger::escapeMessage(const QString &message)
{
    // Most entries hold nothing to escape: hand them back untouched.
    const auto first = std::find_if(message.cbegin(), message.cend(),
                                    [](QChar c) { return needsEscape(c.unicode()); });
    if (first == message.cend())
        return message;
    static constexpr char hex[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(message.size() + 16);
    // The prefix before the first escapable unit is copied in one step; from there the text is
    // rebuilt unit by unit.
    escaped.append(QStringView(message.cbegin(), first));
    for (auto it = first; it != message.cend(); ++it) {
        const char16_t c = it->unicode();
        if (!needsEscape(c)) {
            escaped.append(*it);
            continue;
        }
        switch (c) {
        case 0x00:
            escaped.append(QLatin1String("\\0"));
            break;
        case 0x09:
            escaped.append(QLatin1String("\\t"));
            break;
        case 0x0a:
            escaped.append(QLatin1String("\\n"));
            break;
        case 0x0d:
            escaped.append(QLatin1String("\\r"));
            break;
        default:
            if (c <= 0x7f) {
                escaped.append(QLatin1String("\\x"));
            } else {
                escaped.append(QLatin1String("\\u"));
                escaped.append(QLatin1Char(hex[(c >> 12) & 0xf]));
                escaped.append(QLatin1Char(hex[(c >> 8) & 0xf]));
            }
            escaped.append(QLatin1Char(hex[(c >> 4) & 0xf]));
            escaped.append(QLatin1Char(hex[c & 0xf]));
            break;
        }
    }
    return escaped;
}

namespace {
// The log file, open for appending; made 0600 when new, tightened when not.
std::unique_ptr<QFile> openLogFile(const QString &path, QString *error)
{
    makePrivateFile(path); // when this fails, opening says why
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}
} // namespace

// The fast path answers repeat calls without touching the disk; the worker checks again because
// two calls can both pass this check before either sets `_path`.
QFuture<std::optional<QString>> AppLogger::init(const QString &supportDirectory)
{
    {
        std::lock_guard lock(_mutex);
        if (_path)
            return QtFuture::makeReadyFuture(_path);
    }
    // Directory creation and opening touch the disk: keep them off the calling thread.
    return QtConcurrent::run([this, supportDirectory]() -> std::optional<QString> {
        // The worker holds the mutex through the whole setup, so `log` on other threads blocks
        // until it finishes and `_path` is only set once the file is open.
        std::lock_guard lock(_mutex);
        if (_path)
            return _path;
        const QString base = supportDirectory.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                 : supportDirectory;
        if (base.isEmpty()) {
            std::fprintf(stderr, "[logger] no application-support directory; running without a log\n");
            return std::nullopt;
        }
        const QString directory = QDir(base).filePath(QStringLiteral("logs"));
        const QString filePath = QDir(directory).filePath(QStringLiteral("orvo_rozedoz.log"));
        if (!makePrivateFolder(base) || !makePrivateFolder(directory)) {
            std::fprintf(stderr, "[logger] cannot create %s; running without a log\n",
                         qPrintable(directory));
            return std::nullopt;
        }
        QString error;
        _sink = openLogFile(filePath, &error);
        if (!_sink) {
            std::fprintf(stderr, "[logger] cannot open %s: %s; running without a log\n",
                         qPrintable(filePath), qPrintable(error));
            return std::nullopt;
        }
        tightenPrivate(filePath + QStringLiteral(".1")); // one an older version left
        _sinkBytes = _sink->size();
        _rolloverAt = _rolloverBytes;
        // Kept from growing without end: the full log becomes the one previous log.
        std::optional<QByteArray> rolledOver;
        // Uses the size already on disk, so a restart with a full log rolls it over before
        // anything new is written; an empty file never rolls.
        if (_sinkBytes > 0 && _sinkBytes >= _rolloverAt)
            rolledOver = _rollOver(filePath);
        _path = filePath;
        // The "writing to" note is queued first and the roll-over note second; when the roll
        // succeeded both land in the new file.
        _queue.push_back((formatEntry(std::chrono::system_clock::now(),
                                      QStringLiteral("[logger] writing to ") + filePath) +
                          u'\n')
                             .toUtf8());
        if (rolledOver)
            _queue.push_back(*rolledOver);
        // The new thread starts while this worker still holds the mutex, so it blocks on the lock
        // until the setup here has returned.
        _writer = std::thread([this] { _writerLoop(); });
        _wake.notify_one();
        return _path;
    });
}

// On success the new file becomes the sink and the byte count restarts at zero; on either failure
// the old file stays the sink and only the threshold has moved.
std::optional<QByteArray> AppLogger::_rollOver(const QString &path)
{
    const QString previous = path + QStringLiteral(".1");
    const qint64 size = _sinkBytes;
    // Not again before the log has grown by as much once more, should this fail.
    _rolloverAt = size + _rolloverBytes;
    // rename(2) replaces the older previous log in one step.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(previous).constData()) !=
        0) {
        std::fprintf(stderr, "[logger] cannot move %s aside; appending to it\n", qPrintable(path));
        return std::nullopt;
    }
    QString error;
    std::unique_ptr<QFile> file = openLogFile(path, &error);
    if (!file) {
        // The entries go on where they were, under the name they had.
        std::rename(QFile::encodeName(previous).constData(), QFile::encodeName(path).constData());
        std::fprintf(stderr, "[logger] cannot open %s: %s; appending to the full log\n",
                     qPrintable(path), qPrintable(error));
        return std::nullopt;
    }
    _sink = std::move(file);
    _sinkBytes = 0;
    _rolloverAt = _rolloverBytes;
    return (formatEntry(std::chrono::system_clock::now(),
                        QStringLiteral("[logger] the previous log (%1 bytes) is now %2")
                            .arg(size)
                            .arg(previous)) +
            u'\n')
        .toUtf8();
}

void AppLogger::log(const QString &message)
{
    // Formatting happens before taking the lock so that only the queue push is serialised.
    QByteArray entry = (formatEntry(std::chrono::system_clock::now(), message) + u'\n').toUtf8();
    {
        std::lock_guard lock(_mutex);
        if (!_path)
            return;
        _queue.push_back(std::move(entry));
    }
    _wake.notify_one();
}

std::optional<QString> AppLogger::path() const
{
    std::lock_guard lock(_mutex);
    return _path;
}

void AppLogger::waitUntilWritten()
{
    std::unique_lock lock(_mutex);
    // Also returns when no log is open, so a caller never waits on a writer that was never
    // started.
    _drained.wait(lock, [this] { return (_queue.empty() && !_writing) || !_path; });
}

void AppLogger::_writerLoop()
{
    // Each entry is taken under the lock and written with the lock released, so `log` callers are
    // not held up by the disk; `_writing` stays set meanwhile so that `waitUntilWritten` cannot
    // return between the pop and the write.
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        // Once stopping, the loop keeps going until the queue is empty, so the destructor's join
        // writes out everything already queued.
        if (_queue.empty() && _stopping)
            break;
        QByteArray entry = std::move(_queue.front());
        _queue.pop_front();
        _writing = true;
        lock.unlock();
        // Between two entries, so that none is split between the files.
        if (_sinkBytes > 0 && _sinkBytes >= _rolloverAt) {
            if (const std::optional<QByteArray> note = _rollOver(*_path))
                _write(*note);
        }
        _write(entry);
        lock.lock();
        _writing = false;
        if (_queue.empty())
            _drained.notify_all();
    }
    _drained.notify_all();
}

void AppLogger::_write(const QByteArray &entry)
{
    // Write errors are not handled: there is nowhere left to report them.
    _sink->write(entry);
    _sink->flush();
    _sinkBytes += entry.size();
}

void AppLogger::debugOutputEntry(AppLogger &logger, const std::optional<QString> &message)
{
    // Nothing and an empty text are both skipped, as in `debugOutput`.
    if (message && !message->isEmpty())
        logger.log(*message);
}

void AppLogger::debugOutput(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (!message.isEmpty())
        instance().log(logLine(context.category, message));
}

namespace {
// The handler that `installConsoleOutput` replaced; while it is null, `consoleOutput` prints to
// stderr itself.
std::atomic<QtMessageHandler> g_qtOutput{nullptr};

void consoleOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Escaped as in the file: a title's control characters must not cut a line or drive the
    // terminal.
    const QString line = AppLogger::escapeMessage(logLine(context.category, message));
    const QtMessageHandler qtOutput = g_qtOutput.load();
    if (!qtOutput) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        return;
    }
    // When tagging and escaping changed nothing, Qt gets the message with its own category
    // untouched.
    if (line == message) {
        qtOutput(type, context, message);
        return;
    }
    // The tag is in the text already; Qt would put the category's name before it.
    const QMessageLogContext plain(context.file, context.line, context.function, "default");
    qtOutput(type, plain, line);
}
} // namespace

void AppLogger::installConsoleOutput()
{
    // Resetting first means the handler saved below is not whatever `consoleOutput` replaced, so a
    // second call cannot chain `consoleOutput` to itself.
    qInstallMessageHandler(nullptr); // back to Qt's own, whichever handler came before
    g_qtOutput = qInstallMessageHandler(&consoleOutput);
}

} // namespace orvo
