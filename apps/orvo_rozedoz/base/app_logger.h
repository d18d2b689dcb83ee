#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QFile;
class QMessageLogContext;

namespace orvo {

// The program's one diagnostic channel: an append-only log file. Entries are stamped on the
// caller's thread and written and flushed one by one, in call order, by a writer thread so
// that the UI thread never waits for the disk.
class AppLogger
{
public:
    // A logger of its own; the program uses `instance`, tests may build private ones.
    AppLogger();
    ~AppLogger();
    AppLogger(const AppLogger &) = delete;
    AppLogger &operator=(const AppLogger &) = delete;

    static AppLogger &instance();

    // Opens "orvo_rozedoz.log" in "logs" under the application-support directory (or under
    // `supportDirectory` when given) and writes "[logger] writing to <path>". Completes with the
    // path, or with none when the file cannot be opened (one console line says why; the program
    // runs without a log). Once opened, later calls return the stored path.
    //
    // A log that has reached `rolloverBytes` is renamed to "orvo_rozedoz.log.1" (replacing an
    // older one) and a new file begins with "[logger] the previous log (N bytes) is now <path>.1":
    // at start, and while running before the next entry is written, so a player left open for
    // weeks keeps at most two such files. Entries are never split between the two.
    //
    // The folders are made 0700 and the files 0600 (see private_files.h).
    QFuture<std::optional<QString>> init(const QString &supportDirectory = {});

    static constexpr qint64 defaultRolloverBytes = 32 * 1024 * 1024;
    void setRolloverBytes(qint64 bytes) { _rolloverBytes = bytes; } // before `init`

    // Queues one entry; returns at once. Entries are dropped while the log is not open.
    void log(const QString &message);

    std::optional<QString> path() const;

    // Blocks until every entry queued so far is on disk. For shutdown and tests.
    void waitUntilWritten();

    // The process-wide debug-output function (Qt's message handler): non-empty messages go to
    // the log of `instance`, a category's tag before them ("[player] ...", see log_categories.h).
    static void debugOutput(QtMsgType type, const QMessageLogContext &context,
                            const QString &message);
    // Until the log is open, and when there is none: messages go to the console through Qt's own
    // handler, a category's tag written as in the log rather than the category's name.
    static void installConsoleOutput();
    // The same entry rule, for callers that hold a message and possibly none.
    static void debugOutputEntry(AppLogger &logger, const std::optional<QString> &message);

    // "[" + ISO 8601 local time + "] " + escaped and capped message; microseconds only when they
    // are not zero.
    static QString formatEntry(std::chrono::system_clock::time_point when, const QString &message);

    // An escaped message longer than this in UTF-8 keeps its first characters up to the limit
    // and ends with " … [cut N bytes]", N being the UTF-8 bytes left out: one runaway message
    // (a whole answer body, a huge title) costs the log a few KiB, not megabytes.
    static constexpr qsizetype maxMessageBytes = 4096;
    static QString capMessage(const QString &message);

    // The message as it goes into the file: one entry stays one line and the file stays text.
    // NUL, tab, line feed and carriage return become \0, \t, \n and \r; the other C0 controls
    // and DEL become \xNN; the C1 controls and the line and paragraph separators (U+2028,
    // U+2029) become \uNNNN (hex digits in lower case). Everything else, a backslash included,
    // stays as it is, so the escapes are for reading and searching, not for decoding.
    static QString escapeMessage(const QString &message);

private:
    void _writerLoop();
    // Writes one entry and flushes it. Writer thread only, once it runs.
    void _write(const QByteArray &entry);
    // Renames the full log to ".1" and opens a new one at `path`; the note entry for the new
    // file, or none when the log stays where it is (the console says why). Writer thread only,
    // once it runs.
    std::optional<QByteArray> _rollOver(const QString &path);

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _drained;
    std::deque<QByteArray> _queue;
    bool _writing = false;
    bool _stopping = false;
    std::unique_ptr<QFile> _sink;
    std::optional<QString> _path;
    std::thread _writer;
    qint64 _rolloverBytes = defaultRolloverBytes;
    qint64 _sinkBytes = 0;  // the open file's size
    qint64 _rolloverAt = 0; // _rolloverBytes, or later after a roll-over that failed
};

} // namespace orvo
