#!/usr/bin/env bash
# Even loudness, heard: the local station plays a programme whose parts alternate between -23 and
# -11 LUFS (12 LU apart); the program plays it into a paced PulseAudio null sink whose monitor is
# recorded, once with "Even out loudness" off and once on, for a few rounds. Prints, per run, the
# integrated loudness (ffmpeg's ebur128) of every whole part heard, the spread between parts, and
# the program's CPU time over the recording.
# Usage: bench/loudness/loudness_spread.sh [BUILD_DIR] [ROUNDS] [SECONDS]
# Needs: xvfb-run, pulseaudio (parec), python3, ffmpeg.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
rounds=${2:-3}
seconds=${3:-100}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
program="$build/bin/orvo-rozedoz"
. "$root/bench/lib/station.sh"

bench_prepare "loudness" xvfb-run pulseaudio parec python3 ffmpeg

# Four 20 s parts: the station's 80 s loop for its 128 kbit/s MP3 stream, in its cache's name.
mkdir -p "$work/cache"
python3 "$root/bench/loudness/programme.py" make "$work/cache/tone-v1-mp3-128k-80s.mp3" 4 20
start_station "$work" --cache-dir "$work/cache" --loop-seconds 80 ||
  { echo "loudness: the station did not start" >&2; exit 1; }

run() { # run NAME evenLoudness
  local name=$1 even=$2
  local home="$work/$name"
  make_profile "$home" autoPlayOnLaunch=true lastEndpointId=tovani-mp3-128 volume=1 \
    evenLoudness="$even"
  cat > "$home/inner.sh" <<INNER
$(inner_head "$home")
"$program" &
app=\$!
wait_log "processing=ready"
sleep 1
parec -d null.monitor --format=s16le --rate=44100 --channels=2 > $home/rec.raw &
rec=\$!
cpu0=\$(awk '{print \$14 + \$15}' /proc/\$app/stat)
sleep $seconds
cpu1=\$(awk '{print \$14 + \$15}' /proc/\$app/stat)
kill \$rec; wait \$rec 2>/dev/null
kill \$app; wait \$app
echo \$(( cpu1 - cpu0 )) > $home/cpu_ticks
INNER
  run_inner "$home"
  local measured
  measured=$(python3 "$root/bench/loudness/programme.py" measure "$home/rec.raw")
  local cpu
  cpu=$(python3 -c "import sys; print(round(int(sys.argv[1]) / $(getconf CLK_TCK) / $seconds * 100, 2))" \
    "$(cat "$home/cpu_ticks" 2>/dev/null || echo 0)")
  echo "{\"run\": \"$name\", \"evenLoudness\": $even, \"cpuPercent\": $cpu, \"loudness\": $measured}"
  rm -f "$home/rec.raw"
}

# Off and on alternate, so both see the same machine.
for round in $(seq 1 "$rounds"); do
  run "off-$round" false
  run "on-$round" true
done
