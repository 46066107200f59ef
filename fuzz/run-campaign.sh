#!/usr/bin/env bash
# The long fuzzing campaign: every target to a million executions, except the
# three restores (an audio block and real audio files per input; a Sketch
# session decodes and chops a real file for each source pad it names), which
# run for an hour each. At most FUZZ_PARALLEL targets (default 4) run
# at once, each at nice 10. Figures: <build>/fuzz-runs/history.txt.
# Usage: fuzz/run-campaign.sh [target names...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # The hour-long ones first, so that the others fill the slots beside them.
  targets=(StateRestore SetLoad SketchState LinkStream MidiMap CueDatabase Tags Images PluginCatalogue TextFiles Songs StemInput)
fi

bash scripts/sanitizer-build.sh $(printf 'brimza_fuzz_%s ' "${targets[@]}")

run_one() {
  case "$1" in
    StateRestore | SetLoad | SketchState) FUZZ_BUILD=0 FUZZ_JOBS=1 bash fuzz/run-fuzzers.sh 3600 "$1" ;;
    # A million executions; the clock only stops a run that has slowed down.
    *) FUZZ_BUILD=0 FUZZ_JOBS=1 FUZZ_RUNS=1000000 bash fuzz/run-fuzzers.sh 10800 "$1" ;;
  esac
}

failed=0
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "${FUZZ_PARALLEL:-4}" ]; do sleep 5; done
  run_one "$target" >/dev/null &
done
wait || true

runs="${BUILD_DIR:-build-san}/fuzz-runs"
printf '%-16s %12s %8s %7s %8s %8s %6s  %s\n' target executions seconds exec/s corpus rss_mb status findings
for target in "${targets[@]}"; do
  cat "$runs/$target/summary.txt"
  grep -q ' clean$' "$runs/$target/summary.txt" || failed=1
done
exit $failed
