#!/usr/bin/env bash
# Does a stem split cost the performance a dropout? The paced playback
# benchmark (fx scenario: song, four stems, effects, MIDI) runs on two cores
# alone, then beside splits of a song at normal priority, then beside splits
# at the priority the program's stem worker uses, all three pinned to the
# same two cores with taskset.
#   bash bench/split-beside-playback.sh [BUILD_DIR] [SONG] [BLOCKS]
# SONG defaults to a 5-minute song (bench/musdb-figures.sh makes
# long-10min.wav; any long file will do); BLOCKS to 12000 (about 2 minutes).
set -euo pipefail
build="${1:-build}"
song="${2:-/work/corpora/musdb/long-5min.wav}"
blocks="${3:-12000}"
cores="${CORES:-0,1}"
playback="$build/bench/brimza_playback_bench"
stem="$build/bench/brimza_stem_bench"
for p in "$playback" "$stem"; do [ -x "$p" ] || { echo "build $(basename "$p") first" >&2; exit 1; }; done
[ -f "$song" ] || { echo "no song at $song" >&2; exit 1; }

run() { # $1: label, $2: split priority flag or "none"
  local label="$1" flag="$2" log pid splits=0
  log="$(mktemp)"
  taskset -c "$cores" "$playback" --blocks "$blocks" --scenario fx > "$log" 2>&1 &
  pid=$!
  if [ "$flag" != none ]; then
    sleep 3
    while kill -0 "$pid" 2>/dev/null; do
      # The split is stopped when the playback ends.
      timeout 600 taskset -c "$cores" "$stem" split "$song" $flag > /dev/null 2>&1 &
      local split=$!
      while kill -0 "$pid" 2>/dev/null && kill -0 "$split" 2>/dev/null; do sleep 1; done
      kill "$split" 2>/dev/null || true
      wait "$split" 2>/dev/null || true
      splits=$((splits + 1))
    done
  fi
  wait "$pid" || true
  echo "== $label (splits started: $splits)"
  grep -E "^scene|^fx " "$log"
  rm -f "$log"
}
run "playback alone on cores $cores" none
run "beside a split at normal priority" ""
run "beside a split at background priority (as the program runs it)" --background
