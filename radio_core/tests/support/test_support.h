#pragma once

// Small helpers for Qt Test cases of asynchronous, logging code, shared by every test tree.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <optional>

#include "log_categories.h"
#include "metadata.h"

namespace orvo::testing {

// Collects every qDebug/qInfo/qWarning line while it lives (one capture at a time), as the log
// writes it ("[tag] " from the category), with the time it came since the capture began. The lines
// reach the previous handler too, unless `passOn` is false (tests that log much); those still
// echo them, timed, with ORVO_TEST_ECHO_LOG set.
class LogCapture
{
public:
    struct Entry
    {
        qint64 atMs; // since the capture began
        QString text;
    };

    explicit LogCapture(bool passOn = true) : _passOn(passOn)
    {
        _clock.start();
        _previous = qInstallMessageHandler(&LogCapture::_handle);
        _active = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // On the capture's clock, to compare with the entries' times.
    qint64 elapsedMs() const { return _clock.elapsed(); }

    QList<Entry> entries() const
    {
        QMutexLocker lock(&_mutex);
        return _entries;
    }
    QStringList lines() const
    {
        QStringList texts;
        for (const Entry &entry : entries())
            texts.append(entry.text);
        return texts;
    }
    // The lines that start with `prefix`, in order.
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList matching;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                matching.append(line);
        }
        return matching;
    }
    QList<Entry> entriesStartingWith(const QString &prefix) const
    {
        QList<Entry> matching;
        for (const Entry &entry : entries())
            if (entry.text.startsWith(prefix))
                matching.append(entry);
        return matching;
    }
    QList<Entry> entriesWith(const QString &part) const
    {
        QList<Entry> matching;
        for (const Entry &entry : entries())
            if (entry.text.contains(part))
                matching.append(entry);
        return matching;
    }
    void clear()
    {
        QMutexLocker lock(&_mutex);
        _entries.clear();
    }

private:
    static void _handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *capture = _active;
        if (capture) {
            const Entry entry{capture->_clock.elapsed(), logLine(context.category, message)};
            {
                QMutexLocker lock(&capture->_mutex);
                capture->_entries.append(entry);
            }
            static const bool echo = qEnvironmentVariableIsSet("ORVO_TEST_ECHO_LOG");
            if (!capture->_passOn && echo)
                fprintf(stderr, "%lld %s\n", entry.atMs, qPrintable(entry.text));
        }
        if (_previous && (!capture || capture->_passOn))
            _previous(type, context, message);
    }

    static inline LogCapture *_active = nullptr;
    static inline QtMessageHandler _previous = nullptr;
    const bool _passOn;
    QElapsedTimer _clock;
    mutable QMutex _mutex;
    QList<Entry> _entries;
};

// The outcome of a finished future: its value, or the exception it failed with.
template <typename T> struct FutureOutcome
{
    bool finished = false; // false: still running when the wait ended
    std::optional<T> value;
    std::exception_ptr error;
    bool cancelled = false;
};

// Runs an event loop until the future finishes or `timeoutMs` passes, then reports its outcome.
template <typename T> FutureOutcome<T> awaitOutcome(QFuture<T> future, int timeoutMs = 20000)
{
    FutureOutcome<T> outcome;
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    if (!future.isFinished())
        return outcome;
    outcome.finished = true;
    try {
        future.waitForFinished();
        if (future.resultCount() > 0)
            outcome.value = future.result();
        else
            outcome.cancelled = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Turns the event loop until the future is done (continuations of the code under test run on
// this thread, so blocking on the future would deadlock). False on time-out. Deferred deletions
// run too, so a test can see objects that were handed to deleteLater go.
template <typename T> bool awaitFuture(const QFuture<T> &future, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(1);
    }
    return future.isFinished();
}

// Now-playing and cover addresses on a closed loopback port: a model under test never reaches
// out to the network, and its refreshes fail at once.
inline RadioMetadataConfig offlineMetadata()
{
    RadioMetadataConfig config;
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    config.siteOrigin = closed;
    config.coverServiceOrigin = closed;
    config.musicBrainzOrigin = closed;
    config.coverArtArchiveOrigin = closed;
    return config;
}

// Lines of a log file as entries: a line that does not start with "[" continues the entry before.
inline QStringList readLogEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    QString content = QString::fromUtf8(file.readAll());
    if (content.endsWith(u'\n'))
        content.chop(1);
    if (content.isEmpty())
        return {};
    const QStringList lines = content.split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(u'[') || entries.isEmpty())
            entries.append(line);
        else
            entries.last() += u'\n' + line;
    }
    return entries;
}

// Threads of this process with the given name (as /proc shows it): a worker thread that must be
// gone, or there once, is counted by its name.
inline int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace orvo::testing
