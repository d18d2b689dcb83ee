#!/usr/bin/env bash
# The whole program of two build folders as a listener starts it (e.g. main and a branch that
# changes the engine): the program of each plays the 320 kbit/s stream
# of the local station under Xvfb into a paced PulseAudio null sink, cover view, alternately,
# ROUNDS times each, with the GUI peer Goodvibes on the same stream in each round when it is
# installed. Prints one JSON line per run, then medians and spread (min-max) per build, and the
# ratio of each build's medians to the peer's.
# Run it on an otherwise idle machine.
# Usage: bench/engine/engine_compare.sh BUILD_A BUILD_B [SECONDS] [ROUNDS]   (default 60 s, 3 rounds)
set -euo pipefail
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
secs=${3:-60}
rounds=${4:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
. "$root/bench/lib/station.sh"

for tool in xvfb-run pulseaudio python3; do
  command -v "$tool" >/dev/null || { echo "engine compare: $tool is not installed" >&2; exit 2; }
done
for build in "${builds[@]}"; do
  [ -x "$build/bin/orvo-rozedoz" ] || { echo "engine compare: $build/bin/orvo-rozedoz not built" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  stop_station
  rm -rf "$work"
}
trap cleanup EXIT
start_station "$work" || { echo "engine compare: the station did not start" >&2; exit 1; }

# One run: $1 build folder, $2 run name.
run_case() {
  local build=$1 name=$2
  local home="$work/$name"
  make_profile "$home" autoPlayOnLaunch=true highQuality=true lastEndpointId=kelt-mp3-320 showVinyl=false
  cat > "$home/inner.sh" <<INNER
#!/usr/bin/env bash
$(profile_exports "$home")
"$tools/measure.sh" "$home/result.json" "$secs" "$build/bin/orvo-rozedoz"
INNER
  chmod +x "$home/inner.sh"
  xvfb-run -a -s '-screen 0 1280x1024x24' "$tools/with_pulse.sh" "$home/inner.sh" >/dev/null 2>&1 || true
  local playing
  playing=$(grep -c '\[player\] state playing=true processing=ready' "$(profile_log "$home")" 2>/dev/null || true)
  python3 - "$home/result.json" "$name" "$build" "$playing" <<'PY'
import json, sys
path, name, build, playing = sys.argv[1:]
text = open(path).read() if __import__("os").path.exists(path) else ""
r = json.loads(text) if text.strip() else {"alive": False}
r.update({"case": name, "build": build, "reached_playing": int(playing or 0) > 0})
print(json.dumps(r))
PY
}

run_peer() {
  "$tools/with_pulse.sh" "$tools/peer_goodvibes.sh" "$station_url_320" "$secs" "$work/peer.json" >/dev/null 2>&1 || true
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); r.update(case='peer-'+sys.argv[2], build='goodvibes'); print(json.dumps(r))" "$work/peer.json" "$1"
}
have_peer=0
command -v goodvibes >/dev/null && command -v dbus-run-session >/dev/null && have_peer=1

results="$work/results.jsonl"
for round in $(seq 1 "$rounds"); do
  for i in 0 1; do
    run_case "${builds[$i]}" "$(basename "${builds[$i]}")-$round" | tee -a "$results"
  done
  if [ "$have_peer" = 1 ]; then run_peer "$round" | tee -a "$results"; fi
done
python3 - "$results" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1])]
for build in dict.fromkeys(r["build"] for r in runs):
    mine = [r for r in runs if r["build"] == build and r.get("alive")]
    for key in ("steady_cpu_seconds", "cpu_seconds", "peak_rss_mb"):
        values = [r[key] for r in mine]
        if values:
            print(f"{build}: {key} median {statistics.median(values):.3f} (min {min(values)}, max {max(values)}, n={len(values)})")
peer = [r for r in runs if r["build"] == "goodvibes" and r.get("alive")]
for build in dict.fromkeys(r["build"] for r in runs if r["build"] != "goodvibes"):
    mine = [r for r in runs if r["build"] == build and r.get("alive")]
    for key in ("steady_cpu_seconds", "peak_rss_mb"):
        ours, theirs = [r[key] for r in mine if key in r], [r[key] for r in peer if key in r]
        if ours and theirs:
            print(f"{build}: {key} ratio to goodvibes {statistics.median(ours) / statistics.median(theirs):.2f}")
PY
