#!/usr/bin/env bash
# The gap heard when the output changes under a playing stream, and the time from a volume
# change to hearing it on the second output, from recordings of two PulseAudio null sinks'
# monitors (see output_switch.c). Usage: bench/engine/output_switch.sh [ROUNDS]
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
for sink in a b; do
  date +%s.%N > $work/\$sink.start
  parec -d \$sink.monitor --format=s16le --rate=8000 --channels=1 --latency-msec=10 > $work/\$sink.raw &
  echo \$! >> $work/recorders
done
sleep 0.5
$work/switch > $work/times
sleep 0.5
kill \$(cat $work/recorders)
INNER
chmod +x "$work/inner.sh"
for round in $(seq 1 "$rounds"); do
  rm -f "$work/recorders"
  "$tools/with_pulse.sh" "$work/inner.sh" >/dev/null 2>&1
  python3 - "$work" <<'PY'
import array, sys
work = sys.argv[1]
rate, window = 8000, 80  # 10 ms windows
def levels(name):
    samples = array.array("h")
    samples.frombytes(open(f"{work}/{name}.raw", "rb").read())
    start = float(open(f"{work}/{name}.start").read())
    return start, [max(abs(min(samples[i:i + window])), abs(max(samples[i:i + window]))) if samples[i:i + window] else 0
                   for i in range(0, len(samples), window)]
times = dict(line.split() for line in open(f"{work}/times"))
moved, volumed = float(times["move"]), float(times["volume"])
a_start, a = levels("a")
b_start, b = levels("b")
heard = 1000
last_a = max(i for i, level in enumerate(a) if level > heard) * 0.01 + a_start
first_b = min(i for i, level in enumerate(b) if level > heard) * 0.01 + b_start
loud = max(b)
after = [i for i, level in enumerate(b) if i * 0.01 + b_start > volumed and level < loud * 0.3]
# A monitor's recording need not begin when its recorder starts, so times are read within the
# recordings: the gap between the two (started together), and on b the time from the sound's
# arrival to its drop, less the time between the move and the volume change.
drop = after[0] * 0.01 + b_start
started, volume_a = float(times["start"]), float(times["volumeA"])
first_a = min(i for i, level in enumerate(a) if level > heard)
loud_a = max(a)
drop_a = min(i for i, level in enumerate(a) if i > first_a and level < loud_a * 0.7)
print(f"volume heard on a {1000 * ((drop_a - first_a) * 0.01 - (volume_a - started)):.0f} ms after the change "
      "(counted from the start of the sound, so it includes the time the stream took to start)")
print(f"gap {max(0.0, first_b - last_a) * 1000:.0f} ms; volume heard on b "
      f"{1000 * ((drop - first_b) - (volumed - moved)):.0f} ms after the change (counted from the move's arrival)")
PY
done
