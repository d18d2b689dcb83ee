# Sourced by the bench scripts: the local station on free loopback ports, and listeners' profiles
# that play it through its station file, as a listener's own would.
# Needs `root`, the repository's folder, set by the script that sources it, and for run_inner
# `tools`, the shared tools' folder.

station_pid=

# bench_prepare NAME TOOL...: ends the script (status 2) when a tool or "$program" is missing;
# then makes `work`, a scratch folder that goes, with the station, when the script ends.
bench_prepare() {
  local name=$1 tool; shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is not installed" >&2; exit 2; }
  done
  [ -x "$program" ] || { echo "$name: $program not built" >&2; exit 2; }
  work=$(mktemp -d)
  trap 'stop_station; rm -rf "$work"' EXIT
}

# start_station WORK [local_station.py options...]: starts the station in the background and waits
# for its ready line. Sets station_file (the program's station file for it), station_site (its
# site, for the control API) and station_url_320 (the 320 kbit/s stream, for peers). The station
# ends when the calling script ends (its standard input is a pipe the script holds), after an
# hour in any case, or with stop_station.
start_station() {
  local work=$1; shift
  station_file=$work/station.json
  mkfifo "$work/station_in"
  python3 -B "$root/tools/local_station/local_station.py" --ports 0 --station-file "$station_file" \
    --exit-on-stdin-eof --max-seconds 3600 --quiet "$@" < "$work/station_in" > "$work/station_out" 2>&1 &
  station_pid=$!
  exec 3> "$work/station_in"
  for _ in $(seq 1 600); do grep -q '"site"' "$work/station_out" 2>/dev/null && break; sleep 0.2; done
  grep -q '"site"' "$work/station_out" || return 1
  local ready
  ready=$(grep -m 1 '^{' "$work/station_out")
  station_site=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["site"])' "$ready")
  station_url_320=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["endpoints"]["/radioorvo"])' "$ready")
}

stop_station() {
  if [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null; then
    wait "$station_pid" 2>/dev/null || true
  fi
  station_pid=
}

# make_profile HOME SETTING...: a listener's profile in HOME: its folders, ALSA's default into
# PulseAudio, the settings given ("autoPlayOnLaunch=true", ...) and the station's file in the
# configuration folder.
make_profile() {
  local home=$1; shift
  mkdir -p "$home/config/orvo" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$home/.asoundrc"
  { echo "[General]"; printf '%s\n' "$@"; } > "$home/config/orvo/rozedoz.conf"
  cp "$station_file" "$home/config/orvo/station.json"
}

# profile_exports HOME: the line that points a program started from a generated script at HOME.
profile_exports() {
  echo "export HOME=$1 XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_RUNTIME_DIR=$1/runtime"
}

# profile_log HOME: the program's log file in the profile.
profile_log() {
  echo "$1/data/orvo/rozedoz/logs/orvo_rozedoz.log"
}

# inner_head HOME [LEVELS_DIR]: the head of HOME/inner.sh, the script run_inner runs: the profile's
# exports and wait_log TEXT, which waits up to 30 s for TEXT in the program's log. With LEVELS_DIR,
# the null sink's monitor is recorded into LEVELS_DIR/null.levels from then on, each 10 ms stamped
# as it arrives (bench/lib/monitor_levels.py), until the script calls stop_recording.
inner_head() {
  local home=$1 levels=${2:-}
  echo "#!/usr/bin/env bash"
  profile_exports "$home"
  echo "wait_log() { for _ in \$(seq 1 300); do grep -q \"\$1\" \"$(profile_log "$home")\" 2>/dev/null && return 0; sleep 0.1; done; return 1; }"
  [ -n "$levels" ] || return 0
  cat <<HEAD
# An idle null sink's monitor delivers in bursts, seconds apart: a silent stream keeps the sink
# playing, so that what arrives is what is being played, also while the program plays nothing.
pacat --playback -d null --format=s16le --rate=8000 --channels=1 < /dev/zero &
keep_playing=\$!
python3 "$root/bench/lib/monitor_levels.py" record "$levels" null &
recorder=\$!
for _ in \$(seq 1 100); do [ -s "$levels/null.levels" ] && break; sleep 0.1; done
stop_recording() { kill \$recorder \$keep_playing; wait \$recorder \$keep_playing 2>/dev/null; }
HEAD
}

# run_inner HOME: runs HOME/inner.sh in a virtual display, with a private sound server whose null
# sink is paced like a sound card.
run_inner() {
  chmod +x "$1/inner.sh"
  xvfb-run -a -s '-screen 0 1280x1024x24' "$tools/with_pulse.sh" "$1/inner.sh" >/dev/null 2>&1 || true
}
