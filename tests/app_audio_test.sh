#!/usr/bin/env bash
# The application passes audio for real: starts a private JACK server on the
# dummy back end (48 kHz, 512-sample periods, no real-time scheduling), starts
# the standalone application under a virtual X server with a settings file
# that opens JACK with its inputs unmuted, plays a 440 Hz tone into the
# application's inputs and checks that the tone comes back from its outputs
# (the deck starts in the live-input mode). Everything it starts is stopped
# again, whatever happens.
set -u
app="$1"
probe="$2"

home=$(mktemp -d)
server="brimza-audio-test-$$"
jack_pid=""
runner_pid=""

cleanup() {
  if [ -n "$runner_pid" ]; then
    app_pid=$(pgrep -P "$runner_pid" -f -- "^$app" || true)
    [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$runner_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$runner_pid" 2>/dev/null && { [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null; kill "$runner_pid" 2>/dev/null; }
    wait "$runner_pid" 2>/dev/null
  fi
  if [ -n "$jack_pid" ]; then
    kill -TERM "$jack_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT

fail() { echo "$1"; for f in jackd.txt app.txt; do [ -f "$home/$f" ] && { echo "--- $f"; tail -n 40 "$home/$f"; }; done; exit 1; }

export HOME="$home" XDG_CONFIG_HOME="$home/.config"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1

# The wrapper's settings: JACK with the dummy system ports, inputs on and
# not muted (the wrapper mutes the input unless told otherwise).
mkdir -p "$home/.config"
cat > "$home/.config/BrimzaPlugKORVANE.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"
                 audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
</PROPERTIES>
EOF

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$home/jackd.txt" 2>&1 &
jack_pid=$!
for _ in $(seq 1 100); do
  jack_lsp -s "$server" >/dev/null 2>&1 && break
  kill -0 "$jack_pid" 2>/dev/null || fail "jackd did not start"
  sleep 0.1
done
jack_lsp -s "$server" >/dev/null 2>&1 || fail "jackd does not answer"

xvfb-run -a -s "-screen 0 1280x800x24" "$app" >"$home/app.txt" 2>&1 &
runner_pid=$!

"$probe" BrimzaPlugKORVANE 4 440 0.25 || fail "the tone did not come back through the application"

jack_lsp -s "$server" -c BrimzaPlugKORVANE 2>/dev/null
echo "the tone passed through the application"
exit 0
