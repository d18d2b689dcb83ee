#include "base/heap_upkeep.h"

#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvo {

void tuneHeapForLongRuns()
{
#if defined(__GLIBC__)
    // A fixed threshold: glibc otherwise raises it each time a large block is freed, after which
    // cover images and stream buffers of a megabyte or more are carved from the arenas and
    // fragment them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

void startHeapUpkeep(QObject *parent, int intervalMs)
{
#if defined(__GLIBC__)
    auto *timer = new QTimer(parent);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        // It locks each arena in turn for a few milliseconds: not on the UI thread.
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    });
    timer->start(intervalMs);
#else
    Q_UNUSED(parent);
    Q_UNUSED(intervalMs);
#endif
}

} // namespace orvo
