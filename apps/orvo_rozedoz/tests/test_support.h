#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QTest>

#include "metadata.h"

namespace orvo::test {

// Turns the event loop until the future is done (continuations of the code under test run on
// this thread, so blocking on the future would deadlock). False on time-out.
template<typename T>
bool awaitFuture(const QFuture<T> &future, int timeoutMs = 20000)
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

} // namespace orvo::test
