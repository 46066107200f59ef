#!/bin/sh
# Refits the weights of the metrical-level choice in deck/analysis/TempoLevel.cpp on
# generated corpora, one per seed, and prints the seed-by-seed held-out
# accuracy and the weight table to paste between its @weights markers.
#   bench/tempo-level-fit.sh BUILD_DIR [LAMBDA [SEED...]]
# The corpora (105 tracks a seed, every style and kit) are made and
# described one at a time in a temporary folder that is removed afterwards.
set -eu
build=${1:?usage: $0 BUILD_DIR [LAMBDA [SEED...]]}
lambda=${2:-0.03}
[ $# -ge 2 ] && shift 2 || shift $#
seeds=${*:-31 4242 9001 5150 60606 777 4321 271828 8086 31337 101 102 103 104 105 106 107 108 109 110 111 112 113 114 115 116 117 118 119 120}
cmake --build "$build" --target brimza_tempo_corpus brimza_tempo_level_fit -j3 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for seed in $seeds; do
    mkdir "$work/s$seed"
    "$build/bench/brimza_tempo_corpus" "$work/s$seed" 105 "$seed" >/dev/null
    "$build/bench/brimza_tempo_level_fit" features "$work/f$seed.tsv" "$work/s$seed"
    rm -rf "$work/s$seed"
done
"$build/bench/brimza_tempo_level_fit" fit --lambda="$lambda" "$work"/f*.tsv
