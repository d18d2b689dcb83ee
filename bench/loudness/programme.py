#!/usr/bin/env python3
"""The loudness benchmark's programme and its measure, with ffmpeg.

programme.py make OUT.mp3 PARTS SECONDS: music-like parts (pink noise under a slow tremolo), each
  scaled to -23 or -11 LUFS in turn (12 LU apart) and followed by half a second of silence, which
  marks the parts in a recording; encoded as the local station's 128 kbit/s MP3 loop.
programme.py measure REC.raw: the recording (s16le, 44100 Hz, stereo) cut at its silences; prints
  the integrated loudness of every whole part as JSON: {"parts": [...], "spread": max - min}.
"""
import json
import re
import subprocess
import sys
import tempfile
import os

RATE = 44100
GAP_SECONDS = 0.5
LEVELS = (-23.0, -11.0)


def ffmpeg(*args, capture=False):
    cmd = ["ffmpeg", "-hide_banner", "-nostdin", "-y", *args]
    if capture:
        return subprocess.run(cmd, capture_output=True, text=True, check=True).stderr
    subprocess.run(cmd + ["-loglevel", "error"], check=True)


def integrated(path, *input_args):
    out = ffmpeg(*input_args, "-i", path, "-af", "ebur128", "-f", "null", "-", capture=True)
    return float(re.findall(r"I:\s+(-?[\d.]+) LUFS", out)[-1])


def make(out, parts, seconds):
    with tempfile.TemporaryDirectory() as work:
        pieces = []
        for i in range(parts):
            raw = os.path.join(work, f"raw{i}.wav")
            ffmpeg("-f", "lavfi", "-i",
                   f"anoisesrc=color=pink:seed={i + 1}:duration={seconds - GAP_SECONDS}:"
                   f"sample_rate={RATE},tremolo=f=2:d=0.6,aformat=channel_layouts=stereo", raw)
            gain = LEVELS[i % 2] - integrated(raw)
            part = os.path.join(work, f"part{i}.wav")
            ffmpeg("-i", raw, "-af", f"volume={gain:.2f}dB,apad=pad_dur={GAP_SECONDS}", part)
            pieces.append(part)
        listing = os.path.join(work, "list.txt")
        with open(listing, "w") as f:
            f.writelines(f"file '{p}'\n" for p in pieces)
        ffmpeg("-f", "concat", "-safe", "0", "-i", listing, "-c:a", "libmp3lame", "-b:a", "128k",
               "-f", "mp3", "-write_xing", "0", "-id3v2_version", "0", out)


def measure(raw):
    import array
    samples = array.array("h")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    window = RATE // 100  # 10 ms of frames
    quiet = []
    for start in range(0, len(samples) // 2 - window, window):
        chunk = samples[start * 2:(start + window) * 2]
        peak = max(abs(min(chunk)), abs(max(chunk)))
        quiet.append(peak < 33)  # under -60 dBFS
    # Parts lie between silences of at least 300 ms; the first and last may be cut.
    bounds, run, part_start = [], 0, None
    for i, q in enumerate(quiet + [True] * 30):
        run = run + 1 if q else 0
        if run == 30 and part_start is not None:
            bounds.append((part_start, (i - 29) / 100))
            part_start = None
        if not q and run == 0 and part_start is None:
            part_start = i / 100
    whole = [b for b in bounds if b[1] - b[0] > 10][1:-1]
    parts = [integrated(raw, "-f", "s16le", "-ar", str(RATE), "-ac", "2", "-ss", f"{a:.2f}",
                        "-t", f"{b - a:.2f}") for a, b in whole]
    print(json.dumps({"parts": parts, "spread": round(max(parts) - min(parts), 1) if parts else None}))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    else:
        measure(sys.argv[2])
