#!/usr/bin/env bash
# The paced cue benchmark once per song format, all side by side (each run is
# paced at the device period and mostly waits, so they share the machine):
# presses whose block starts on the cue's first sample, presses heard within
# 5 ms, and blocks not yet buffered (seek gaps, dropouts) per format.
#
#   bench/cue-formats.sh BUILD_DIR [BLOCKS]   (default 100000 blocks each)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [BLOCKS]}
blocks=${2:-100000}
bench="$build/bench/brimza_playback_bench"
[ -x "$bench" ] || { echo "build brimza_playback_bench first ($bench)" >&2; exit 2; }

out=$(mktemp -d)
pids=()
formats=(wav flac ogg_vorbis mp3_cbr mp3_vbr m4a_aac m4a_alac opus)
for format in "${formats[@]}"; do
  "$bench" --blocks "$blocks" --scenario cues --format "$format" > "$out/$format.txt" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
for format in "${formats[@]}"; do
  echo "== $format"
  grep -E "^cues|cue presses" "$out/$format.txt" || cat "$out/$format.txt"
done
rm -rf "$out"
exit $status
