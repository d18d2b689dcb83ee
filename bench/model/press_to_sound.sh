#!/usr/bin/env bash
# From a press on a history row an hour back to sound (bench_press_to_sound), under a private
# PulseAudio server whose null sink is paced like a sound card and recorded from its monitor.
# Usage: bench/model/press_to_sound.sh BUILD_DIR [--speed X] [--presses N]
# Needs: pulseaudio (parec), ffmpeg.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
shift || true
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${ORVO_SHARED_TOOLS:-$root/../shared/tools}
bench="$build/bin/bench_press_to_sound"
for tool in pulseaudio parec ffmpeg; do
  command -v "$tool" >/dev/null || { echo "press to sound: $tool is not installed" >&2; exit 2; }
done
[ -x "$bench" ] || { echo "press to sound: $bench not built" >&2; exit 2; }
exec "$tools/with_pulse.sh" "$bench" "$@"
