#!/bin/sh
# Builds a seeded tempo corpus and scores our analysis and the peer tempo
# detectors side by side on it.
#   bench/tempo-benchmark.sh BUILD_DIR [COUNT [SEED]]
# BUILD_DIR is a configured build with the tests on; the corpus goes to a
# temporary folder that is removed afterwards.
set -eu
build=${1:?usage: $0 BUILD_DIR [COUNT [SEED]]}
count=${2:-105}
seed=${3:-2026}
cmake --build "$build" --target brimza_tempo_corpus brimza_tempo_compare -j3 >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$build/bench/brimza_tempo_corpus" "$corpus" "$count" "$seed" >/dev/null
"$build/bench/brimza_tempo_compare" "$corpus"
