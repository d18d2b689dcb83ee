#pragma once
#include <QObject>

namespace orvo {

// A player runs for days, and every reconnection frees a stream's buffers (the source's window,
// the engine's parser and decoder) on other threads than the ones that made them. glibc keeps such
// freed pages in its per-thread arenas, so the resident size crept up with each failover while
// the live heap stayed flat (measured: +32 MiB in 5 minutes with 5 failovers). Large blocks now
// go straight to the kernel and back, and free pages are handed back once a minute.
void tuneHeapForLongRuns();

// Hands free heap pages back to the system every `intervalMs`, off the UI thread, for as long
// as `parent` lives.
void startHeapUpkeep(QObject *parent, int intervalMs = 60000);

} // namespace orvo
