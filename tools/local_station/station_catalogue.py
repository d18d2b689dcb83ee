"""What the local station has on air, and the covers its fake services know.

The playlist mixes real-looking tracks (several with Polish letters, station
suffixes and parenthesised parts, as the player's cover lookup has to clean
them) with entries that only name the station. Each track decides where a cover
can be found: through the release search and the archive, through the cover
service, through both, or nowhere.
"""

import re
import threading
import time
import uuid
from dataclasses import dataclass, field
from typing import Optional

STATION_NAME = "Radio ORVO"


@dataclass(frozen=True)
class Entry:
    artist: str
    title: str
    # Album title the release search knows the track by; None: unknown there.
    release: Optional[str] = None
    # Whether the cover service has pictures of it.
    cover_service: bool = False
    # More members of the now-playing answer, as the real service sends.
    extra: dict = field(default_factory=dict)

    @property
    def stream_title(self):
        return " - ".join(p for p in (self.artist, self.title) if p)

    @property
    def slug(self):
        return uuid.uuid5(uuid.NAMESPACE_URL, f"orvo-local-station:{self.artist}/{self.title}").hex[:12]

    def release_ids(self):
        base = f"orvo-local-station:release:{self.artist}/{self.release}"
        return [str(uuid.uuid5(uuid.NAMESPACE_URL, base)),
                str(uuid.uuid5(uuid.NAMESPACE_URL, base + "#single"))]


PLAYLIST = (
    Entry("Małgorzata Żółć", "Źdźbło w słońcu", release="Źdźbło w słońcu", cover_service=True,
          extra={"id": 1001, "program": "Poranek"}),
    Entry(STATION_NAME, "Najlepsza muzyka w mieście", extra={"id": 0, "jingle": True}),
    Entry("The Quiet Harbour", "Northern Lights", release="Northern Lights", extra={"id": 1002}),
    Entry("Łukasz Wiśniewski & Ściana Dźwięku", "Gęśla (Radio Edit)", cover_service=True,
          extra={"id": 1003}),
    Entry("Redakcja", "Serwis informacyjny",
          extra={"id": 0, "program": {"name": "Wiadomości", "hosts": ["Zespół radio orvo"]}}),
    Entry("Nocna Zmiana/Kasia B.", "Wieczorne miasto - ORVO", release="Wieczorne miasto",
          extra={"id": 1004}),
    Entry("Trio Śnieżka", "Kawa o świcie - ORVO Cafe 12", release="Kawa o świcie",
          cover_service=True, extra={"id": 1005}),
    Entry("Anonim Pierwszy", "Bez okładki", extra={"id": 1006}),
)


def _norm(text):
    """Loose comparison form: the player cleans artists and titles before it
    asks (parenthesised parts dropped, the first slash turned into a comma), and
    the fake services should answer to any such spelling of a known name."""
    text = re.sub(r"\([^)]*\)", " ", text.casefold())
    text = re.sub(r"[/,&]", " ", text)
    return " ".join(text.split())


def _without_station_suffix(title):
    return re.sub(r"\s*-\s*ORVO(\s+Cafe\s+\d+)?$", "", title, flags=re.IGNORECASE)


def _title_matches(wanted, *names):
    if not wanted:
        return True
    return _norm(wanted) in {_norm(n) for n in names if n}


class Playlist:
    """The track on air: advances every track_seconds, or at once on request."""

    def __init__(self, track_seconds, entries=PLAYLIST, clock=time.monotonic):
        self._entries = entries
        self._track_seconds = track_seconds
        self._clock = clock
        self._lock = threading.Lock()
        self._base_index = 0
        self._base_time = clock()
        self._base_wall = time.time()

    def __len__(self):
        return len(self._entries)

    def current(self):
        """Returns (index, entry, wall-clock start of the entry)."""
        with self._lock:
            elapsed = self._clock() - self._base_time
            steps = int(elapsed // self._track_seconds)
            index = (self._base_index + steps) % len(self._entries)
            started = self._base_wall + steps * self._track_seconds
            return index, self._entries[index], started

    def jump(self, index=None):
        """Puts entry index (or the next one) on air now for a full turn."""
        current, _, _ = self.current()
        with self._lock:
            target = current + 1 if index is None else index
            self._base_index = target % len(self._entries)
            self._base_time = self._clock()
            self._base_wall = time.time()
            return self._base_index

    def now_playing(self):
        index, entry, started = self.current()
        # The hour and minute the entry started, as the station reports the time of airing.
        body = {"title": entry.title, "author": entry.artist,
                "date_time": time.strftime("%H:%M", time.localtime(started))}
        body.update(entry.extra)
        return body

    # --- the fake release search, archive and cover service ----------------

    def musicbrainz_search(self, query):
        """Answers a release search for 'artist:"A" AND release:"T"' (the
        release term optional) in the shape of the real web service."""
        terms = dict(re.findall(r'(artist|release):"((?:[^"\\]|\\.)*)"', query))
        terms = {k: re.sub(r"\\(.)", r"\1", v) for k, v in terms.items()}
        releases = []
        for entry in self._entries:
            if not entry.release or _norm(terms.get("artist", "")) != _norm(entry.artist):
                continue
            if not _title_matches(terms.get("release"), entry.release):
                continue
            album_id, single_id = entry.release_ids()
            credit = [{"name": entry.artist, "artist": {"name": entry.artist}}]
            releases.append({"id": album_id, "score": 100, "title": entry.release,
                             "status": "Official", "artist-credit": credit})
            releases.append({"id": single_id, "score": 87, "title": entry.release + " (single)",
                             "status": "Official", "artist-credit": credit})
        return {"created": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime()),
                "count": len(releases), "offset": 0, "releases": releases}

    def known_release(self, release_id):
        return any(release_id in e.release_ids() for e in self._entries if e.release)

    def cover_groups(self, artist, title):
        """Answers the cover service: groups of [path, file, type, width, w, h]
        entries; the most nearly square, then widest, entry is the one to pick."""
        for entry in self._entries:
            if not entry.cover_service or _norm(artist or "") != _norm(entry.artist):
                continue
            # The station's own service knows its titles with and without
            # the station's suffixes.
            if not _title_matches(title, entry.title, _without_station_suffix(entry.title)):
                continue
            s = entry.slug
            return [[["covers/", f"{s}-800x600.png", "image/png", 800, 4, 3],
                     ["covers/", f"{s}-300x300.png", "image/png", 300, 1, 1],
                     ["covers/", f"{s}-500x500.png", "image/png", 500, 1, 1]]]
        return []

    def cover_image_size(self, name):
        """(slug, width, height) for a file the cover service announced, else None."""
        m = re.fullmatch(r"([0-9a-f]{12})-(\d{3})x(\d{3})\.png", name)
        if not m or not any(e.cover_service and e.slug == m.group(1) for e in self._entries):
            return None
        return m.group(1), int(m.group(2)), int(m.group(3))
