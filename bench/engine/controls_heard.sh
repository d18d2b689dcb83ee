#!/usr/bin/env bash
# Volume, mute and pause, heard: bench_controls_heard plays the local station into a paced
# PulseAudio null sink and gives each control with the loudness stage off and on, then moves the
# stream to a second null sink and changes the volume there. Each 10 ms of the sinks' monitors is
# stamped as it arrives (bench/lib/monitor_levels.py); printed is the time from each control to
# hearing it: the level halved or doubled (volume 1 to 0.5 and back), quiet (mute, pause) or back.
# Usage: bench/engine/controls_heard.sh [BUILD_DIR] [ROUNDS]
# Needs: pulseaudio (pactl, pacat, parec), python3; the target bench_controls_heard built.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
rounds=${2:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
bench="$build/bin/bench_controls_heard"
[ -x "$bench" ] || { echo "controls heard: $bench not built" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
pactl load-module module-null-sink sink_name=b >/dev/null
# An idle null sink's monitor delivers in bursts, seconds apart: a silent stream keeps both sinks
# playing, also while the player's stream is paused or elsewhere.
for sink in null b; do pacat --playback -d \$sink --format=s16le --rate=8000 --channels=1 < /dev/zero & done
python3 "$root/bench/lib/monitor_levels.py" record $work null b &
recorder=\$!
for _ in \$(seq 1 100); do [ -s $work/null.levels ] && [ -s $work/b.levels ] && break; sleep 0.1; done
"$bench" $rounds > $work/controls
sleep 0.5
kill \$recorder \$(jobs -p); wait
INNER
chmod +x "$work/inner.sh"
"$tools/with_pulse.sh" "$work/inner.sh" >/dev/null 2>&1
python3 - "$work" "$root/bench/lib" <<'PY'
import collections, math, sys
work, lib = sys.argv[1:3]
sys.path.insert(0, lib)
from monitor_levels import heard_at, level_before, load, QUIET_RMS
sinks = {"null": load(f"{work}/null.levels"), "b": load(f"{work}/b.levels")}
heard = collections.defaultdict(list)
for stage, control, at in (line.split() for line in open(f"{work}/controls")):
    at = float(at)
    rows = sinks["b" if stage == "b" else "null"]
    before = level_before(rows, at)
    test = {"volumeDown": lambda rms: rms < before * 0.5, "volumeUp": lambda rms: rms > before * 2,
            "mute": lambda rms: rms < QUIET_RMS, "pause": lambda rms: rms < QUIET_RMS,
            "unmute": lambda rms: rms >= QUIET_RMS}[control]
    # A change that takes sound away is timed only against sound.
    quiet_before = control in ("volumeDown", "mute", "pause") and before < QUIET_RMS
    t = None if quiet_before else heard_at(rows, at, test)
    heard[(stage, control)].append((t - at) * 1000 if t else math.nan)
names = {"off": "loudness stage off", "on": "loudness stage on", "b": "second output"}
for (stage, control), times in heard.items():
    print(f"{names[stage]:18} {control:10} heard after " + ", ".join(f"{ms:.0f}" for ms in times) +
          f" ms (max {max(times):.0f})")
PY
