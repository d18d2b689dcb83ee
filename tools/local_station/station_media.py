"""Audio loops and cover images for the local station.

The audio is a short tune of sine tones encoded once with ffmpeg into a cache
folder and cut into whole frames, so that the stream can loop without ever
splitting a frame. Images are tiny PNGs written with zlib.
"""

import hashlib
import os
import struct
import subprocess
import tempfile
import zlib
from dataclasses import dataclass
from functools import lru_cache

# Bump when the generated audio changes so that old cache files are not reused.
CACHE_VERSION = "v1"

SAMPLE_RATE = 44100
# Integer frequencies over whole seconds end every tone at phase zero, so the
# cuts between tones and the loop seam carry no click.
TONES_HZ = (262, 330, 392, 523, 392)


@dataclass(frozen=True)
class StreamFormat:
    name: str  # "mp3" or "aac"
    bitrate_kbps: int
    content_type: str

    def file_name(self, loop_seconds):
        suffix = "mp3" if self.name == "mp3" else "aac"
        return f"tone-{CACHE_VERSION}-{self.name}-{self.bitrate_kbps}k-{loop_seconds}s.{suffix}"


@dataclass(frozen=True)
class AudioLoop:
    """Whole frames of one encoded loop and how long each frame plays."""
    frames: tuple
    frame_seconds: float
    byte_length: int

    @property
    def seconds(self):
        return len(self.frames) * self.frame_seconds


class MediaError(Exception):
    pass


# --- MPEG audio layer III -------------------------------------------------

_MP3_BITRATES = {
    1: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),  # MPEG-1
    2: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160),      # MPEG-2 and 2.5
}
_MP3_RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}


def parse_mp3_header(data, pos=0):
    """Returns (frame_length, samples, sample_rate) for a layer III header at pos, or None."""
    if pos + 4 > len(data):
        return None
    b0, b1, b2 = data[pos], data[pos + 1], data[pos + 2]
    if b0 != 0xFF or (b1 & 0xE0) != 0xE0:
        return None
    version = (b1 >> 3) & 3
    layer = (b1 >> 1) & 3
    if version == 1 or layer != 1:
        return None
    bitrate_index = b2 >> 4
    rate_index = (b2 >> 2) & 3
    if bitrate_index in (0, 15) or rate_index == 3:
        return None
    padding = (b2 >> 1) & 1
    bitrate = _MP3_BITRATES[1 if version == 3 else 2][bitrate_index] * 1000
    rate = _MP3_RATES[version][rate_index]
    samples = 1152 if version == 3 else 576
    length = samples // 8 * bitrate // rate + padding
    return length, samples, rate


def _is_mp3_info_frame(data, pos):
    # An encoder's Xing/Info frame holds no audio; a looping stream must not
    # repeat it, so it is dropped.
    b1, b3 = data[pos + 1], data[pos + 3]
    mpeg1 = ((b1 >> 3) & 3) == 3
    mono = (b3 >> 6) == 3
    side = (17 if mono else 32) if mpeg1 else (9 if mono else 17)
    crc = 0 if b1 & 1 else 2
    tag = data[pos + 4 + crc + side:pos + 8 + crc + side]
    return tag in (b"Xing", b"Info")


def _skip_id3(data):
    if data[:3] == b"ID3" and len(data) >= 10:
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        return 10 + size + (10 if data[5] & 0x10 else 0)
    return 0


# --- AAC in ADTS ------------------------------------------------------------

_AAC_RATES = (96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
              16000, 12000, 11025, 8000, 7350)


def parse_adts_header(data, pos=0):
    """Returns (frame_length, samples, sample_rate) for an ADTS header at pos, or None."""
    if pos + 7 > len(data):
        return None
    if data[pos] != 0xFF or (data[pos + 1] & 0xF6) != 0xF0:
        return None
    rate_index = (data[pos + 2] >> 2) & 0xF
    if rate_index >= len(_AAC_RATES):
        return None
    length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
    header = 7 if data[pos + 1] & 1 else 9
    if length < header:
        return None
    blocks = (data[pos + 6] & 3) + 1
    return length, 1024 * blocks, _AAC_RATES[rate_index]


def split_frames(data, kind):
    """Cuts an encoded file into whole frames.

    A frame counts only when the next header follows right after it (or the file
    ends there), so a stray sync pattern inside audio data is never taken for a
    boundary. Bytes that are no frame are skipped.
    """
    parse = parse_mp3_header if kind == "mp3" else parse_adts_header
    pos = _skip_id3(data) if kind == "mp3" else 0
    frames = []
    timing = None
    while pos < len(data):
        head = parse(data, pos)
        end = pos + head[0] if head else 0
        if head and end <= len(data) and (end == len(data) or parse(data, end)):
            if not (kind == "mp3" and _is_mp3_info_frame(data, pos)):
                frames.append(bytes(data[pos:end]))
                timing = timing or head[1:]
                if head[1:] != timing:
                    raise MediaError("frames of different durations in one stream")
            pos = end
        else:
            pos += 1
    if not frames:
        raise MediaError(f"no {kind} frames found")
    samples, rate = timing
    return AudioLoop(tuple(frames), samples / rate, sum(len(f) for f in frames))


# --- generation -------------------------------------------------------------

def _ffmpeg_command(fmt, loop_seconds, out_path):
    tone_seconds = max(1, loop_seconds // len(TONES_HZ))
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
    for hz in TONES_HZ:
        cmd += ["-f", "lavfi", "-i", f"sine=frequency={hz}:duration={tone_seconds}:sample_rate={SAMPLE_RATE}"]
    inputs = "".join(f"[{i}]" for i in range(len(TONES_HZ)))
    cmd += ["-filter_complex",
            f"{inputs}concat=n={len(TONES_HZ)}:v=0:a=1,"
            f"aformat=sample_rates={SAMPLE_RATE}:channel_layouts=stereo"]
    if fmt.name == "mp3":
        cmd += ["-c:a", "libmp3lame", "-b:a", f"{fmt.bitrate_kbps}k", "-f", "mp3",
                "-write_xing", "0", "-id3v2_version", "0"]
    else:
        cmd += ["-c:a", "aac", "-b:a", f"{fmt.bitrate_kbps}k", "-f", "adts"]
    return cmd + [out_path]


def ensure_audio(cache_dir, formats, loop_seconds, log=None):
    """Returns {format: AudioLoop}, encoding whatever the cache lacks.

    Encoders run in parallel into temporary files that are renamed into place
    when complete, so that two stations starting at once never read half a file.
    """
    os.makedirs(cache_dir, exist_ok=True)
    loops = {}
    pending = []
    for fmt in formats:
        path = os.path.join(cache_dir, fmt.file_name(loop_seconds))
        try:
            with open(path, "rb") as f:
                loops[fmt] = split_frames(f.read(), fmt.name)
            continue
        except (OSError, MediaError):
            pass
        fd, tmp = tempfile.mkstemp(prefix=".partial-", dir=cache_dir)
        os.close(fd)
        if log:
            log(f"encoding {os.path.basename(path)} with ffmpeg")
        try:
            proc = subprocess.Popen(_ffmpeg_command(fmt, loop_seconds, tmp),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        except OSError as e:
            os.unlink(tmp)
            raise MediaError(f"cannot run ffmpeg: {e}") from e
        pending.append((fmt, path, tmp, proc))
    failure = None
    for fmt, path, tmp, proc in pending:
        _, err = proc.communicate()
        try:
            if proc.returncode != 0:
                raise MediaError(f"ffmpeg failed for {fmt.name} {fmt.bitrate_kbps}k: "
                                 f"{err.decode(errors='replace').strip()}")
            with open(tmp, "rb") as f:
                loops[fmt] = split_frames(f.read(), fmt.name)
            os.replace(tmp, path)
        except (OSError, MediaError) as e:
            failure = failure or e
        finally:
            if os.path.exists(tmp):
                os.unlink(tmp)
    if failure:
        raise failure if isinstance(failure, MediaError) else MediaError(str(failure))
    return loops


# --- images -----------------------------------------------------------------

def _png_chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


@lru_cache(maxsize=64)
def cover_png(seed, width, height):
    """A recognisable cover: a vertical gradient in a colour taken from seed,
    with a centred square in the complementary colour."""
    digest = hashlib.sha256(seed.encode("utf-8")).digest()
    base = digest[:3]
    accent = bytes(255 - c for c in base)
    side = min(width, height) // 2
    left = (width - side) // 2
    top = (height - side) // 2
    rows = []
    for y in range(height):
        shade = 0.45 + 0.55 * (y / max(1, height - 1))
        bg = bytes(int(c * shade) for c in base)
        if top <= y < top + side:
            row = bg * left + accent * side + bg * (width - left - side)
        else:
            row = bg * width
        rows.append(b"\x00" + row)
    raw = b"".join(rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header)
            + _png_chunk(b"IDAT", zlib.compress(raw, 6)) + _png_chunk(b"IEND", b""))
