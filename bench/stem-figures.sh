#!/usr/bin/env bash
# The stem engine's figures: builds the tuning, held-out and fresh corpora
# (8 songs of 30 s each) in a folder, scores the engine beside the mix/4 and
# filter baselines on each, times one 3-minute song and how soon a
# separation stops when cancelled.
#   bash bench/stem-figures.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build="${1:-build}"
work="${2:-$(mktemp -d /tmp/brimza-stem-figures.XXXXXX)}"
bench="$build/bench/brimza_stem_bench"
[ -x "$bench" ] || { echo "build brimza_stem_bench first ($bench)" >&2; exit 1; }
for set in tuning heldout fresh; do
  [ -d "$work/$set" ] || "$bench" corpus "$work/$set" --set "$set" --songs 8 --seconds 30
  "$bench" score "$work/$set" | sed -n '/^SDR in/,$p'
done
"$bench" speed --seconds 180
"$bench" cancel --seconds 90
