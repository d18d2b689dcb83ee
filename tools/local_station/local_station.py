#!/usr/bin/env python3
"""Radio ORVO on loopback: streams, now playing, covers and faults on demand.

Serves, on 127.0.0.1 only, everything the player talks to, so that the player
and its tests run without a network. See README.md beside this file.
"""

import argparse
import json
import math
import os
import select
import signal
import socket
import sys
import threading
import time
from dataclasses import dataclass
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

import station_media as media
from station_catalogue import STATION_NAME, Playlist

HOST = "127.0.0.1"
DEFAULT_SITE_PORT = 18080
DEFAULT_STREAM_PORTS = (19221, 19229, 18001)
ICY_METAINT = 16000
# Long enough to pace frames smoothly, short enough to notice faults and stops.
TICK_SECONDS = 0.05
# The most a dripping stream holds back; older audio is dropped.
DRIP_BACKLOG_BYTES = 1 << 20
# A client that does not read for this long is dropped, as real servers do.
SEND_TIMEOUT_SECONDS = 30
MAX_CONTROL_BODY = 64 * 1024

MP3_128 = media.StreamFormat("mp3", 128, "audio/mpeg")
AAC_64 = media.StreamFormat("aac", 64, "audio/aac")
MP3_320 = media.StreamFormat("mp3", 320, "audio/mpeg")
MP3_192 = media.StreamFormat("mp3", 192, "audio/mpeg")

# Path -> (stream server number from 1, format), as on the real station.
ENDPOINTS = {
    "/orvo": (1, MP3_128),
    "/orvo.aac": (2, AAC_64),
    "/radioorvo": (3, MP3_320),
    "/radioorvo192": (3, MP3_192),
}

# Mode -> default seconds (None: the mode takes none).
FAULT_MODES = {
    "none": None,
    "refuse": None,       # read the request, close without an answer
    "unavailable": None,  # 503 with an empty body
    "http500": None,      # 500 with a short text body
    "hang": None,         # read the request, never answer, keep the socket open
    "slow": 6.0,          # answer normally after N seconds
    "drop": 5.0,          # streams: close after N seconds; other paths: close mid-body
    "stall": 0.0,         # streams: stop sending after N seconds; other paths: stop mid-body
    "drip": 0.0,          # streams: a third of the bit rate after N seconds; other paths: as none
    "garbage": None,      # streams: random bytes at the bit rate; JSON: broken JSON; images: noise
}


@dataclass(frozen=True)
class Fault:
    mode: str = "none"
    seconds: float = 0.0

    @staticmethod
    def make(mode, seconds=None):
        if mode not in FAULT_MODES:
            raise ValueError(f"unknown fault mode {mode!r}; one of {', '.join(FAULT_MODES)}")
        if seconds is None:
            seconds = FAULT_MODES[mode] or 0.0
        seconds = float(seconds)
        if not math.isfinite(seconds) or seconds < 0:
            raise ValueError("seconds must be a number >= 0")
        return Fault(mode, seconds)

    def describe(self):
        return {"mode": self.mode, "seconds": self.seconds}


NO_FAULT = Fault()


def log(message):
    sys.stderr.write(f"[local-station] {time.strftime('%H:%M:%S')} {message}\n")
    sys.stderr.flush()


class Station:
    """State shared by every server: the clock, the playlist, faults and ICY."""

    def __init__(self, loops, playlist, burst_seconds, icy_repeat, quiet):
        self.loops = loops
        self.playlist = playlist
        self.burst_seconds = burst_seconds
        self.icy_repeat = icy_repeat
        self.quiet = quiet
        self.stop = threading.Event()
        self.epoch = time.monotonic()
        self.slots = []
        self._lock = threading.Lock()
        self._faults = {}
        self._icy_off = set()

    def fault_for(self, path):
        """The fault of path or of the nearest folder above it that has one."""
        with self._lock:
            probe = path
            while probe:
                if probe in self._faults:
                    return self._faults[probe]
                probe = probe.rpartition("/")[0]
            return NO_FAULT

    def set_fault(self, path, fault):
        with self._lock:
            if fault.mode == "none":
                self._faults.pop(path, None)
            else:
                self._faults[path] = fault

    def icy_enabled(self, path):
        with self._lock:
            return path not in self._icy_off

    def set_icy(self, path, on):
        with self._lock:
            (self._icy_off.discard if on else self._icy_off.add)(path)

    def reset(self):
        with self._lock:
            self._faults.clear()
            self._icy_off.clear()

    def state(self):
        index, entry, _ = self.playlist.current()
        with self._lock:
            faults = {p: f.describe() for p, f in sorted(self._faults.items())}
            icy = {p: p not in self._icy_off for p in ENDPOINTS}
        return {"faults": faults, "icy": icy,
                "servers": [s.describe() for s in self.slots],
                "track": {"index": index, "artist": entry.artist, "title": entry.title}}


# --- request handling shared by both kinds of server --------------------------

class _Handler(BaseHTTPRequestHandler):
    def version_string(self):
        return "OrvoLocalStation/1.0"

    @property
    def station(self):
        return self.server.station

    def log_message(self, format, *args):  # noqa: A002 - name fixed by the base class
        if not self.station.quiet:
            log(f"{self.server.label} {self.address_string()} {format % args}")

    def _wait_for_client_close(self):
        """Holds the connection open, sending nothing, until the client goes
        away or the station stops."""
        sock = self.connection
        while not self.station.stop.is_set():
            try:
                readable, _, _ = select.select([sock], [], [], 0.2)
                if readable and not sock.recv(4096):
                    return
            except OSError:
                return

    def _sleep(self, seconds):
        """False when the station stopped meanwhile."""
        return not self.station.stop.wait(seconds)

    def _send_simple(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        if body or status != HTTPStatus.SERVICE_UNAVAILABLE:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _answer_entry_fault(self, fault):
        """Applies the faults that act before any answer; True when the request
        is thereby done."""
        if fault.mode == "refuse":
            self.close_connection = True
            return True
        if fault.mode == "hang":
            self.close_connection = True
            self._wait_for_client_close()
            return True
        if fault.mode == "unavailable":
            self._send_simple(HTTPStatus.SERVICE_UNAVAILABLE)
            return True
        if fault.mode == "http500":
            self._send_simple(HTTPStatus.INTERNAL_SERVER_ERROR, b"Internal Server Error\n")
            return True
        if fault.mode == "slow" and not self._sleep(fault.seconds):
            self.close_connection = True
            return True
        return False


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, handler, station, label):
        self.station = station
        self.label = label
        super().__init__((HOST, port), handler)

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


# --- streams ------------------------------------------------------------------

class _IcyWriter:
    """Inserts a metadata block after every ICY_METAINT bytes of audio."""

    def __init__(self, write, title, repeat):
        self._write = write
        self._title = title
        self._repeat = repeat
        self._until_block = ICY_METAINT
        self._last = None

    def _block(self):
        title = self._title()
        if title == self._last and not self._repeat:
            return b"\x00"
        self._last = title
        text = f"StreamTitle='{title}';".encode("utf-8")[:255 * 16]
        count = (len(text) + 15) // 16
        return bytes([count]) + text.ljust(count * 16, b"\x00")

    def __call__(self, data):
        out = []
        while data:
            take = min(len(data), self._until_block)
            out.append(data[:take])
            data = data[take:]
            self._until_block -= take
            if self._until_block == 0:
                out.append(self._block())
                self._until_block = ICY_METAINT
        self._write(b"".join(out))


class _FrameSource:
    """The station's programme: frame i of the loop airs at epoch + i * frame
    length, the same for every listener. A new listener first gets the frames of
    the last burst seconds at once."""

    def __init__(self, loop, epoch, burst_seconds):
        self._loop = loop
        self._epoch = epoch
        self._next = self._live(time.monotonic()) - math.ceil(burst_seconds / loop.frame_seconds) + 1

    def _live(self, now):
        return int((now - self._epoch) // self._loop.frame_seconds)

    def due(self, now):
        live = self._live(now)
        frames = self._loop.frames
        data = b"".join(frames[i % len(frames)] for i in range(self._next, live + 1))
        self._next = max(self._next, live + 1)
        return data


class _GarbageSource:
    """Random bytes at the stream's bit rate, with the same opening burst."""

    def __init__(self, bitrate_kbps, burst_seconds):
        self._rate = bitrate_kbps * 1000 / 8
        self._start = time.monotonic() - burst_seconds
        self._sent = 0

    def due(self, now):
        count = int((now - self._start) * self._rate) - self._sent
        self._sent += max(0, count)
        return os.urandom(count) if count > 0 else b""


class StreamHandler(_Handler):
    # One response per connection, its body running until either side closes.
    protocol_version = "HTTP/1.0"

    def setup(self):
        super().setup()
        self.connection.settimeout(SEND_TIMEOUT_SECONDS)
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = urlsplit(self.path).path
        endpoint = ENDPOINTS.get(path)
        if not endpoint or endpoint[0] != self.server.number:
            self._send_simple(HTTPStatus.NOT_FOUND, b"Not Found\n")
            return
        fault = self.station.fault_for(path)
        if self._answer_entry_fault(fault):
            return
        fmt = endpoint[1]
        icy = (self.station.icy_enabled(path)
               and self.headers.get("Icy-MetaData", "").strip() == "1")
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", fmt.content_type)
        self.send_header("Cache-Control", "no-cache, no-store")
        self.send_header("Pragma", "no-cache")
        self.send_header("icy-name", STATION_NAME)
        self.send_header("icy-br", str(fmt.bitrate_kbps))
        self.send_header("icy-pub", "0")
        if icy:
            self.send_header("icy-metaint", str(ICY_METAINT))
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        if fault.mode == "garbage":
            source = _GarbageSource(fmt.bitrate_kbps, self.station.burst_seconds)
        else:
            source = _FrameSource(self.station.loops[fmt], self.station.epoch,
                                  self.station.burst_seconds)
        write = self.wfile.write
        if icy:
            write = _IcyWriter(write, self._stream_title, self.station.icy_repeat)
        self._pace(path, source, write, fmt.bitrate_kbps * 1000 / 8)

    def _stream_title(self):
        return self.station.playlist.current()[1].stream_title

    def _pace(self, path, source, write, rate):
        started = time.monotonic()
        sent = 0
        drip = None  # the drip's (start, bytes sent, frames not yet sent)
        try:
            while not self.station.stop.is_set():
                now = time.monotonic()
                # Faults set while a stream runs reach it too, so a test can
                # cut or freeze a connection the player already holds.
                fault = self.station.fault_for(path)
                if fault.mode == "drop" and now - started >= fault.seconds:
                    self.log_message("dropping %s after %.1f s", path, now - started)
                    return
                if fault.mode == "stall" and now - started >= fault.seconds:
                    self.log_message("stalling %s after %.1f s", path, now - started)
                    self._wait_for_client_close()
                    return
                data = source.due(now)
                if fault.mode == "drip" and now - started >= fault.seconds:
                    data, drip = self._drip(data, drip, now, rate)
                elif drip is not None:
                    data, drip = bytes(drip[2]) + data, None
                if data:
                    write(data)
                    sent += len(data)
                self.station.stop.wait(TICK_SECONDS)
        except (ConnectionError, TimeoutError, OSError):
            pass
        finally:
            self.log_message("%s ended after %.1f s, %d bytes", path, time.monotonic() - started, sent)


    @staticmethod
    def _drip(data, drip, now, rate):
        """The programme held back to a third of its rate, sent twice a second:
        the connection never falls silent, but a player starves."""
        start, dripped, backlog = drip or (now, 0, bytearray())
        backlog += data
        del backlog[:max(0, len(backlog) - DRIP_BACKLOG_BYTES)]
        allowed = int((now - start) * rate / 3) - dripped
        if allowed < rate / 6:
            return b"", (start, dripped, backlog)
        out = bytes(backlog[:allowed])
        del backlog[:allowed]
        return out, (start, dripped + allowed, backlog)


class StreamSlot:
    """One stream server; it can stop listening (true refusals) and start again
    on the same port."""

    def __init__(self, station, number, port, paths):
        self.station = station
        self.number = number
        self.paths = paths
        self._port = port
        self._server = None
        self._placeholder = None
        self._lock = threading.Lock()

    @property
    def port(self):
        return self._port

    @property
    def listening(self):
        return self._server is not None

    @property
    def url(self):
        return f"http://{HOST}:{self._port}"

    def describe(self):
        return {"server": self.number, "url": self.url, "paths": self.paths,
                "listening": self.listening}

    def listen(self):
        with self._lock:
            if self._server:
                return
            if self._placeholder:
                self._placeholder.close()
                self._placeholder = None
            server = _Server(self._port, StreamHandler, self.station, f"stream{self.number}")
            server.number = self.number
            self._port = server.server_address[1]
            threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                             name=f"stream{self.number}", daemon=True).start()
            self._server = server

    def refuse(self):
        """Stops listening but keeps the port bound, so that connecting is
        refused and no other program takes the port meanwhile. Connections
        already open go on."""
        with self._lock:
            if self._placeholder:
                return
            if self._server:
                self._server.shutdown()
                self._server.server_close()
                self._server = None
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind((HOST, self._port))
            self._port = sock.getsockname()[1]
            self._placeholder = sock

    def close(self):
        with self._lock:
            if self._server:
                self._server.shutdown()
                self._server.server_close()
                self._server = None
            if self._placeholder:
                self._placeholder.close()
                self._placeholder = None


# --- site: now playing, covers, release search, archive, control -------------------

def _flag(text):
    value = text.strip().lower()
    if value in ("1", "true", "on", "yes"):
        return True
    if value in ("0", "false", "off", "no"):
        return False
    raise ValueError(f"not a flag: {text!r}")


class SiteHandler(_Handler):
    protocol_version = "HTTP/1.1"
    # Idle kept-alive connections are closed after this long.
    timeout = 60

    def do_GET(self):
        parts = urlsplit(self.path)
        params = {k: v[-1] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
        if parts.path.startswith("/control/"):
            self._control(parts.path, params)
            return
        fault = self.station.fault_for(parts.path)
        if self._answer_entry_fault(fault):
            return
        self._route(parts.path, params, fault)

    def do_POST(self):
        parts = urlsplit(self.path)
        if not parts.path.startswith("/control/"):
            self._send_simple(HTTPStatus.METHOD_NOT_ALLOWED, b"Method Not Allowed\n",
                              headers=[("Allow", "GET")])
            return
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_CONTROL_BODY:
            self._send_simple(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, b"Too large\n")
            self.close_connection = True
            return
        body = self.rfile.read(length).decode("utf-8", errors="replace") if length else ""
        params = {}
        for source in (body, parts.query):
            params.update({k: v[-1] for k, v in parse_qs(source, keep_blank_values=True).items()})
        self._control(parts.path, params)

    def _json(self, status, value, fault=NO_FAULT, content_type="application/json; charset=utf-8"):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self._body(status, body, content_type, fault)

    def _body(self, status, body, content_type, fault, headers=()):
        if fault.mode == "garbage":
            if content_type.startswith("image/"):
                body = os.urandom(len(body))
            else:
                # Half a JSON text never parses; the random tail need not even be UTF-8.
                body = body[:len(body) // 2] + os.urandom(16)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if fault.mode in ("drop", "stall"):
            self.close_connection = True
            self.wfile.write(body[:len(body) // 2])
            if fault.mode == "stall":
                self._wait_for_client_close()
            return
        self.wfile.write(body)

    def _route(self, path, params, fault):
        playlist = self.station.playlist
        if path == "/player/getRds":
            # The real service names no charset; the client reads JSON as UTF-8.
            self._json(HTTPStatus.OK, playlist.now_playing(), fault, "application/json")
        elif path == "/covers.php":
            self._json(HTTPStatus.OK, playlist.cover_groups(params.get("artist"), params.get("title")), fault)
        elif path == "/ws/2/release":
            answer = playlist.musicbrainz_search(params.get("query", ""))
            try:
                limit = max(1, min(100, int(params.get("limit", "25"))))
            except ValueError:
                limit = 25
            answer["releases"] = answer["releases"][:limit]
            self._json(HTTPStatus.OK, answer, fault)
        elif path.startswith("/release/") and path.endswith("/front-500"):
            release_id = path[len("/release/"):-len("/front-500")]
            if playlist.known_release(release_id):
                # The real archive redirects to where the file lives.
                self._body(HTTPStatus.TEMPORARY_REDIRECT, b"", "text/plain", fault,
                           [("Location", f"/images/release/{release_id}/front-500.png")])
            else:
                self._send_simple(HTTPStatus.NOT_FOUND, b"Not Found\n")
        elif path.startswith("/images/release/") and path.endswith("/front-500.png"):
            release_id = path[len("/images/release/"):-len("/front-500.png")]
            if playlist.known_release(release_id):
                self._body(HTTPStatus.OK, media.cover_png(release_id, 500, 500), "image/png", fault)
            else:
                self._send_simple(HTTPStatus.NOT_FOUND, b"Not Found\n")
        elif path.startswith("/covers/"):
            size = playlist.cover_image_size(path[len("/covers/"):])
            if size:
                self._body(HTTPStatus.OK, media.cover_png(*size), "image/png", fault)
            else:
                self._send_simple(HTTPStatus.NOT_FOUND, b"Not Found\n")
        else:
            self._send_simple(HTTPStatus.NOT_FOUND, b"Not Found\n")

    def _control(self, path, params):
        station = self.station
        try:
            if path == "/control/fault":
                target = params.get("path", "")
                if not target.startswith("/") or target.startswith("/control"):
                    raise ValueError("path must be a path of the station, such as /orvo")
                station.set_fault(target, Fault.make(params.get("mode", ""), params.get("seconds")))
            elif path == "/control/icy":
                target = params.get("path", "")
                if target not in ENDPOINTS:
                    raise ValueError(f"path must be one of {', '.join(ENDPOINTS)}")
                station.set_icy(target, _flag(params.get("on", "")))
            elif path == "/control/server":
                number = params.get("server", "")
                if number not in ("1", "2", "3"):
                    raise ValueError("server must be 1, 2 or 3")
                slot = station.slots[int(number) - 1]
                if _flag(params.get("listen", "")):
                    slot.listen()
                else:
                    slot.refuse()
            elif path == "/control/next":
                index = params.get("index")
                station.playlist.jump(int(index) if index not in (None, "") else None)
            elif path == "/control/reset":
                station.reset()
                for slot in station.slots:
                    slot.listen()
            elif path != "/control/state":
                self._json(HTTPStatus.NOT_FOUND, {"error": f"no control {path}"})
                return
        except (ValueError, OSError) as e:
            self._json(HTTPStatus.BAD_REQUEST, {"error": str(e)})
            return
        if path != "/control/state":
            log(f"control {path} {json.dumps(params, ensure_ascii=False)}")
        self._json(HTTPStatus.OK, station.state())


# --- start-up -------------------------------------------------------------------

def _parse_fault_arg(text):
    path, sep, setting = text.partition("=")
    mode, _, seconds = setting.partition(":")
    if not sep or not path.startswith("/"):
        raise argparse.ArgumentTypeError("expected PATH=MODE[:SECONDS], e.g. /orvo=drop:5")
    try:
        return path, Fault.make(mode, seconds or None)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e)) from e


def _positive(text):
    value = float(text)
    if not math.isfinite(value) or value <= 0:
        raise argparse.ArgumentTypeError("must be a number > 0")
    return value


def _port_list(text):
    ports = [int(p) for p in text.split(",")]
    if len(ports) != 3 or not all(0 <= p < 65536 for p in ports):
        raise argparse.ArgumentTypeError("expected three ports, e.g. 19221,19229,18001")
    return ports


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Radio ORVO on 127.0.0.1: four streams, now playing, covers, faults on demand.")
    p.add_argument("--ports", choices=["default", "0"], default="default",
                   help="0: pick free ports for every server (read them from the ready line)")
    p.add_argument("--site-port", type=int,
                   help=f"site, covers, search, archive and control (default {DEFAULT_SITE_PORT})")
    p.add_argument("--stream-ports", type=_port_list,
                   help="the three stream servers (default %s)" % ",".join(map(str, DEFAULT_STREAM_PORTS)))
    p.add_argument("--cache-dir", help="where generated audio is kept "
                   "(default $XDG_CACHE_HOME/orvo-local-station)")
    p.add_argument("--track-seconds", type=_positive, default=30.0,
                   help="how long each playlist entry airs (default 30)")
    p.add_argument("--loop-seconds", type=int, default=30,
                   help="length of the audio loop; a multiple of 5, at least 5 (default 30)")
    p.add_argument("--burst-seconds", type=float, default=2.0,
                   help="audio sent at once on connect (default 2)")
    p.add_argument("--fault", type=_parse_fault_arg, action="append", default=[],
                   metavar="PATH=MODE[:SECONDS]",
                   help="a fault from the start; modes: " + ", ".join(FAULT_MODES))
    p.add_argument("--no-icy", action="append", nargs="?", const="*", default=[], metavar="PATH",
                   help="no ICY metadata on PATH (on every stream without PATH)")
    p.add_argument("--icy-repeat", action="store_true",
                   help="repeat the title in every metadata block, not only when it changes")
    p.add_argument("--refuse-port", action="append", type=int, default=[], metavar="SERVER",
                   help="stream server 1, 2 or 3 (or its port) refuses connections: nothing listens")
    p.add_argument("--station-file", metavar="PATH",
                   help="write the player's station file for the servers' ports to PATH before the ready line")
    p.add_argument("--max-seconds", type=_positive, help="stop after this many seconds")
    p.add_argument("--exit-on-stdin-eof", action="store_true", help="stop when standard input ends")
    p.add_argument("--quiet", action="store_true", help="log no requests")
    args = p.parse_args(argv)
    if args.loop_seconds < 5:
        p.error("--loop-seconds must be at least 5")
    if args.burst_seconds < 0 or not math.isfinite(args.burst_seconds):
        p.error("--burst-seconds must be >= 0")
    for path in args.no_icy:
        if path != "*" and path not in ENDPOINTS:
            p.error(f"--no-icy: unknown stream {path}")
    return args


def station_file(site_url, stream_urls):
    """The player's station file (orvo-rozedoz --station FILE) for a station on these servers."""
    return {"siteOrigin": site_url, "coverServiceOrigin": site_url, "musicBrainzOrigin": site_url,
            "coverArtArchiveOrigin": site_url, "streamOrigins": list(stream_urls)}


def _write_station_file(path, station):
    # Whole or not at all: a player started on the ready line never reads half a file.
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as f:
        json.dump(station, f, indent=1)
        f.write("\n")
    os.replace(partial, path)


def _default_cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "orvo-local-station")


def _watch_stdin(stop):
    try:
        while os.read(sys.stdin.fileno(), 4096):
            pass
    except OSError:
        pass
    log("standard input ended; stopping")
    stop.set()


def main(argv=None):
    args = parse_args(argv if argv is not None else sys.argv[1:])
    any_port = args.ports == "0"
    site_port = args.site_port if args.site_port is not None else (0 if any_port else DEFAULT_SITE_PORT)
    stream_ports = args.stream_ports or ([0, 0, 0] if any_port else list(DEFAULT_STREAM_PORTS))
    cache_dir = args.cache_dir or _default_cache_dir()
    formats = sorted({fmt for _, fmt in ENDPOINTS.values()}, key=lambda f: (f.name, f.bitrate_kbps))
    try:
        loops = media.ensure_audio(cache_dir, formats, args.loop_seconds // 5 * 5, log)
    except media.MediaError as e:
        log(f"cannot prepare audio: {e}")
        return 2

    station = Station(loops, Playlist(args.track_seconds), args.burst_seconds, args.icy_repeat, args.quiet)
    for path, fault in args.fault:
        station.set_fault(path, fault)
    for path in args.no_icy:
        for p in (ENDPOINTS if path == "*" else [path]):
            station.set_icy(p, False)

    refused = set()
    for value in args.refuse_port:
        if value in (1, 2, 3):
            refused.add(value)
        elif value in stream_ports and value != 0:
            refused.add(stream_ports.index(value) + 1)
        else:
            log(f"--refuse-port {value}: not a stream server number (1-3) nor one of its ports")
            return 2

    site = None
    try:
        site = _Server(site_port, SiteHandler, station, "site")
        for number, port in enumerate(stream_ports, start=1):
            paths = [p for p, (n, _) in ENDPOINTS.items() if n == number]
            slot = StreamSlot(station, number, port, paths)
            station.slots.append(slot)
            if number in refused:
                slot.refuse()
            else:
                slot.listen()
    except OSError as e:
        log(f"cannot listen: {e}")
        for slot in station.slots:
            slot.close()
        if site:
            site.server_close()
        return 2
    threading.Thread(target=site.serve_forever, kwargs={"poll_interval": 0.1},
                     name="site", daemon=True).start()

    site_url = f"http://{HOST}:{site.server_address[1]}"
    ready = {
        "site": site_url,
        "streams": [slot.url for slot in station.slots],
        "control": site_url + "/control",
        "endpoints": {p: station.slots[n - 1].url + p for p, (n, _) in ENDPOINTS.items()},
        "pid": os.getpid(),
    }
    if args.station_file:
        try:
            _write_station_file(args.station_file, station_file(site_url, ready["streams"]))
        except OSError as e:
            log(f"cannot write the station file: {e}")
            station.stop.set()
            site.shutdown()
            site.server_close()
            for slot in station.slots:
                slot.close()
            return 2
    sys.stdout.write(json.dumps(ready) + "\n")
    sys.stdout.flush()
    log(f"ready: site {site_url}, streams {', '.join(ready['streams'])}, audio in {cache_dir}")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: station.stop.set())
    if args.exit_on_stdin_eof:
        threading.Thread(target=_watch_stdin, args=(station.stop,), name="stdin", daemon=True).start()
    deadline = time.monotonic() + args.max_seconds if args.max_seconds else None
    while not station.stop.wait(0.2):
        if deadline and time.monotonic() >= deadline:
            log("--max-seconds reached; stopping")
            break
    station.stop.set()
    site.shutdown()
    site.server_close()
    for slot in station.slots:
        slot.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
