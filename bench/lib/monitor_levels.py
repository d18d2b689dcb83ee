"""Levels heard on PulseAudio sinks, for the bench scripts: each sink's monitor is recorded in 10 ms
windows, and every window is stamped with the wall-clock time it arrived. On a null sink, whose
monitor gets the audio as the sink plays it, arriving is being heard. The time comes from the
arrival and not from the count of samples: an idle sink's monitor delivers nothing, so a recording
does not begin when its recorder starts, nor run on through a stream's absence.

    python3 monitor_levels.py record DIR SINK...   # until SIGTERM: DIR/SINK.levels, "time rms" lines
"""
import array
import math
import signal
import subprocess
import sys
import threading
import time

RATE = 8000
WINDOW = 80  # samples: 10 ms
QUIET_RMS = 100


def record(folder, sinks):
    recorders = []

    def follow(sink):
        parec = subprocess.Popen(["parec", "-d", sink + ".monitor", "--format=s16le", f"--rate={RATE}",
                                  "--channels=1", "--latency-msec=10"], stdout=subprocess.PIPE)
        recorders.append(parec)
        with open(f"{folder}/{sink}.levels", "w") as out:
            while True:
                chunk = parec.stdout.read(WINDOW * 2)
                if len(chunk) < WINDOW * 2:
                    return
                samples = array.array("h", chunk)
                rms = math.sqrt(sum(s * s for s in samples) / WINDOW)
                out.write(f"{time.time():.4f} {rms:.0f}\n")
                out.flush()

    threads = [threading.Thread(target=follow, args=(sink,), daemon=True) for sink in sinks]
    for thread in threads:
        thread.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    for parec in recorders:
        parec.terminate()
    for thread in threads:
        thread.join(5)


def load(path):
    """[(wall-clock time, rms)] of a recording made by `record`."""
    with open(path) as levels:
        return [(float(t), float(rms)) for t, rms in (line.split() for line in levels if line.strip())]


def level_before(rows, at, seconds=0.3):
    """The median level of the windows that arrived in the `seconds` before `at`."""
    levels = sorted(rms for t, rms in rows if at - seconds <= t < at)
    return levels[len(levels) // 2] if levels else 0.0


def heard_at(rows, after, test, hold=3):
    """The arrival time of the first window after `after` from which `hold` windows in a row pass
    `test` (a level's predicate); None if none."""
    run = []
    for t, rms in rows:
        if t <= after:
            continue
        run = run + [t] if test(rms) else []
        if len(run) == hold:
            return run[0]
    return None


def silences(rows):
    """(arrival time of the first quiet window, seconds) of every quiet run of a recording made by
    `record`; the seconds are counted in windows, which arrive without a break while the sink plays."""
    runs, begin, count = [], None, 0
    for t, rms in rows + [(None, QUIET_RMS)]:
        if rms < QUIET_RMS:
            begin = t if begin is None else begin
            count += 1
        elif begin is not None:
            runs.append((begin, count * WINDOW / RATE))
            begin, count = None, 0
    return runs


def last_sound(rows, before):
    """The arrival time of the last window that was not quiet, before `before`; None if none."""
    return max((t for t, rms in rows if t < before and rms >= QUIET_RMS), default=None)


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] != "record":
        sys.exit(__doc__)
    record(sys.argv[2], sys.argv[3:])
