#!/usr/bin/env bash
# Starts the real application once for each file it reads at start-up,
# damaged in each way a crash, a disk or a hand damages a file (100,000
# opening brackets, one line of a megabyte, cut in half, invalid UTF-8,
# binary, a folder in the file's place), in a fresh user folder holding good
# versions of all the other files. Each time the window must appear, the
# damaged file must be set aside whole and the other files must stay as they
# were; the application then quits cleanly. With the deepest damage it is
# started a second time, which must be an ordinary start. Prints how long
# each window took to appear. Everything it starts is stopped by its PID.
set -u
app="$(readlink -f "$1")"

work=$(mktemp -d)
home="$work" # where private_servers.sh keeps its logs
runner_pid=""
xvfb_pid=""

. "$(dirname "$0")/../support/private_servers.sh"

cleanup() {
  stop_pid "$runner_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $1"; [ -f "$work/app.txt" ] && tail -n 30 "$work/app.txt"; exit 1; }

start_private_x 1280x800

# Where each file lies below a user folder, and the good version of each.
files=(cues midi quarantine exclusions settings)
declare -A path=(
  [cues]=".config/BrimzaPlug/BrimzaPlugKORVANE/Cue Points.json"
  [midi]=".config/BrimzaPlug/BrimzaPlugKORVANE/GlobalMidiMappings.json"
  [quarantine]=".config/BrimzaPlug/BrimzaPlugKORVANE/PluginScanQuarantine.txt"
  [exclusions]=".config/BrimzaPlugKORVANE/fx-manufacturer-exclusions.txt"
  [settings]=".config/BrimzaPlugKORVANE.settings"
)
good="$work/good"
mkdir -p "$good"

# run_app USER-FOLDER: starts the application there, waits (generously) for
# its window, checks that it is still running, asks it to quit and waits for
# it to end. Sets window_ms; fails on any of it.
run_app() {
  local user="$1" started now id rc
  HOME="$user" XDG_CONFIG_HOME="$user/.config" "$app" >"$work/app.txt" 2>&1 &
  runner_pid=$!
  started=$(date +%s%N)
  id=""
  for _ in $(seq 1 600); do
    id=$(xdotool search --onlyvisible --pid "$runner_pid" --name '^BrimzaPlugKORVANE$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    kill -0 "$runner_pid" 2>/dev/null || break
    sleep 0.1
  done
  now=$(date +%s%N)
  [ -n "$id" ] || fail "no window ($label)"
  window_ms=$(( (now - started) / 1000000 ))
  sleep 0.5
  kill -0 "$runner_pid" 2>/dev/null || fail "the application ended after its window appeared ($label)"
  kill -TERM "$runner_pid"
  for _ in $(seq 1 300); do kill -0 "$runner_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$runner_pid" 2>/dev/null; then
    stop_pid "$runner_pid"; runner_pid=""
    fail "the application did not quit ($label)"
  fi
  wait "$runner_pid"; rc=$?
  runner_pid=""
  [ "$rc" -eq 0 ] || fail "exit status $rc ($label)"
}

# The good files: what the application itself writes for the two global
# files, plus a quarantine and an exclusions list of our own.
label="good files"
base="$work/base"
mkdir -p "$base/.config/BrimzaPlug/BrimzaPlugKORVANE" "$base/.config/BrimzaPlugKORVANE"
printf '{"fnv64:1:3": [1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0]}' >"$base/${path[cues]}"
printf '/nonexistent/Crashy.vst3\r\n' >"$base/${path[quarantine]}"
printf 'Maker One\r\nMaker Two' >"$base/${path[exclusions]}"
run_app "$base"
for f in "${files[@]}"; do
  [ -f "$base/${path[$f]}" ] || fail "the application did not leave a $f file"
  cp "$base/${path[$f]}" "$good/$f"
done
cmp -s "$good/cues" <(printf '{"fnv64:1:3": [1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0]}') || fail "the cue database did not come back as it was"

# damage KIND FILE TARGET: puts the damaged version of FILE's good copy at TARGET.
damage() {
  local kind="$1" source="$good/$2" target="$3"
  case "$kind" in
    deep) head -c 100000 /dev/zero | tr '\0' '[' >"$target" ;;
    long-line) head -c 1048576 /dev/zero | tr '\0' 'x' >"$target" ;;
    truncated) head -c $(( $(stat -c %s "$source") / 2 )) "$source" >"$target" ;;
    invalid-utf8) { head -c 3 "$source"; printf '\xc3\x28\xff'; tail -c +4 "$source"; } >"$target" ;;
    binary) head -c 4096 "$app" >"$target" ;;
    folder) mkdir "$target" && printf 'inside' >"$target/inside.txt" ;;
  esac
}

# A quarantine or exclusions list cut short is still a list, read as it is.
is_line_file() { [ "$1" = quarantine ] || [ "$1" = exclusions ]; }

slowest=0
report=""
for f in "${files[@]}"; do
  for kind in deep long-line truncated invalid-utf8 binary folder; do
    label="$f: $kind"
    user="$work/user"
    rm -rf "$user"
    for g in "${files[@]}"; do
      mkdir -p "$(dirname "$user/${path[$g]}")"
      cp "$good/$g" "$user/${path[$g]}"
    done
    target="$user/${path[$f]}"
    rm -f "$target"
    damage "$kind" "$f" "$target"
    cp -r "$target" "$work/damaged"

    run_app "$user"
    report="$report$(printf '%-12s %-13s window after %d ms' "$f" "$kind" "$window_ms")"$'\n'
    [ "$window_ms" -gt "$slowest" ] && slowest=$window_ms

    name=$(basename "$target")
    stem="${name%.*}"
    ext="${name##*.}"
    aside=$(find "$(dirname "$target")" -maxdepth 1 -name "$stem.unreadable-*.$ext" | head -n 1)
    if [ "$kind" = truncated ] && is_line_file "$f"; then
      [ -z "$aside" ] || fail "a readable list was set aside ($label)"
    else
      [ -n "$aside" ] || fail "the damaged file was not set aside ($label)"
      if [ "$kind" = folder ]; then
        [ -f "$aside/inside.txt" ] || fail "the folder set aside lost its contents ($label)"
      else
        cmp -s "$aside" "$work/damaged" || fail "the file set aside differs from the damaged file ($label)"
      fi
    fi
    rm -rf "$work/damaged"

    for g in "${files[@]}"; do
      [ "$g" = "$f" ] && continue
      # The wrapper writes its settings again at every quit; the others
      # must come back byte for byte.
      if [ "$g" = settings ]; then
        [ -f "$user/${path[$g]}" ] || fail "the settings file went missing ($label)"
      else
        cmp -s "$user/${path[$g]}" "$good/$g" || fail "the $g file changed ($label)"
      fi
      gname=$(basename "${path[$g]}")
      [ -z "$(find "$(dirname "$user/${path[$g]}")" -maxdepth 1 -name "${gname%.*}.unreadable-*")" ] \
        || fail "a good file was set aside ($label)"
    done

    # The next start is an ordinary one.
    if [ "$kind" = deep ]; then
      label="$f: start after $kind"
      before=$(find "$user" -name "*.unreadable-*" | wc -l)
      run_app "$user"
      report="$report$(printf '%-12s %-13s window after %d ms' "$f" "next start" "$window_ms")"$'\n'
      [ "$(find "$user" -name "*.unreadable-*" | wc -l)" -eq "$before" ] || fail "the next start set a file aside ($label)"
    fi
  done
done

printf '%s' "$report"
echo "slowest window: $slowest ms"
exit 0
