#!/usr/bin/env bash
# The application passes audio for real: starts a private JACK server on the
# dummy back end (48 kHz, 512-sample periods, no real-time scheduling), starts
# the standalone application on a private virtual X server with a settings
# file that opens JACK with its inputs unmuted, switches the deck from the
# song to the live input the way a performer does (ADVANCED, then MODE on the
# deck panel), plays a 440 Hz tone into the application's inputs and checks
# that the tone comes back from its outputs. Everything it starts is stopped
# again, whatever happens.
set -u
app="$1"
probe="$2"

home=$(mktemp -d)
server="brimza-audio-test-$$"
jack_pid=""
runner_pid=""
xvfb_pid=""

. "$(dirname "$0")/../support/private_servers.sh"

cleanup() {
  stop_pid "$runner_pid"
  stop_pid "$jack_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$home"
}
trap cleanup EXIT

fail() { echo "$1"; for f in jackd.txt xvfb.txt app.txt; do [ -f "$home/$f" ] && { echo "--- $f"; tail -n 40 "$home/$f"; }; done; exit 1; }

export HOME="$home" XDG_CONFIG_HOME="$home/.config"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1

# The wrapper's settings: JACK with the dummy system ports, inputs on and
# not muted (the wrapper mutes the input unless told otherwise). The user has
# been asked about global keys already: the question's box would take the
# clicks below.
mkdir -p "$home/.config"
cat > "$home/.config/BrimzaPlugKORVANE.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="BrimzaPlugKORVANEAccessibilityPromptShown" val="1"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"
                 audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
</PROPERTIES>
EOF

start_private_jack "$server"

# A private X server, so the clicks below reach this application and
# nothing else.
start_private_x 1280x800

"$app" >"$home/app.txt" 2>&1 &
runner_pid=$!

# The editor fills the window's content area: on a 1280 x 800 screen it is
# 931 x 740, inside a 4-pixel border under the 26-pixel title bar. Its layout
# there is pinned by EditorLayout.TheAudioTestsClicksHitTheDeckPanelsModeControls.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^BrimzaPlugKORVANE$' | head -n 1)
[ -n "$window" ] || fail "the application window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
editor_w=931
editor_h=740
border=$(( (WIDTH - editor_w) / 2 ))
top=$(( HEIGHT - editor_h - border ))
[ "$border" -ge 0 ] && [ "$top" -ge 0 ] || fail "unexpected window size ${WIDTH}x${HEIGHT}"
# The pixels of the editor's area around (x, y), 120 x 24, as one checksum.
look() {
  import -window "$window" -crop 120x24+$(( border + $1 - 60 ))+$(( top + $2 - 12 )) -depth 8 rgb:- 2>/dev/null | md5sum
}
# Waits (at most 30 s) until the area around (x, y) looks the same twice in
# a row: the editor has drawn what it was asked to.
settle() {
  local previous="" current
  for _ in $(seq 1 150); do
    current=$(look "$1" "$2")
    [ "$current" = "$previous" ] && return 0
    previous=$current
    sleep 0.2
  done
}
# Clicks at (x, y) of the editor, then waits until the editor has taken the
# click: the area around (wx, wy) changes. The pointer is moved first and
# the area's look taken once the editor has drawn any hover. However late a
# busy machine runs the application, the next click never comes before the
# editor has taken this one.
click_and_wait() {
  local before
  xdotool mousemove --sync $(( X + border + $1 )) $(( Y + top + $2 ))
  settle "$3" "$4"
  before=$(look "$3" "$4")
  xdotool click 1
  for _ in $(seq 1 300); do
    [ "$(look "$3" "$4")" != "$before" ] && return 0
    sleep 0.1
  done
  fail "the click at $1,$2 changed nothing at $3,$4 within 30 s"
}
click_and_wait 866 323 65 323 # ADVANCED opens the deck panel's setup row: MODE shows
click_and_wait 65 323 65 323  # MODE: the deck now passes the live input (MODE: INPUT)

"$probe" BrimzaPlugKORVANE 4 440 0.25 || fail "the tone did not come back through the application"

jack_lsp -s "$server" -c BrimzaPlugKORVANE 2>/dev/null
echo "the tone passed through the application"
exit 0
