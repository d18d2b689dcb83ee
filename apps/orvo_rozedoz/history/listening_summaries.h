#pragma once

// Internal to the history store's sources: running totals of the songs heard, kept by triggers,
// so that the statistics of all time need not read every song heard. Two tables:
// heard_track_totals (per track: plays, time heard, plays whose end is known, plays heard to the
// end) and heard_hours (per UTC hour: plays, and the time heard of the plays that began in each
// of its quarters; every time zone's offset is a whole number of quarter hours).

#include <sqlite3.h>

namespace orvo::history_sql {

constexpr long long msPerQuarterHour = 900'000;

// Makes the totals and their triggers when one of them is missing, filled from the songs heard.
// Once made, the triggers keep them right whichever program writes the songs heard; a program
// that drops them leaves the next open to make them again. Runs in its own transaction.
void keepListeningSummaries(sqlite3 *db);

// Whether the totals and all of their triggers are in the file (a file opened read-only may
// lack them).
bool hasListeningSummaries(sqlite3 *db);

// Deletes every song heard and empties the totals at once, instead of row by row through the
// triggers. Runs inside the caller's transaction.
void deleteHeardTracks(sqlite3 *db);

} // namespace orvo::history_sql
