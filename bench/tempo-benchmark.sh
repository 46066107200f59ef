#!/bin/sh
# Scores our analysis and the peer tempo trackers (Queen Mary's
# TempoTrackV2 through brimza_qm_tempo, and aubio) side by side, in one run
# per set, on the parts of the corpus we never tune on: the real recordings,
# the further ones of other sources, the 1960s pop songs and the drum and
# percussion loops (each only where the mirrors of its sources were here
# when the corpus was built), the drum-machine styles of
# bench/tempo-styles.py, the dance tracks of bench/tempo-dance.py, the LMMS
# demo songs (where LMMS was here), the four-on-the-floor patterns and a
# seeded synthetic corpus.
#   bench/tempo-benchmark.sh BUILD_DIR [CORPUS_DIR [COUNT [SEED]]]
# BUILD_DIR is a configured build with the tests on. CORPUS_DIR (default
# /work/corpora/tempo) is what bench/tempo-corpus.py builds; name sets in
# TEMPO_SETS to choose (e.g. "real-tune gtzan-more-tune gtzan-third-tune
# beatles-tune loops-tune styles-tune dance-tune lmms-tune" to see the tuning
# parts instead). The synthetic corpus goes to a temporary folder that is
# removed afterwards.
set -eu
build=${1:?usage: $0 BUILD_DIR [CORPUS_DIR [COUNT [SEED]]]}
corpora=${2:-/work/corpora/tempo}
count=${3:-105}
seed=${4:-2026}
sets=${TEMPO_SETS:-real-report gtzan-more-report gtzan-third-report real-more real-excerpts beatles-report loops-report styles-report dance-report lmms-report four synthetic}
tools=${TEMPO_TOOLS:-brimza qm aubio}
cmake --build "$build" --target brimza_tempo_corpus brimza_tempo_compare -j3 >/dev/null
for set in $sets; do
    echo "## $set"
    if [ "$set" = synthetic ]; then
        corpus=$(mktemp -d)
        trap 'rm -rf "$corpus"' EXIT
        "$build/bench/brimza_tempo_corpus" "$corpus" "$count" "$seed" >/dev/null
        # shellcheck disable=SC2086
        "$build/bench/brimza_tempo_compare" "$corpus" $tools
    else
        if [ ! -f "$corpora/$set/truth.tsv" ]; then
            case "$set" in
                real-report | four)
                    echo "no $corpora/$set/truth.tsv: run bench/tempo-corpus.py $corpora first" >&2
                    exit 1
                    ;;
            esac
            # Built only where the mirrors of its sources (or the drum kits,
            # or LMMS) were here when the corpus was made.
            echo "no $corpora/$set/truth.tsv: left out"
            echo
            continue
        fi
        # shellcheck disable=SC2086
        "$build/bench/brimza_tempo_compare" "$corpora/$set" $tools
    fi
    echo
done
