#!/usr/bin/env bash
# CPU of the standalone application on a private virtual X server with a
# private JACK server (dummy back end), as percent of one core over a
# measuring window: idle with no song, then with a song playing (waveform and
# turntable moving). In the same run, a plain framework window of the same
# size, idle and repainted 30 times a second, gives the baseline, so the
# figures say something also on a busy machine.
#
#   bench/app_cpu.sh build/BrimzaPlugKORVANE_artefacts/Release/Standalone/BrimzaPlugKORVANE \
#                    build/bench/brimza_plain_window [seconds] [screenshot-folder]
#
# Figures come from the processes' own CPU time (/proc/PID/stat, user +
# system), not from timing. "main" is the message thread alone, where all
# painting happens. Where perf can place probes (root, uprobes), the frames
# the waveform view and the turntable paint while the song plays are counted
# too; the views ask for 30 a second. Everything started here is stopped by
# its process id, and the probes are removed again.
set -u
app="$1"
plain="$2"
seconds="${3:-20}"
shots="${4:-}"

home=$(mktemp -d)
server="brimza-cpu-bench-$$"
jack_pid=""
xvfb_pid=""
run_pid=""

. "$(dirname "$0")/../tests/support/private_servers.sh"

probe_group="brimzabench$$"
cleanup() {
  perf probe -q -d "$probe_group:*" >/dev/null 2>&1
  stop_pid "$run_pid"
  stop_pid "$jack_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$home"
}
trap cleanup EXIT

fail() { echo "$1"; for f in jackd.txt xvfb.txt app.txt; do [ -f "$home/$f" ] && { echo "--- $f"; tail -n 20 "$home/$f"; }; done; exit 1; }

export HOME="$home" XDG_CONFIG_HOME="$home/.config"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1
ticks=$(getconf CLK_TCK)

# A song with some shape to it: a pulsing chord, 90 s.
song="$home/Bench Song.wav"
sox -n -r 44100 -c 2 -b 16 "$song" synth 90 square 110 sine 220 sine 331 tremolo 2 80 gain -6 >/dev/null 2>&1 \
  || fail "sox could not make the song"

start_private_jack "$server"
# A screen large enough that the window opens at its default 1032 x 820.
start_private_x 1920x1200

# The wrapper's settings; with a song, also the processor state that names it
# (the framework's binary XML in its own base-64 form). The user has been
# asked about global keys already: the question's box would take the clicks.
write_settings() {
  local state=""
  if [ -n "$1" ]; then
    state=$(python3 - "$1" <<'PY'
import struct, sys
from xml.sax.saxutils import quoteattr
xml = ('<STATE deckSong=%s/>' % quoteattr(sys.argv[1])).encode('utf-8')
data = struct.pack('<II', 0x21324356, len(xml)) + xml + b'\0'
table = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
bits = int.from_bytes(data, 'little')
chars = ((len(data) * 8) + 5) // 6
print('%d.%s' % (len(data), ''.join(table[(bits >> (6 * i)) & 63] for i in range(chars))))
PY
)
    state="  <VALUE name=\"filterState\" val=\"$state\"/>"
  fi
  mkdir -p "$home/.config"
  cat > "$home/.config/BrimzaPlugKORVANE.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="1"/>
  <VALUE name="BrimzaPlugKORVANEAccessibilityPromptShown" val="1"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"
                 audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
$state
</PROPERTIES>
XML
}

# utime + stime of a process (or one of its threads), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "$1" 2>/dev/null || echo 0; }

# Measures $run_pid for $seconds: prints "<process %> <main thread %>".
measure() {
  local a0 m0 a1 m1
  a0=$(cpu_ticks "/proc/$run_pid/stat"); m0=$(cpu_ticks "/proc/$run_pid/task/$run_pid/stat")
  sleep "$seconds"
  a1=$(cpu_ticks "/proc/$run_pid/stat"); m1=$(cpu_ticks "/proc/$run_pid/task/$run_pid/stat")
  kill -0 "$run_pid" 2>/dev/null || fail "the measured program ended early"
  awk -v a="$((a1 - a0))" -v m="$((m1 - m0))" -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "%.1f %.1f", 100 * a / t / s, 100 * m / t / s }'
}

# Starts the application and waits for its window; sets window, border, top.
start_app() {
  "$app" >"$home/app.txt" 2>&1 &
  run_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^BrimzaPlugKORVANE$' | head -n 1)
  [ -n "$window" ] || fail "the application window did not appear"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  border=$(( (WIDTH - 1032) / 2 ))
  top=$(( HEIGHT - 820 - border ))
  [ "$border" -ge 0 ] && [ "$top" -ge 0 ] || fail "the window is ${WIDTH}x${HEIGHT}, not the default size"
  sleep 3 # start-up work (song decoding, inventory) is not what is measured
}

shot() { [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/$1.png" 2>/dev/null; return 0; }

write_settings ""
start_app
idle=$(measure)
shot app-idle
stop_pid "$run_pid"; run_pid=""

# Probes on the two views' paint routines, by address (C++ names).
frames_note="frames not counted (perf probes unavailable)"
probe_view() {
  local address
  address=$(nm "$app" 2>/dev/null | awk -v s="$2" '$3 == s { print "0x" $1; exit }')
  [ -n "$address" ] && perf probe -q -x "$app" -a "$probe_group:$1=$address" >/dev/null 2>&1
}
probes=""
if command -v perf >/dev/null && probe_view wave _ZN6brimza15ActivityDisplay5paintERN4juce8GraphicsE \
   && probe_view vinyl _ZN6brimza12VinylDisplay5paintERN4juce8GraphicsE; then
  probes="-e $probe_group:wave -e $probe_group:vinyl"
fi

write_settings "$song"
start_app
# PLAY on the deck panel: row 1 of the panel at (20, 314), after LOAD SONG
# and STEM SPLIT.
xdotool mousemove --sync $(( X + border + 239 )) $(( Y + top + 334 )) click 1
sleep 2
if [ -n "$probes" ]; then
  perf stat -x, $probes -p "$run_pid" -o "$home/frames.txt" -- sleep "$seconds" >/dev/null 2>&1 &
  perf_pid=$!
fi
playing=$(measure)
if [ -n "$probes" ]; then
  wait "$perf_pid" 2>/dev/null
  frames_note=$(awk -F, -v s="$seconds" '/wave/ { w = $1 } /vinyl/ { v = $1 }
    END { printf "song playing: waveform %.1f frames/s, turntable %.1f frames/s (asked: 30)", w / s, v / s }' "$home/frames.txt")
fi
shot app-playing
stop_pid "$run_pid"; run_pid=""

run_plain() {
  "$plain" "$1" $(( seconds + 4 )) >"$home/plain.txt" 2>&1 &
  run_pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^PlainWindowBaseline$' >/dev/null || fail "the plain window did not appear"
  sleep 1
  measure
  wait "$run_pid" 2>/dev/null; run_pid=""
}
plain_idle=$(run_plain idle)
plain_animate=$(run_plain animate)
frames=$(awk '{ print $2 }' "$home/plain.txt")

echo "CPU over ${seconds} s, percent of one core (process / message thread)"
printf '%-44s %8s %8s\n' "run" "process" "main"
row() { set -- "$1" $2; printf '%-44s %8s %8s\n' "$1" "$2" "$3"; }
row "application, idle, no song" "$idle"
row "application, song playing" "$playing"
row "plain window, idle" "$plain_idle"
row "plain window, repainted 30/s" "$plain_animate"
echo "plain window frames in $(( seconds + 4 )) s: $frames"
echo "$frames_note"
