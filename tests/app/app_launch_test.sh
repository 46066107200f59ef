#!/usr/bin/env bash
# Launches the standalone application under a virtual X server with a fresh
# HOME, waits for its start-up markers, asks it to quit with SIGTERM and checks
# that it ends cleanly with its global files written.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
err="$home/stderr.txt"

xvfb-run -a -s "-screen 0 1280x800x24" "$app" 2>"$err" &
runner=$!

# Waits for the markers and for the quit below generously: a busy machine
# starts and stops the application slowly.
for _ in $(seq 1 300); do
  grep -q BRIMZA_NATIVE_MLX_STEM_INPROCESS_ACTIVE "$err" 2>/dev/null && break
  sleep 0.2
done
grep -q BRIMZA_NATIVE_MLX_STEM_INPROCESS_ACTIVE "$err" || { echo "no start-up markers"; cat "$err"; kill $runner; exit 1; }
sleep 1

pid=$(pgrep -n -f -- "^$app" || true)
[ -n "$pid" ] || { echo "application is not running"; cat "$err"; exit 1; }
kill -TERM "$pid"

for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "application did not quit"; kill -KILL "$pid"; exit 1; fi
wait $runner
rc=$?

data="$home/.config/BrimzaPlug/BrimzaPlugKORVANE"
status=0
[ "$rc" -eq 0 ] || { echo "exit status $rc"; status=1; }
first=$(grep -n BRIMZA_NATIVE_MLX_STEM_M2_4_PROCESSOR_WIRED "$err" | head -1 | cut -d: -f1)
second=$(grep -n BRIMZA_NATIVE_MLX_STEM_INPROCESS_ACTIVE "$err" | head -1 | cut -d: -f1)
[ -n "$first" ] && [ -n "$second" ] && [ "$first" -lt "$second" ] || { echo "marker lines missing or out of order"; status=1; }
for f in "Cue Points.json" "GlobalMidiMappings.json"; do
  [ -f "$data/$f" ] || { echo "missing $f"; status=1; }
done
[ -f "$home/.config/BrimzaPlugKORVANE.settings" ] || { echo "the wrapper's settings file was not written"; ls -la "$home/.config"; status=1; }
# Without a MIDI sequencer the controller search says so once, not at every tick.
if [ ! -e /dev/snd/seq ]; then
  n=$(grep -c "/dev/snd/seq" "$err")
  [ "$n" -le 3 ] || { echo "the missing MIDI sequencer was reported $n times"; status=1; }
fi
[ $status -eq 0 ] || cat "$err"
exit $status
