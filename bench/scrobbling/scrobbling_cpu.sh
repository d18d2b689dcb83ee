#!/usr/bin/env bash
# The CPU of the whole program with scrobbling on against off: the program as a listener starts it
# plays the local station (a song every 40 s, so listens fall due) under Xvfb into a paced
# PulseAudio null sink, signed in to a local ListenBrainz stand-in (on) or not (off), alternately,
# ROUNDS times each. Both run on a private session bus with gnome-keyring as the secret store; for
# "on" the token is put there first, as the program's sign-in does. Prints one JSON line per run,
# then the median and spread (min-max) of each case.
# Run it on an otherwise idle machine.
# Usage: bench/scrobbling/scrobbling_cpu.sh BUILD [SECONDS] [ROUNDS]   (default 60 s, 3 rounds)
set -euo pipefail
build=$(cd "$1" && pwd)
secs=${2:-60}
rounds=${3:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
. "$root/bench/lib/station.sh"

for tool in xvfb-run pulseaudio python3 dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "scrobbling cpu: $tool is not installed" >&2; exit 2; }
done
for program in bin/orvo-rozedoz bin/bench_store_token; do
  [ -x "$build/$program" ] || { echo "scrobbling cpu: $build/$program not built" >&2; exit 2; }
done

work=$(mktemp -d)
token=bench-token-$RANDOM$RANDOM
fake_pid=
cleanup() {
  stop_station
  exec 4>&- 2>/dev/null || true
  if [ -n "$fake_pid" ]; then wait "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
start_station "$work" --track-seconds 40 || { echo "scrobbling cpu: the station did not start" >&2; exit 1; }

# The stand-in ends when this script closes its standard input (descriptor 4).
mkfifo "$work/fake_in"
python3 -B "$root/bench/scrobbling/fake_listenbrainz.py" --token "$token" --max-seconds 7200 \
  < "$work/fake_in" > "$work/fake_out" 2>&1 &
fake_pid=$!
exec 4> "$work/fake_in"
for _ in $(seq 1 100); do grep -q '^http' "$work/fake_out" 2>/dev/null && break; sleep 0.1; done
listenbrainz=$(grep -m 1 '^http' "$work/fake_out") || { echo "scrobbling cpu: the stand-in did not start" >&2; exit 1; }

# One run: $1 on or off, $2 run name.
run_case() {
  local mode=$1 name=$2
  local home="$work/$name"
  make_profile "$home" autoPlayOnLaunch=true showVinyl=false
  local sign_in=true
  if [ "$mode" = on ]; then
    printf '[scrobbling]\nlistenbrainz\\account=bench\nlistenbrainz\\server=%s\n' "$listenbrainz" \
      >> "$home/config/orvo/rozedoz.conf"
    sign_in="$build/bin/bench_store_token $token"
  fi
  # The keyring keeps its files in the profile and ends with the private bus.
  cat > "$home/inner.sh" <<INNER
#!/usr/bin/env bash
$(profile_exports "$home")
printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
$sign_in || { echo '{"alive": false, "error": "token not stored"}' > "$home/result.json"; exit 1; }
"$tools/measure.sh" "$home/result.json" "$secs" "$build/bin/orvo-rozedoz"
INNER
  chmod +x "$home/inner.sh"
  local before
  before=$(grep -c 'submit-listens' "$work/fake_out" || true)
  xvfb-run -a -s '-screen 0 1280x1024x24' "$tools/with_pulse.sh" \
    dbus-run-session -- "$home/inner.sh" >/dev/null 2>&1 || true
  local playing posts
  playing=$(grep -c '\[player\] state playing=true processing=ready' "$(profile_log "$home")" 2>/dev/null || true)
  posts=$(( $(grep -c 'submit-listens' "$work/fake_out" || true) - before ))
  python3 - "$home/result.json" "$name" "$mode" "$playing" "$posts" <<'PY'
import json, os, sys
path, name, mode, playing, posts = sys.argv[1:]
text = open(path).read() if os.path.exists(path) else ""
r = json.loads(text) if text.strip() else {"alive": False}
r.update({"case": name, "scrobbling": mode, "reached_playing": int(playing or 0) > 0,
          "listenbrainz_posts": int(posts)})
print(json.dumps(r))
PY
}

results="$work/results.jsonl"
for round in $(seq 1 "$rounds"); do
  for mode in on off; do
    run_case "$mode" "$mode-$round" | tee -a "$results"
  done
done
python3 - "$results" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1])]
for mode in ("on", "off"):
    mine = [r for r in runs if r["scrobbling"] == mode and r.get("alive")]
    for key in ("steady_cpu_seconds", "cpu_seconds", "peak_rss_mb"):
        values = [r[key] for r in mine]
        if values:
            print(f"scrobbling {mode}: {key} median {statistics.median(values):.3f} "
                  f"(min {min(values)}, max {max(values)}, n={len(values)})")
PY
