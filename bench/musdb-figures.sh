#!/usr/bin/env bash
# The stem engine on real recordings: the MUSDB18 7-second previews (rebuilt
# by bench/musdb-corpus.sh), each stem's SDR and its gain over mix/4 for the
# engine as installed (and for further settings files, one column each), the
# ideal-ratio-mask ceiling on the same clips, the engine's speed on a whole
# song and its memory on a 10-minute one (each settings file in turn).
#   bash bench/musdb-figures.sh [BUILD_DIR] [CORPUS_DIR] [--settings FILE]...
# The test split is for reporting only: nothing is tuned on it.
set -euo pipefail
build="${1:-build}"
corpus="${2:-/work/corpora/musdb}"
shift $(( $# < 2 ? $# : 2 ))
bench="$build/bench/brimza_stem_bench"
[ -x "$bench" ] || { echo "build brimza_stem_bench first ($bench)" >&2; exit 1; }
[ -d "$corpus/test" ] || { echo "no corpus in $corpus: run bench/musdb-corpus.sh first" >&2; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
for split in test train; do
  echo "== $split split"
  "$bench" score "$corpus/$split" "$@" | sed -n '/^SDR in/,$p'
  /usr/bin/python3 "$here/ideal-masks.py" "$corpus/$split" | tail -2
done
# A whole song of real music: the clips one after another.
long="$corpus/long-10min.wav"
if [ ! -f "$long" ]; then
  list="$(mktemp)"
  for d in "$corpus"/test/*/ "$corpus"/train/*/; do printf "file '%s'\n" "$(printf %s "${d}mix.wav" | sed "s/'/'\\\\''/g")"; done > "$list"
  ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$list" -t 600 -c:a pcm_f32le "$long"
  rm -f "$list"
fi
echo "== speed and memory (10-minute song, one core)"
# One process per settings file, so each peak memory is its own.
settings=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--settings" ] && [ $# -ge 2 ]; then settings+=("$2"); shift 2; else shift; fi
done
if [ ${#settings[@]} -eq 0 ]; then
  "$bench" split "$long"
else
  for s in "${settings[@]}"; do
    echo "-- $s"
    "$bench" split "$long" --settings "$s"
  done
fi
