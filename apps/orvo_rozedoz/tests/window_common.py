"""What the window tests share: a listener's fresh profile, the local station, waiting, and
reading the program's log and history database from outside."""
import json
import os
import sqlite3
import subprocess
import sys
import time

PLAYING = "[player] state playing=true processing=ready"


class Failure(Exception):
    pass


class Profile:
    """A listener's fresh profile under `home`: auto play, English, ALSA's default a null device
    (the window tests listen through the log and the tree, not the speakers)."""

    def __init__(self, home):
        self.home = home
        self.data, self.config = os.path.join(home, "data"), os.path.join(home, "config")
        os.makedirs(os.path.join(self.config, "orvo"))
        with open(os.path.join(self.config, "orvo", "rozedoz.conf"), "w") as conf:
            conf.write("[General]\nautoPlayOnLaunch=true\nlanguageMode=en\n")
        with open(os.path.join(home, ".asoundrc"), "w") as asound:
            asound.write("pcm.!default { type null }\n")
        self.log_path = os.path.join(self.data, "orvo/rozedoz/logs/orvo_rozedoz.log")
        self.db_path = os.path.join(self.data, "orvo/rozedoz/orvo_rozedoz/history.db")
        self.station_file = os.path.join(self.config, "orvo", "station.json")


def start_station(script, profile, max_seconds):
    """The local station on free ports, with 5 s tracks, writing its station file where the
    listener's own would be. It ends when its standard input closes, or after `max_seconds`."""
    return subprocess.Popen(
        [sys.executable, "-B", script, "--ports", "0", "--station-file", profile.station_file,
         "--track-seconds", "5", "--exit-on-stdin-eof", "--max-seconds", str(max_seconds), "--quiet"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def await_station(station):
    ready = station.stdout.readline()
    if not ready.strip() or not json.loads(ready):
        raise Failure("the local station did not start")


class SoundServer:
    """A private PulseAudio server whose one sink plays into nothing at a sound card's pace, so
    that the program plays in real time as on a listener's desktop (ALSA's null device takes
    audio as fast as it comes, and a program playing behind live would catch up with live)."""

    def __init__(self, folder):
        run = os.path.join(folder, "pulse")
        os.makedirs(run, mode=0o700)
        self.socket = os.path.join(run, "native")
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(folder, "pulse-config"))
        # Ends with the test, however the test ends.
        self._process = subprocess.Popen(
            ["setpriv", "--pdeathsig", "TERM", "--", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
             "--load=module-null-sink sink_name=null"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the sound server's socket", lambda: os.path.exists(self.socket), 20)

    def environment(self):
        return {"PULSE_SERVER": "unix:" + self.socket}

    def stop(self):
        self._process.terminate()
        try:
            self._process.wait(10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()


def wait_for(what, probe, timeout):
    """Polls `probe` until it returns something true; fails with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # a socket or file not there yet, a tree changing under us
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.25)


def log_messages(path):
    """The log's entries without their time stamps."""
    try:
        with open(path, encoding="utf-8") as log:
            lines = log.read().splitlines()
    except FileNotFoundError:
        return []
    return [line[line.index("] ") + 2:] if "] " in line else line for line in lines]


def plays(path):
    """artist – title of every recorded play, newest first."""
    if not os.path.exists(path):
        return []
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
    try:
        rows = db.execute("SELECT artist, title FROM history_entries ORDER BY played_at DESC, id DESC")
        return [f"{artist} – {title}" for artist, title in rows]
    finally:
        db.close()
