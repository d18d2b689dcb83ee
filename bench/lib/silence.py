"""Silences in a recording of the null sink's monitor (parec --format=s16le --rate=8000 --channels=1),
for the soak: 10 ms windows, quiet below an RMS of 100."""
import array
import math

RATE = 8000
WINDOW = 80  # samples: 10 ms
QUIET_RMS = 100


def quiet_windows(raw_path):
    """One flag per window of the recording: True where it is quiet."""
    with open(raw_path, "rb") as recording:
        samples = array.array("h", recording.read())
    return [math.sqrt(sum(s * s for s in samples[i:i + WINDOW]) / WINDOW) < QUIET_RMS
            for i in range(0, len(samples) - WINDOW, WINDOW)]


def silences(quiet, started_at=0.0):
    """(start, length) in seconds of every quiet run; starts counted from started_at."""
    runs, begin = [], None
    for i, q in enumerate(quiet + [False]):
        if q and begin is None:
            begin = i
        elif not q and begin is not None:
            runs.append((started_at + begin * WINDOW / RATE, (i - begin) * WINDOW / RATE))
            begin = None
    return runs


def first_sound(quiet):
    """Seconds from the recording's start to the first window that is not quiet; None if none."""
    return next((i * WINDOW / RATE for i, q in enumerate(quiet) if not q), None)


def recording_seconds(quiet):
    return len(quiet) * WINDOW / RATE
