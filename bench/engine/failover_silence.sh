#!/usr/bin/env bash
# The silence a listener hears when the stream fails: the program plays the local station into a
# paced PulseAudio null sink, while the station first drops the stream being played (the upstream
# is killed mid-stream) and later stalls the next one (it stops sending without closing). The
# sink's monitor is recorded in 10 ms windows, each stamped as it arrives
# (bench/lib/monitor_levels.py), so that what was heard lines up with the faults' own times.
# Reports the longest silence heard after each fault, beside every longer silence placed against
# the faults.
# Usage: bench/engine/failover_silence.sh BUILD_DIR
# Needs: xvfb-run, pulseaudio (parec, pacat), python3, curl.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
program="$build/bin/orvo-rozedoz"
. "$root/bench/lib/station.sh"

bench_prepare "failover silence" xvfb-run pulseaudio parec pacat python3 curl
start_station "$work" || { echo "failover silence: the station did not start" >&2; exit 1; }
site=$station_site

home="$work/home"
make_profile "$home" autoPlayOnLaunch=true lastEndpointId=tovani-mp3-128
log=$(profile_log "$home")
cat > "$home/inner.sh" <<INNER
$(inner_head "$home" "$work")
date +%s.%N > $work/start_at
"$program" &
app=\$!
wait_log "processing=ready appStatus=PlaybackStatus.connecting"
sleep 12
date +%s.%N > $work/drop_at
curl -s "$site/control/fault?path=/orvo&mode=drop&seconds=0" > /dev/null
wait_log "failover at once to endpoint=" || wait_log "connect generation=2"
sleep 12
date +%s.%N > $work/stall_at
curl -s "$site/control/fault?path=/orvo.aac&mode=stall&seconds=0" > /dev/null
sleep 14
kill \$app; wait \$app
stop_recording
INNER
run_inner "$home"

python3 - "$work" "$log" "$root/bench/lib" <<'PY'
import sys
work, log = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from monitor_levels import heard_at, load, silences, QUIET_RMS, RATE, WINDOW
rows = load(f"{work}/null.levels")
at = {name: float(open(f"{work}/{name}_at").read()) for name in ("start", "drop", "stall")}
# Quiet runs, by the wall-clock time their first window arrived, as the faults' times are.
runs = silences(rows)
first_sound = heard_at(rows, at["start"], lambda rms: rms >= QUIET_RMS, hold=1)
if first_sound is None:
    sys.exit("failover silence: nothing was heard")
lines = open(log, encoding="utf-8", errors="replace").read()
print(f"recorded {len(rows) * WINDOW / RATE:.1f} s; first sound {first_sound - at['start']:.2f} s "
      f"after the program started")
# Every silence of 0.2 s or more, placed against the faults.
for begin, length in runs:
    if begin >= first_sound and length >= 0.2:
        print(f"silence of {length:.2f} s at {begin - at['start']:.2f} s "
              f"({begin - at['drop']:+.2f} s from the drop, {begin - at['stall']:+.2f} s from the stall)")
# The figure that counts: the longest silence within 10 s after each fault (0 when none).
for name in ("drop", "stall"):
    near = [length for begin, length in runs if at[name] <= begin <= at[name] + 10]
    print(f"longest silence after the {name}: {max(near, default=0.0):.2f} s")
print(f"switches without the wait: {lines.count('failover at once to endpoint=')}")
PY
