#!/usr/bin/env bash
# The whole program's CPU and peak memory while it plays the 320 kbit/s stream of the local
# station under Xvfb into a paced PulseAudio null sink, beside the GUI peer on the same stream.
#   Headline: the program as a listener starts it (no variable that changes its choices), cover
#   view, and the peer, alternately, ROUNDS times; medians and spread (min-max) of both, and the
#   ratio of the medians.
#   Then, once each, named cases: the turning record, hidden (the window unmapped: no frame may
#   be drawn), and each renderer forced (ORVO_SCENE_GRAPH=software|opengl).
# Run it on an otherwise idle machine.
# Usage: bench/screen/screen_benchmark.sh BUILD_DIR [SECONDS] [ROUNDS]   (default 60 s, 3 rounds)
# Needs: xvfb-run, pulseaudio, xdotool; goodvibes and dbus for the peer (skipped without them).
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
secs=${2:-60}
rounds=${3:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
program="$build/bin/orvo-rozedoz"
. "$root/bench/lib/station.sh"

bench_prepare "screen benchmark" xvfb-run pulseaudio xdotool python3
start_station "$work" || { echo "screen benchmark: the station did not start" >&2; exit 1; }

# One run of the program: $1 name, $2 forced scene graph ("" for the program's own choice),
# $3 showVinyl, $4 hide after start (0/1).
run_case() {
  local name=$1 graph=$2 vinyl=$3 hide=$4
  local home="$work/$name"
  make_profile "$home" autoPlayOnLaunch=true highQuality=true lastEndpointId=kelt-mp3-320 "showVinyl=$vinyl"
  cat > "$home/inner.sh" <<INNER
#!/usr/bin/env bash
$(profile_exports "$home")
[ -n "$graph" ] && export ORVO_SCENE_GRAPH=$graph
# Every frame the scene graph draws leaves one line in the log, to count frames while hidden.
[ "$hide" = 1 ] && export QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true"
(
  sleep 6
  if [ "$hide" = 1 ]; then
    for w in \$(xdotool search --name '^ORVO Rozedoz\$' 2>/dev/null); do xdotool windowunmap "\$w"; done
    date +%s.%N > $home/hidden_at
  fi
) &
"$tools/measure.sh" "$home/result.json" "$secs" "$program"
INNER
  chmod +x "$home/inner.sh"
  xvfb-run -a -s '-screen 0 1280x1024x24' "$tools/with_pulse.sh" "$home/inner.sh" >/dev/null 2>&1 || true
  local log
  log=$(profile_log "$home")
  local frames_hidden=""
  if [ "$hide" = 1 ] && [ -f "$home/hidden_at" ]; then
    # Frames drawn from 2 s after the unmap to the end.
    frames_hidden=$(python3 - "$log" "$(cat "$home/hidden_at")" <<'PY'
import sys, datetime
log, hidden = sys.argv[1], float(sys.argv[2]) + 2
count = 0
for line in open(log, encoding="utf-8", errors="replace"):
    # "Frame rendered with 'software' renderloop ..." or "... syncAndRender: frame rendered in ..."
    if "frame rendered" not in line.lower():
        continue
    try:
        stamp = datetime.datetime.fromisoformat(line[1:line.index("]")]).timestamp()
    except ValueError:
        continue
    if stamp >= hidden:
        count += 1
print(count)
PY
)
  fi
  local playing chosen
  playing=$(grep -c '\[player\] state playing=true' "$log" 2>/dev/null || true)
  chosen=$(grep -o '\[startup\] scene graph: .*' "$log" 2>/dev/null | head -n 1 | cut -c24- || true)
  python3 - "$home/result.json" "$name" "$graph" "$vinyl" "${frames_hidden:-}" "$playing" "$chosen" <<'PY'
import json, sys
path, name, graph, vinyl, frames, playing, chosen = sys.argv[1:]
r = json.load(open(path)) if open(path).read().strip() else {"alive": False}
r.update({"case": name, "forced_scene_graph": graph or None, "scene_graph": chosen,
          "vinyl": vinyl == "true", "reached_playing": int(playing or 0) > 0})
if frames:
    r["frames_while_hidden"] = int(frames)
print(json.dumps(r))
PY
}

run_peer() {
  "$tools/with_pulse.sh" "$tools/peer_goodvibes.sh" "$station_url_320" "$secs" "$work/peer.json" >/dev/null 2>&1 || true
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); r['case']='peer-goodvibes'; print(json.dumps(r))" "$work/peer.json"
}
have_peer=0
command -v goodvibes >/dev/null && command -v dbus-run-session >/dev/null && have_peer=1

results="$work/results.jsonl"
for round in $(seq 1 "$rounds"); do
  echo "screen benchmark: round $round of $rounds" >&2
  run_case listener "" false 0 >> "$results"
  [ "$have_peer" = 1 ] && run_peer >> "$results"
done
run_case record "" true 0 >> "$results"
run_case hidden "" true 1 >> "$results"
run_case forced-software software false 0 >> "$results"
run_case forced-opengl opengl false 0 >> "$results"
cat "$results"
python3 - "$results" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def figures(case, key):
    return [r[key] for r in rows if r.get("case") == case and r.get("alive") and key in r]
def spread(values):
    return "median %.3f (%.3f-%.3f, n=%d)" % (statistics.median(values), min(values), max(values), len(values)) if values else "none"
print("== headline: the program as a listener starts it, beside the peer, alternately ==")
for key, label in (("steady_cpu_seconds", "steady CPU s"), ("peak_rss_mb", "peak MB")):
    ours, peer = figures("listener", key), figures("peer-goodvibes", key)
    line = "%-13s program %s | goodvibes %s" % (label, spread(ours), spread(peer))
    if ours and peer:
        line += " | ratio of medians %.2f" % (statistics.median(ours) / statistics.median(peer))
    print(line)
chosen = {r.get("scene_graph") for r in rows if r.get("case") == "listener"}
print("scene graph chosen:", "; ".join(sorted(c for c in chosen if c)))
for case in ("record", "hidden", "forced-software", "forced-opengl"):
    for r in rows:
        if r.get("case") == case:
            print("%-16s steady CPU %s s, peak %s MB%s" % (case, r.get("steady_cpu_seconds"), r.get("peak_rss_mb"),
                  ", frames while hidden %s" % r["frames_while_hidden"] if "frames_while_hidden" in r else ""))
PY
