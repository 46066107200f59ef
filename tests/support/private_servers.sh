# Sourced by the scripts that run the application: a private JACK server on
# the dummy back end and a private virtual X server, each on a name or
# display number nobody else uses, with their process ids in jack_pid and
# xvfb_pid for the caller's cleanup. Both call the caller's fail function
# when a server does not come up. $home is the caller's scratch folder.

# start_private_jack SERVER-NAME: 48 kHz, 512-sample periods, no real-time.
start_private_jack() {
  jackd --no-realtime -n "$1" -d dummy -r 48000 -p 512 >"$home/jackd.txt" 2>&1 &
  jack_pid=$!
  for _ in $(seq 1 300); do
    jack_lsp -s "$1" >/dev/null 2>&1 && break
    kill -0 "$jack_pid" 2>/dev/null || fail "jackd did not start"
    sleep 0.1
  done
  jack_lsp -s "$1" >/dev/null 2>&1 || fail "jackd does not answer"
}

# start_private_x WIDTHxHEIGHT: the X server picks a free display number
# itself (-displayfd); DISPLAY is set to it.
start_private_x() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$home/display.txt" >"$home/xvfb.txt" 2>&1 &
  xvfb_pid=$!
  local display_number=""
  for _ in $(seq 1 300); do
    display_number=$(head -n 1 "$home/display.txt" 2>/dev/null)
    [ -n "$display_number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    sleep 0.1
  done
  [ -n "$display_number" ] || fail "Xvfb did not report its display"
  export DISPLAY=":$display_number"
}

# stop_pid PID: asks a process to end, then ends it after 5 s; nothing for
# an empty id.
stop_pid() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
