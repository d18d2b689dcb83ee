#!/usr/bin/env bash
# The silence at a segment crossing: with 30 minutes kept behind live on disk, the program plays
# the local station into a paced PulseAudio null sink; the listener pauses, the stream being
# recorded is dropped while paused (the next endpoint records on), and play goes on in the old
# segment from the paused moment and then crosses into the new one. The sink's monitor is recorded
# in 10 ms windows, each stamped as it arrives (bench/lib/monitor_levels.py), so that what was
# heard lines up with the times of play and of the crossing, the pause's silence included.
# Reports the longest silence heard around the crossing. Two runs: the next endpoint of another
# codec (MP3 to AAC: a new pipeline), and of the same codec (the AAC stream refused, so MP3
# follows MP3: joined in the pipeline).
# Usage: bench/engine/segment_crossing_silence.sh BUILD_DIR
# Needs: xvfb-run, pulseaudio (parec, pacat), python3, curl.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
program="$build/bin/orvo-rozedoz"
. "$root/bench/lib/station.sh"

bench_prepare "segment crossing" xvfb-run pulseaudio parec pacat python3 curl

crossing() {
local case=$1 refuse=$2
local dir="$work/$case"
mkdir -p "$dir"
start_station "$dir" || { echo "segment crossing: the station did not start" >&2; exit 1; }
site=$station_site
[ -z "$refuse" ] || curl -s "$site/control/fault?path=$refuse&mode=refuse" > /dev/null
echo "== $case"
home="$dir/home"
make_profile "$home" autoPlayOnLaunch=true lastEndpointId=tovani-mp3-128 keepBehindLiveMinutes=30
log=$(profile_log "$home")
cat > "$home/inner.sh" <<INNER
$(inner_head "$home" "$dir")
"$program" &
app=\$!
wait_log "processing=ready appStatus=PlaybackStatus.connecting"
sleep 10
"$program" --toggle-playback
wait_log "pause keeps recording at="
sleep 4
curl -s "$site/control/fault?path=/orvo&mode=drop&seconds=0" > /dev/null
wait_log "paused: recording goes on from endpoint="
curl -s "$site/control/fault?path=/orvo&mode=none" > /dev/null
sleep 6
date +%s.%N > $dir/play_at
"$program" --toggle-playback
wait_log "segment crossed into" && date +%s.%N > $dir/cross_at
sleep 10
kill \$app; wait \$app
stop_recording
INNER
run_inner "$home"

python3 - "$dir" "$log" "$root/bench/lib" <<'PY' || true
import os, sys
work, log = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from monitor_levels import heard_at, load, silences, QUIET_RMS, RATE, WINDOW
if not os.path.exists(f"{work}/cross_at"):
    sys.exit("segment crossing: no crossing was logged")
rows = load(f"{work}/null.levels")
at = {name: float(open(f"{work}/{name}_at").read()) for name in ("play", "cross")}
# Quiet runs, by the wall-clock time their first window arrived, as play and the crossing are.
runs = silences(rows)
sound = lambda rms: rms >= QUIET_RMS
# The sound after play: the pause's own silence ends there.
resumed = heard_at(rows, at["play"], sound, hold=1)
if resumed is None:
    sys.exit("segment crossing: nothing was heard after play")
print(f"recorded {len(rows) * WINDOW / RATE:.1f} s; sound again {resumed - at['play']:.2f} s "
      f"after play; crossing logged {at['cross'] - at['play']:.2f} s after play")
for begin, length in runs:
    if begin >= resumed and length >= 0.05:
        print(f"silence of {length:.2f} s at {begin - at['play']:.2f} s after play "
              f"({begin - at['cross']:+.2f} s from the crossing)")
# The tune's own longest gap, over the first 8 s of sound, beside it.
first = heard_at(rows, 0, sound, hold=1)
own = [length for begin, length in runs if first is not None and first <= begin <= first + 8]
print(f"the tune's own longest gap: {max(own, default=0.0):.2f} s")
# The figure that counts: the longest silence from the sound again to 5 s past the crossing.
near = [length for begin, length in runs if resumed <= begin <= at["cross"] + 5]
print(f"longest silence at the crossing: {max(near, default=0.0):.2f} s")
lines = open(log, encoding="utf-8", errors="replace").read()
print("crossing lines: " + "; ".join(l.split("segment crossed into ", 1)[1].strip()
                                       for l in lines.splitlines() if "segment crossed into" in l))
PY
stop_station
}

crossing another-codec ""
crossing same-codec /orvo.aac
