"""Tests of the local station as a black box: its ready line, streams, metadata,
covers, faults and stopping.

Every station here runs with --exit-on-stdin-eof and --max-seconds, so it ends
with the test run whatever happens. Time checks are one-sided (a stream must
not run ahead of real time; a delayed answer must not come early) with
generous deadlines otherwise.
"""

import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import quote, urlencode, urlsplit
from urllib.request import urlopen

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import local_station  # noqa: E402
from station_catalogue import PLAYLIST  # noqa: E402
from station_media import parse_adts_header, parse_mp3_header  # noqa: E402

SCRIPT = os.path.join(HERE, "local_station.py")
MARKER = "radio orvo"
BURST = 12.0  # seconds; longer than the loop, so the burst alone crosses its seams
LOOP = 5
# path -> (content type, frame format)
STREAMS = {
    "/orvo": ("audio/mpeg", "mp3"),
    "/orvo.aac": ("audio/aac", "aac"),
    "/radioorvo": ("audio/mpeg", "mp3"),
    "/radioorvo192": ("audio/mpeg", "mp3"),
}
# How far a stream may be ahead of the clock: the frame on air when the
# listener came and the one on air now, plus rounding.
AHEAD = 0.2

_cache_dir = None


def setUpModule():
    global _cache_dir
    _cache_dir = tempfile.mkdtemp(prefix="orvo-station-test-")


def tearDownModule():
    shutil.rmtree(_cache_dir, ignore_errors=True)


def start_station(add_cleanup, *args, max_seconds=600):
    """Starts a station on free ports; returns (process, ready line as dict).
    add_cleanup receives the function that stops it."""
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(
        [sys.executable, SCRIPT, "--ports", "0", "--cache-dir", _cache_dir, "--loop-seconds", str(LOOP),
         "--exit-on-stdin-eof", "--max-seconds", str(max_seconds), *args],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)

    def stop():
        proc.stdin.close()
        if proc.poll() is None:
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        proc.stdout.close()
        log.close()

    add_cleanup(stop)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(proc.stdout.readline()), daemon=True).start()
    try:
        line = lines.get(timeout=180)
    except queue.Empty:
        line = b""
    if not line:
        log.seek(0)
        raise AssertionError("station gave no ready line:\n" + log.read().decode(errors="replace"))
    return proc, json.loads(line)


class Http:
    """A bare HTTP/1.1 exchange over a socket, so that tests see exactly what
    the station sends and when: no head, a head without body, a cut body."""

    def __init__(self, url, headers=()):
        parts = urlsplit(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=30)
        target = parts.path + (f"?{parts.query}" if parts.query else "")
        lines = [f"GET {target} HTTP/1.1", f"Host: {parts.netloc}", "Connection: close",
                 *(f"{k}: {v}" for k, v in headers)]
        self.sent_at = time.monotonic()
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.pending = b""
        self.eof = False
        self.status = None
        self.headers = {}

    def close(self):
        self.sock.close()

    def _recv(self, timeout):
        """Bytes, or b'' at the end of the connection, or None when nothing came in time."""
        self.sock.settimeout(max(0.01, timeout))
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return None
        except ConnectionResetError:
            data = b""
        self.eof = self.eof or not data
        return data

    def head(self, timeout=30):
        """Reads the response head; False when the connection ended or stayed silent first."""
        deadline = time.monotonic() + timeout
        while b"\r\n\r\n" not in self.pending:
            data = self._recv(deadline - time.monotonic())
            if not data:
                return False
            self.pending += data
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1])
        fields = (line.partition(":") for line in lines[1:])
        self.headers = {name.strip().lower(): value.strip() for name, _, value in fields}
        return True

    def read(self, count, timeout=30):
        """Up to count body bytes; fewer when the connection ends or the time is up."""
        deadline = time.monotonic() + timeout
        while len(self.pending) < count and time.monotonic() < deadline:
            data = self._recv(deadline - time.monotonic())
            if not data:
                if data == b"":
                    break
                continue
            self.pending += data
        out, self.pending = self.pending[:count], self.pending[count:]
        return out

    def read_until_quiet(self, quiet, timeout):
        """Reads until nothing arrives for quiet seconds; returns (bytes, still open)."""
        deadline = time.monotonic() + timeout
        data, self.pending = self.pending, b""
        while time.monotonic() < deadline:
            chunk = self._recv(quiet)
            if chunk is None:
                return data, True
            if not chunk:
                return data, False
            data += chunk
        raise AssertionError(f"the stream never went quiet within {timeout} s")

    def silent_for(self, seconds):
        """True when nothing at all (no bytes, no close) arrives for seconds."""
        return not self.pending and self._recv(seconds) is None


def audio_seconds(data, kind):
    """Playing time of the whole frames that follow each other from the first
    byte on, and the bytes they take. A gap or a stray byte ends the count."""
    parse = parse_mp3_header if kind == "mp3" else parse_adts_header
    pos, seconds = 0, 0.0
    while (head := parse(data, pos)) and pos + head[0] <= len(data):
        seconds += head[1] / head[2]
        pos += head[0]
    return seconds, pos


def read_audio(conn, kind, seconds, timeout, data=b""):
    """Adds to data until it holds seconds of whole frames or the time is up."""
    deadline = time.monotonic() + timeout
    while audio_seconds(data, kind)[0] < seconds and time.monotonic() < deadline and not conn.eof:
        data += conn.read(65536, timeout=min(0.2, max(0.0, deadline - time.monotonic())))
    return data


def get_json(url):
    with urlopen(url, timeout=30) as reply:
        return json.loads(reply.read().decode("utf-8"))


class StationTestCase(unittest.TestCase):
    """One station shared by the tests of a class; faults are cleared before each test."""

    extra_args = ()

    @classmethod
    def setUpClass(cls):
        cls._stops = []
        cls.proc, cls.ready = start_station(cls._stops.append, "--burst-seconds", str(BURST),
                                            "--track-seconds", "600", *cls.extra_args)
        cls.site = cls.ready["site"]
        cls.endpoints = cls.ready["endpoints"]

    @classmethod
    def tearDownClass(cls):
        for stop in cls._stops:
            stop()

    def setUp(self):
        self.control("reset")

    def control(self, name, **params):
        return get_json(f"{self.ready['control']}/{name}?{urlencode(params)}")

    def open(self, path, headers=()):
        url = self.endpoints[path] if path in self.endpoints else self.site + path
        conn = Http(url, headers)
        self.addCleanup(conn.close)
        return conn


class StreamTest(StationTestCase):

    def test_ready_line_names_loopback_servers_for_every_endpoint(self):
        urls = [self.ready["site"], self.ready["control"], *self.ready["streams"], *self.endpoints.values()]
        self.assertTrue(all(u.startswith("http://127.0.0.1:") for u in urls), urls)
        self.assertEqual(len(set(self.ready["streams"])), 3)
        self.assertEqual(set(self.endpoints), set(STREAMS))
        # Endpoints sit on their servers as on the real station: 320 and 192 share one.
        server_of = {p: u.rsplit("/", 1)[0] for p, u in self.endpoints.items()}
        self.assertEqual(server_of["/radioorvo"], server_of["/radioorvo192"])
        self.assertEqual(len(set(server_of.values())), 3)
        self.assertEqual(self.proc.pid, self.ready["pid"])

    def test_streams_decode_cleanly_across_loop_seams(self):
        # ffmpeg asks for ICY metadata by default, so this also proves the blocks
        # sit exactly where icy-metaint says; the last row reads the plain stream.
        runs = [(path, []) for path in STREAMS] + [("/orvo", ["-icy", "0"])]
        procs = [(path, opts, subprocess.Popen(
            ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-rw_timeout", "30000000", *opts,
             "-i", self.endpoints[path], "-t", str(BURST + 2), "-f", "null", "-"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)) for path, opts in runs]
        for path, opts, proc in procs:
            _, errors = proc.communicate(timeout=180)
            with self.subTest(path=path, options=opts):
                self.assertEqual(proc.returncode, 0, errors)
                self.assertEqual(errors.strip(), "")

    def test_stream_sends_a_burst_then_keeps_real_time(self):
        for path, (content_type, kind) in STREAMS.items():
            with self.subTest(path=path):
                conn = self.open(path)
                self.assertTrue(conn.head())
                self.assertEqual(conn.status, 200)
                self.assertEqual(conn.headers["content-type"], content_type)
                self.assertNotIn("icy-metaint", conn.headers)
                # Without a burst this would take BURST seconds.
                data = read_audio(conn, kind, BURST - 0.1, timeout=BURST * 2 / 3)
                self.assertGreaterEqual(audio_seconds(data, kind)[0], BURST - 0.1)
                # More keeps coming after the burst ...
                data = read_audio(conn, kind, BURST + 1, timeout=30, data=data)
                self.assertGreaterEqual(audio_seconds(data, kind)[0], BURST + 1)
                time.sleep(2.0)
                data += conn.read(10 ** 7, timeout=0.2)
                # ... in whole frames, back to back, and never ahead of the clock.
                seconds, used = audio_seconds(data, kind)
                self.assertGreater(used, len(data) - 2000)
                self.assertLessEqual(seconds, BURST + time.monotonic() - conn.sent_at + AHEAD)

    def test_wrong_server_for_a_path_answers_404(self):
        conn = Http(self.ready["streams"][2] + "/orvo")
        self.addCleanup(conn.close)
        self.assertTrue(conn.head())
        self.assertEqual(conn.status, 404)

    def _icy_blocks(self, conn, count):
        """Reads count audio+metadata periods; returns the metadata texts."""
        texts = []
        for _ in range(count):
            self.assertEqual(len(conn.read(16000)), 16000)
            size = conn.read(1)[0] * 16
            texts.append(conn.read(size).rstrip(b"\x00").decode("utf-8"))
        return texts

    def test_icy_metadata_blocks_at_the_interval(self):
        self.control("next", index=0)
        now = get_json(self.site + "/player/getRds")
        conn = self.open("/orvo", [("Icy-MetaData", "1")])
        self.assertTrue(conn.head())
        self.assertEqual(conn.headers.get("icy-metaint"), "16000")
        first, *rest = self._icy_blocks(conn, 4)
        self.assertEqual(first, f"StreamTitle='{now['author']} - {now['title']}';")
        self.assertEqual(rest, ["", "", ""], "an unchanged title is sent as an empty block")
        self.control("next")
        now = get_json(self.site + "/player/getRds")
        wanted = f"StreamTitle='{now['author']} - {now['title']}';"
        # The burst held 12 blocks, written with the old title; live blocks follow each second.
        for _ in range(20):
            text = self._icy_blocks(conn, 1)[0]
            if text:
                break
        self.assertEqual(text, wanted)

    def test_icy_can_be_switched_off(self):
        self.control("icy", path="/orvo", on="0")
        conn = self.open("/orvo", [("Icy-MetaData", "1")])
        self.assertTrue(conn.head())
        self.assertNotIn("icy-metaint", conn.headers)
        self.assertEqual(self.control("icy", path="/orvo", on="1")["icy"]["/orvo"], True)

    def test_faults_before_the_answer(self):
        cases = [
            ("refuse", {}, "closed"),
            ("hang", {}, "silent"),
            ("unavailable", {}, 503),
            ("http500", {}, 500),
            ("slow", {"seconds": "1"}, 200),
        ]
        for path in ("/orvo", "/player/getRds"):
            for mode, extra, expected in cases:
                with self.subTest(path=path, mode=mode):
                    self.control("fault", path=path, mode=mode, **extra)
                    conn = self.open(path)
                    if expected == "closed":
                        self.assertFalse(conn.head())
                        self.assertTrue(conn.eof)
                    elif expected == "silent":
                        self.assertTrue(conn.silent_for(1.0))
                    else:
                        self.assertTrue(conn.head())
                        self.assertEqual(conn.status, expected)
                        if expected == 503:
                            self.assertEqual(conn.headers["content-length"], "0")
                        if mode == "slow":
                            self.assertGreaterEqual(time.monotonic() - conn.sent_at, 1.0)
                            self.assertGreater(len(conn.read(1000)), 0)
        # A fault on one path leaves the others alone.
        self.control("fault", path="/radioorvo", mode="refuse")
        conn = self.open("/radioorvo192")
        self.assertTrue(conn.head())
        self.assertEqual(conn.status, 200)

    def test_stream_faults_while_streaming(self):
        with self.subTest(mode="drop"):
            self.control("fault", path="/orvo", mode="drop", seconds="1")
            conn = self.open("/orvo")
            self.assertTrue(conn.head())
            data = conn.read(10 ** 7, timeout=60)
            self.assertTrue(conn.eof)
            self.assertGreaterEqual(audio_seconds(data, "mp3")[0], BURST - 0.1)
            self.assertLessEqual(audio_seconds(data, "mp3")[0], BURST + 1 + AHEAD)
        with self.subTest(mode="stall"):
            self.control("fault", path="/orvo", mode="stall", seconds="1")
            conn = self.open("/orvo")
            self.assertTrue(conn.head())
            data, still_open = conn.read_until_quiet(2.0, timeout=60)
            self.assertTrue(still_open)
            self.assertGreaterEqual(audio_seconds(data, "mp3")[0], BURST - 0.1)
            self.assertLessEqual(audio_seconds(data, "mp3")[0], BURST + 1 + AHEAD)
        with self.subTest(mode="drip"):
            self.control("fault", path="/orvo", mode="drip", seconds="0")
            conn = self.open("/orvo")
            self.assertTrue(conn.head())
            started = time.monotonic()
            data = read_audio(conn, "mp3", BURST, timeout=4)
            took = time.monotonic() - started
            # Whole frames in order, a third of the rate: never the burst, never silent long.
            self.assertFalse(conn.eof)
            self.assertGreater(audio_seconds(data, "mp3")[0], 0)
            self.assertLessEqual(audio_seconds(data, "mp3")[0], took / 3 + 0.5)
            self.assertFalse(conn.silent_for(1.0))
        with self.subTest(mode="garbage"):
            self.control("fault", path="/orvo", mode="garbage")
            conn = self.open("/orvo")
            self.assertTrue(conn.head())
            self.assertEqual((conn.status, conn.headers["content-type"]), (200, "audio/mpeg"))
            # The burst is there (BURST seconds at 128 kbit/s), but holds no frames.
            data = conn.read(int(BURST * 16000) - 1000)
            self.assertEqual(len(data), int(BURST * 16000) - 1000)
            self.assertLess(audio_seconds(data, "mp3")[1], 2000)

    def test_faults_reach_streams_already_running(self):
        conn = self.open("/orvo.aac")
        self.assertTrue(conn.head())
        self.assertGreater(len(conn.read(1000)), 0)
        self.control("fault", path="/orvo.aac", mode="drop", seconds="0")
        conn.read(10 ** 8, timeout=60)
        self.assertTrue(conn.eof)

    def test_server_stops_and_resumes_listening(self):
        url = self.ready["streams"][1]
        port = urlsplit(url).port
        self.assertFalse(self.control("server", server="2", listen="0")["servers"][1]["listening"])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=30).close()
        self.control("server", server="2", listen="1")
        conn = self.open("/orvo.aac")
        self.assertTrue(conn.head())
        self.assertEqual(conn.status, 200)


class SiteTest(StationTestCase):

    def test_now_playing_walks_the_playlist(self):
        self.control("next", index=0)
        seen = []
        for _ in range(len(PLAYLIST) + 1):
            with urlopen(self.site + "/player/getRds", timeout=30) as reply:
                self.assertEqual(reply.headers["Content-Type"], "application/json")
                body = json.loads(reply.read().decode("utf-8"))
            for key in ("title", "author", "date_time"):
                self.assertIsInstance(body[key], str)
            seen.append(body)
            self.control("next")
        self.assertEqual(seen[0], {**seen[-1], "date_time": seen[0]["date_time"]}, "the playlist wraps round")
        station_only = [b for b in seen if MARKER in json.dumps(b, ensure_ascii=False).casefold()]
        tracks = [b for b in seen[:-1] if b not in station_only]
        self.assertTrue(station_only and tracks)
        self.assertTrue(any(not (b["title"] + b["author"]).isascii() for b in tracks))
        # One station-only entry hides the marker in a nested member, not in title or author.
        self.assertTrue(any(MARKER not in (b["title"] + b["author"]).casefold() for b in station_only))

    def test_bad_control_requests_are_refused(self):
        for name, params in [("fault", {"path": "/orvo", "mode": "explode"}),
                             ("fault", {"path": "/orvo", "mode": "drop", "seconds": "-1"}),
                             ("fault", {"path": "orvo", "mode": "refuse"}),
                             ("icy", {"path": "/nowhere", "on": "1"}),
                             ("server", {"server": "4", "listen": "0"})]:
            with self.subTest(name=name, params=params):
                with self.assertRaises(Exception) as caught:
                    self.control(name, **params)
                self.assertEqual(getattr(caught.exception, "code", None), 400)
        self.assertEqual(self.control("state")["faults"], {})

    def test_site_body_faults(self):
        for mode, check in [("garbage", "not json"), ("drop", "cut"), ("stall", "cut")]:
            with self.subTest(mode=mode):
                self.control("fault", path="/player/getRds", mode=mode)
                conn = self.open("/player/getRds")
                self.assertTrue(conn.head())
                length = int(conn.headers["content-length"])
                if mode == "garbage":
                    body = conn.read(length)
                    self.assertEqual(len(body), length)
                    with self.assertRaises(ValueError):
                        json.loads(body.decode("utf-8", errors="replace"))
                else:
                    body, still_open = conn.read_until_quiet(1.5, timeout=60)
                    self.assertLess(len(body), length)
                    self.assertEqual(still_open, mode == "stall")

    def test_covers_from_release_search_archive_and_cover_service(self):
        in_search = next(e for e in PLAYLIST if e.release)
        query = f'artist:"{in_search.artist}" AND release:"{in_search.release}"'
        params = urlencode({"query": query, "fmt": "json", "limit": "5"})
        answer = get_json(f"{self.site}/ws/2/release?{params}")
        release_id = answer["releases"][0]["id"]
        self.assertTrue(release_id)
        with urlopen(f"{self.site}/release/{release_id}/front-500", timeout=30) as reply:
            self.assertNotEqual(urlsplit(reply.url).path, f"/release/{release_id}/front-500",
                                "the archive answers with a redirect, as the real one does")
            self.assertEqual(reply.headers["Content-Type"], "image/png")
            self.assertEqual(reply.read(8), b"\x89PNG\r\n\x1a\n")

        in_service = next(e for e in PLAYLIST if e.cover_service)
        groups = get_json(f"{self.site}/covers.php?{urlencode({'artist': in_service.artist})}")
        for entry in groups[0]:
            with urlopen(self.site + "/" + quote(entry[0] + entry[1]), timeout=30) as reply:
                png = reply.read()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")),
                             (entry[3], entry[3] * entry[5] // entry[4]), entry)

        nowhere = {"artist": "Nobody Known", "title": "Nothing"}
        self.assertEqual(get_json(f"{self.site}/covers.php?{urlencode(nowhere)}"), [])
        query = 'artist:"Nobody Known" AND release:"Nothing"'
        self.assertEqual(get_json(f"{self.site}/ws/2/release?{urlencode({'query': query})}")["releases"], [])
        with self.assertRaises(Exception) as caught:
            urlopen(f"{self.site}/release/00000000-0000-0000-0000-000000000000/front-500", timeout=30)
        self.assertEqual(getattr(caught.exception, "code", None), 404)


class LifecycleTest(unittest.TestCase):

    def test_stops_by_itself(self):
        with self.subTest("max seconds"):
            proc, _ = start_station(self.addCleanup, max_seconds=1)
            self.assertEqual(proc.wait(60), 0)
        with self.subTest("end of standard input"):
            proc, ready = start_station(self.addCleanup)
            get_json(ready["control"] + "/state")
            proc.stdin.close()
            self.assertEqual(proc.wait(60), 0)

    def test_command_line_faults_refusals_and_track_length(self):
        _, ready = start_station(self.addCleanup, "--refuse-port", "2", "--fault", "/orvo=http500",
                                 "--no-icy", "/radioorvo", "--track-seconds", "0.5")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", urlsplit(ready["streams"][1]).port), timeout=30).close()
        conn = Http(ready["endpoints"]["/orvo"])
        self.addCleanup(conn.close)
        self.assertTrue(conn.head())
        self.assertEqual(conn.status, 500)
        conn = Http(ready["endpoints"]["/radioorvo"], [("Icy-MetaData", "1")])
        self.addCleanup(conn.close)
        self.assertTrue(conn.head())
        self.assertNotIn("icy-metaint", conn.headers)
        first = get_json(ready["site"] + "/player/getRds")
        deadline = time.monotonic() + 60
        while get_json(ready["site"] + "/player/getRds")["title"] == first["title"]:
            self.assertLess(time.monotonic(), deadline, "the playlist never moved on")
            time.sleep(0.1)


    def test_station_file_names_the_servers_it_listens_on(self):
        folder = tempfile.mkdtemp(prefix="orvo-station-file-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = os.path.join(folder, "station.json")
        _, ready = start_station(self.addCleanup, "--station-file", path)
        with open(path, encoding="utf-8") as f:
            written = json.load(f)
        site = ready["site"]
        self.assertEqual(written, {"siteOrigin": site, "coverServiceOrigin": site, "musicBrainzOrigin": site,
                                   "coverArtArchiveOrigin": site, "streamOrigins": ready["streams"]})
        self.assertEqual(os.listdir(folder), ["station.json"])
        # The checked-in file is the one for the fixed ports.
        with open(os.path.join(HERE, "station.json"), encoding="utf-8") as f:
            checked_in = json.load(f)
        fixed = [f"http://127.0.0.1:{port}" for port in local_station.DEFAULT_STREAM_PORTS]
        self.assertEqual(checked_in, local_station.station_file(
            f"http://127.0.0.1:{local_station.DEFAULT_SITE_PORT}", fixed))


if __name__ == "__main__":
    unittest.main()
