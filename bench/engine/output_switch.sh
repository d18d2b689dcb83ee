#!/usr/bin/env bash
# The gap heard when the output changes under a playing stream, and the time from a volume
# change to hearing it on the first output and on the second one, from the levels of two
# PulseAudio null sinks' monitors, each 10 ms stamped as it arrives (bench/lib/monitor_levels.py).
# output_switch.c plays the tone and prints when it changes what. Times are wall-clock, so they
# include the recorder's own 10 ms.
# Usage: bench/engine/output_switch.sh [ROUNDS]
# Needs: pulseaudio (pactl, parec), python3, a C compiler and GStreamer's development files.
set -euo pipefail
rounds=${1:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$root/bench/engine/output_switch.c" -o "$work/switch" $(pkg-config --cflags --libs gstreamer-1.0 gstreamer-audio-1.0)
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
pactl load-module module-null-sink sink_name=a >/dev/null
pactl load-module module-null-sink sink_name=b >/dev/null
# An idle null sink's monitor delivers in bursts, seconds apart: a silent stream keeps both
# sinks playing, so that what arrives is what is being played.
for sink in a b; do pacat --playback -d \$sink --format=s16le --rate=8000 --channels=1 < /dev/zero & done
python3 "$root/bench/lib/monitor_levels.py" record $work a b &
recorder=\$!
for _ in \$(seq 1 100); do [ -s $work/a.levels ] && [ -s $work/b.levels ] && break; sleep 0.1; done
sleep 0.5
$work/switch > $work/times
sleep 0.5
kill \$recorder \$(jobs -p); wait
INNER
chmod +x "$work/inner.sh"
for round in $(seq 1 "$rounds"); do
  rm -f "$work"/*.levels
  "$tools/with_pulse.sh" "$work/inner.sh" >/dev/null 2>&1
  python3 - "$work" "$root/bench/lib" "$round" <<'PY'
import sys
work, lib, round_ = sys.argv[1:4]
sys.path.insert(0, lib)
from monitor_levels import heard_at, last_sound, level_before, load, QUIET_RMS
times = {name: float(t) for name, t in (line.split() for line in open(f"{work}/times"))}
a, b = load(f"{work}/a.levels"), load(f"{work}/b.levels")
def volume_heard(rows, at):
    before = level_before(rows, at)
    heard = heard_at(rows, at, lambda rms: rms < before * 0.5)
    return (heard - at) * 1000 if heard else float("nan")
first_b = heard_at(b, times["move"] - 1, lambda rms: rms >= QUIET_RMS)
last_a = last_sound(a, first_b + 1)
print(f"round {round_}: volume heard on a {volume_heard(a, times['volumeA']):.0f} ms after the change; "
      f"gap {max(0.0, first_b - last_a) * 1000:.0f} ms; "
      f"volume heard on b {volume_heard(b, times['volume']):.0f} ms after the change")
PY
done
