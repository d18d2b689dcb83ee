#!/usr/bin/python3
"""A long run of the whole program under faults.

The program plays the local station (on free loopback ports, named by the station file in its
profile) under Xvfb into a paced PulseAudio null sink for
--minutes, while the station gets faults at random moments from a fixed seed: dropped and stalled
streams, one stream server refusing at a time, HTTP 500 and garbage from the now-playing service,
a hanging cover service, and tracks that change every 20 to 90 s. It reports audio uptime,
failovers, the longest silence (from the log and from a recording of the sink), memory and open
file descriptors, and the history against the tracks aired; with --check it fails when a target
is missed (targets scale with --minutes).

Usage: soak.py --build BUILD_DIR [--minutes 30] [--seed 13] [--check]
Runs under: xvfb-run, with PULSE_SERVER set by a private PulseAudio server (see bench/soak/run).
"""
import argparse
import json
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "local_station"))
sys.path.insert(0, os.path.join(ROOT, "bench", "lib"))
import monitor_levels  # noqa: E402
from station_catalogue import PLAYLIST  # noqa: E402

SITE = None  # the local station's site, from its ready line
STATION_NAME = "radio orvo"


def control(what, **query):
    url = f"{SITE}/control/{what}"
    if query:
        url += "?" + "&".join(f"{k}={v}" for k, v in query.items())
    with urllib.request.urlopen(url, timeout=10) as answer:
        return json.loads(answer.read())


def on_air_report():
    """The now-playing service's answer, as the player reads it; while a fault breaks that
    service, the station's own word for the track."""
    try:
        with urllib.request.urlopen(f"{SITE}/player/getRds", timeout=10) as answer:
            return json.loads(answer.read())
    except (OSError, ValueError):
        # With the members the service would send (a news programme names the station there).
        track = control("state")["track"]
        extra = PLAYLIST[track["index"]].extra if 0 <= track["index"] < len(PLAYLIST) else {}
        return {**extra, "author": track["artist"], "title": track["title"]}


def log_entries(path):
    """(seconds since the epoch, text) of each log entry."""
    entries = []
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            for line in log:
                match = re.match(r"\[(\d{4}-\d\d-\d\dT[\d:.]+)\] (.*)", line.rstrip("\n"))
                if match:
                    stamp = time.mktime(time.strptime(match.group(1)[:19], "%Y-%m-%dT%H:%M:%S"))
                    fraction = float("0" + match.group(1)[19:]) if len(match.group(1)) > 19 else 0
                    entries.append((stamp + fraction, match.group(2)))
    except FileNotFoundError:
        pass
    return entries


# Where each endpoint is served on the local station.
ENDPOINT_PATHS = {"tovani-mp3-128": "/orvo", "tovani-aac-64": "/orvo.aac",
                  "kelt-mp3-320": "/radioorvo", "kelt-mp3-192": "/radioorvo192"}


def current_path(entries):
    """The stream being played: the endpoint of the last connection or failover without a break."""
    for _, text in reversed(entries):
        match = re.match(r"\[player\] (?:connect generation=\d+ |failover at once to )endpoint=([\w-]+)", text)
        if match and match.group(1) in ENDPOINT_PATHS:
            return ENDPOINT_PATHS[match.group(1)]
    return "/orvo"


def rss_kib(pid, field="VmRSS"):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        return None
    return None


def fd_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except FileNotFoundError:
        return None


def playing_intervals(entries, end):
    """Intervals in which the player reported playing, from its state lines."""
    intervals, since = [], None
    for stamp, text in entries:
        if not text.startswith("[player] state "):
            continue
        playing = "playing=true processing=ready" in text
        if playing and since is None:
            since = stamp
        elif not playing and since is not None:
            intervals.append((since, stamp))
            since = None
    if since is not None:
        intervals.append((since, end))
    return intervals


def folded(text):
    return "".join(c for c in text.casefold() if c.isalnum())


def compare_history(aired, recorded, settled_until):
    """Walks the airings (time, title) and the recorded titles side by side, in order: every
    airing before settled_until must have its own row, and every row its own airing. An airing
    after it (not yet reported) may lack its row. Titles match when one holds the other, as a
    station may add a suffix. Gives the titles of airings without a row, and of rows without an
    airing (recorded twice, or never aired)."""
    same = lambda row, title: bool(row) and (row in folded(title) or folded(title) in row)
    missing, extra = [], []
    j = 0
    for at, title in aired:
        # Its row is the next one, or a few further on when rows came in between (recorded twice
        # or never aired); a title further away is a later airing of the same song.
        k, window = j, min(len(recorded), j + 4)
        while k < window and not same(folded(recorded[k]), title):
            k += 1
        if k < window:
            extra.extend(recorded[j:k])
            j = k + 1
        elif at <= settled_until:
            missing.append(title)
    extra.extend(recorded[j:])
    return missing, extra


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--seed", type=int, default=13)
    parser.add_argument("--check", action="store_true", help="fail when a target is missed")
    parser.add_argument("--keep", help="copy the program's log and history here at the end")
    args = parser.parse_args()
    global SITE
    program = os.path.join(os.path.abspath(args.build), "bin", "orvo-rozedoz")
    rng = random.Random(args.seed)
    total = args.minutes * 60

    work = tempfile.TemporaryDirectory(prefix="orvo-soak-")
    home = work.name
    data, config, runtime = (os.path.join(home, d) for d in ("data", "config", "runtime"))
    os.makedirs(os.path.join(config, "orvo"))
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(config, "orvo", "rozedoz.conf"), "w") as conf:
        conf.write("[General]\nautoPlayOnLaunch=true\nlanguageMode=en\n")
    with open(os.path.join(home, ".asoundrc"), "w") as asound:
        asound.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
    log_path = os.path.join(data, "orvo/rozedoz/logs/orvo_rozedoz.log")
    db_path = os.path.join(data, "orvo/rozedoz/orvo_rozedoz/history.db")

    # The station writes its station file where a listener's own would be.
    station = subprocess.Popen(
        [sys.executable, "-B", os.path.join(ROOT, "tools/local_station/local_station.py"), "--ports", "0",
         "--station-file", os.path.join(config, "orvo", "station.json"), "--track-seconds", "100000",
         "--exit-on-stdin-eof",
         "--max-seconds", str(int(total + 300)), "--quiet"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    program_process = recorder = keep_playing = None
    try:
        ready = station.stdout.readline().strip()
        if not ready:
            sys.exit("soak: the local station did not start")
        SITE = json.loads(ready)["site"]
        # An idle null sink's monitor sends nothing at first and then bursts: a silent stream keeps
        # the sink playing, so that its monitor sends on while the program plays nothing, and each
        # 10 ms of the recording is stamped as it arrives.
        with open("/dev/zero", "rb") as zeros:
            keep_playing = subprocess.Popen(["pacat", "--playback", "-d", "null", "--format=s16le",
                                             "--rate=8000", "--channels=1"], stdin=zeros)
        recorder = subprocess.Popen([sys.executable, "-B", os.path.join(ROOT, "bench/lib/monitor_levels.py"),
                                     "record", home, "null"])
        levels_path = os.path.join(home, "null.levels")
        for _ in range(100):
            if os.path.exists(levels_path) and os.path.getsize(levels_path):
                break
            time.sleep(0.1)
        else:
            sys.exit("soak: nothing arrived from the null sink's monitor")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                   QT_QPA_PLATFORM="xcb")
        aired = [(time.time(), on_air_report())]
        started = time.time()
        # SOAK_WRAP runs the program under a profiler, e.g. "heaptrack -o /tmp/soak".
        wrap = os.environ.get("SOAK_WRAP", "").split()
        program_process = subprocess.Popen(wrap + [program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pid = program_process.pid

        # The schedule: track changes, and faults each with its end.
        events = []
        t = rng.uniform(20, 90)
        while t < total - 5:
            events.append((t, "next", None))
            t += rng.uniform(20, 90)
        kinds = ["drop", "stall", "refuse", "http500", "garbage", "coverhang"]
        t = rng.uniform(30, 60)
        while t < total - 30:
            events.append((t, "fault", rng.choice(kinds)))
            t += rng.uniform(40, 100)
        events.sort(key=lambda e: e[0])
        pending_ends = []  # (time, callable)

        samples = {}
        fds_start = None
        next_sample = 0
        log = lambda *a: print(f"[{time.time() - started:7.1f}s]", *a, flush=True)
        while time.time() - started < total:
            now = time.time() - started
            if program_process.poll() is not None:
                sys.exit(f"soak: the program ended with {program_process.returncode}")
            while events and events[0][0] <= now:
                _, what, kind = events.pop(0)
                if what == "next":
                    control("next")
                    aired.append((time.time(), on_air_report()))
                    continue
                path = current_path(log_entries(log_path))
                if kind == "drop":
                    control("fault", path=path, mode="drop", seconds=0)
                    pending_ends.append((now + 1, lambda p=path: control("fault", path=p, mode="none")))
                elif kind == "stall":
                    control("fault", path=path, mode="stall", seconds=0)
                    pending_ends.append((now + 20, lambda p=path: control("fault", path=p, mode="none")))
                elif kind == "refuse":
                    server = rng.choice([1, 2, 3])
                    control("server", server=server, listen=0)
                    pending_ends.append((now + 30, lambda s=server: control("server", server=s, listen=1)))
                elif kind in ("http500", "garbage"):
                    # Short enough that every track still gets reported.
                    control("fault", path="/player/getRds", mode=kind)
                    pending_ends.append((now + 8, lambda: control("fault", path="/player/getRds", mode="none")))
                else:
                    control("fault", path="/covers.php", mode="hang")
                    pending_ends.append((now + 60, lambda: control("fault", path="/covers.php", mode="none")))
                log("fault", kind, "on", path if kind in ("drop", "stall") else "")
            for end in [e for e in pending_ends if e[0] <= now]:
                end[1]()
                pending_ends.remove(end)
            if now >= next_sample:
                samples[int(now)] = rss_kib(pid)
                if fds_start is None and now >= 60:
                    fds_start = fd_count(pid)
                next_sample = now + 5
            time.sleep(0.2)
        fds_end = fd_count(pid)
        peak = rss_kib(pid, "VmHWM")
        ended = time.time()
        program_process.terminate()
        program_process.wait(30)
        program_process = None
        for process in (recorder, keep_playing):
            process.terminate()
            process.wait(10)
        recorder = keep_playing = None

        entries = [e for e in log_entries(log_path) if e[0] >= started - 1]
        intervals = playing_intervals(entries, ended)
        first_play = intervals[0][0] if intervals else ended
        played = sum(b - a for a, b in intervals)
        uptime = played / max(1e-9, ended - first_play)
        gaps = [b[0] - a[1] for a, b in zip(intervals, intervals[1:])]
        longest_log_gap = max(gaps, default=0.0)
        # Quiet runs by when they arrived, as the log's times are; a run still going when the
        # program was stopped counts up to then.
        silences = [(s, min(length, ended - s)) for s, length in monitor_levels.silences(monitor_levels.load(levels_path))
                    if first_play + 1 <= s <= ended - 2]
        longest_heard = max((length for _, length in silences), default=0.0)
        failovers = sum(text.startswith("[player] failover after error") for _, text in entries)
        at_once = sum(text.startswith("[player] failover at once") for _, text in entries)
        mem_at = lambda minute: samples.get(min(samples, key=lambda s: abs(s - minute * 60))) if samples else None
        five = mem_at(min(5, args.minutes / 2))
        last = mem_at(args.minutes)

        # History against the station: every song aired once, in order (station breaks aside).
        # Station breaks (the station's name anywhere in the report) are no songs, and a song that
        # began in the last 25 s may not be recorded yet: one poll period, and while the cover
        # service hangs, one cover request's time limit.
        settled = ended - 25
        all_songs = [(at, track) for at, track in aired
                     if folded(STATION_NAME) not in folded(json.dumps(track, ensure_ascii=False))]
        songs = [track for at, track in all_songs if at <= settled]
        db = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
        rows = db.execute("SELECT artist, title FROM history_entries ORDER BY id").fetchall()
        db.close()
        missing, extra = compare_history([(at, track["title"]) for at, track in all_songs],
                                         [title for _, title in rows], settled)

        report = {
            "minutes": args.minutes, "seed": args.seed,
            "uptime_percent": round(100 * uptime, 2),
            "failovers": failovers, "failovers_without_wait": at_once,
            "longest_gap_in_log_s": round(longest_log_gap, 2),
            "longest_silence_heard_s": round(longest_heard, 2),
            "peak_rss_mib": round((peak or 0) / 1024, 1),
            "rss_at_minute_5_mib": round((five or 0) / 1024, 1),
            "rss_at_end_mib": round((last or 0) / 1024, 1),
            "rss_by_minute_mib": {m: round((mem_at(m) or 0) / 1024, 1) for m in range(1, int(args.minutes) + 1)},
            "fds_at_minute_1": fds_start, "fds_at_end": fds_end,
            "songs_aired": len(songs), "plays_recorded": len(rows),
            "missing": missing, "not_aired_or_twice": extra,
            "aired": [f"{s['author']} - {s['title']}" for s in songs],
            "recorded": [f"{a} - {t}" for a, t in rows],
        }
        print(json.dumps(report, ensure_ascii=False, indent=1))
        if args.check:
            failures = []
            if uptime < 0.97:
                failures.append(f"uptime {100 * uptime:.1f} % under 97 %")
            # 5 MiB from minute 5 over 30 minutes. A shorter run measures from half its time,
            # which still holds the settling after start-up (covers, history rows, caches:
            # 5 MiB between minutes 1.5 and 3, measured), so it allows 8 MiB: the failover
            # leak of old (6 MiB a minute under faults) stands well above that.
            allowed = 5 * 1024 if args.minutes >= 30 else 8 * 1024
            if five and last and last - five > allowed:
                failures.append(f"memory grew {(last - five) / 1024:.1f} MiB after minute "
                                f"{min(5, args.minutes / 2):g}")
            if fds_start is not None and fds_end is not None and fds_end > fds_start + 2:
                failures.append(f"file descriptors grew from {fds_start} to {fds_end}")
            if missing or extra:
                failures.append(f"history: missing {missing}, not aired or twice {extra}")
            if failures:
                print("FAIL: " + "; ".join(failures), file=sys.stderr)
                return 1
        return 0
    finally:
        for process in (program_process, recorder, keep_playing):
            if process is not None:
                process.terminate()
                try:
                    process.wait(20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        station.stdin.close()
        try:
            station.wait(10)
        except subprocess.TimeoutExpired:
            station.kill()
            station.wait()
        if args.keep:
            shutil.copytree(data, args.keep, dirs_exist_ok=True)
        work.cleanup()


if __name__ == "__main__":
    sys.exit(main())
