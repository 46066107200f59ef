#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer under AddressSanitizer and UBSan.
# Usage: fuzz/run-fuzzers.sh [seconds per target, default 20] [target names...]
#   FUZZ_JOBS   targets fuzzed at the same time (default 2)
#   FUZZ_RUNS   stop each target after this many executions as well
# Each target starts from its seeds (fuzz/corpus/<target>) and the inputs of
# earlier findings (fuzz/regressions/<target>); what it learns goes to
# <build>/fuzz-runs/<target>/corpus, and a finding to that folder's
# crash-*/timeout-*/oom-* files. A finding's smallest input belongs in
# fuzz/regressions/<target> once mended, so that CI replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(LinkStream CueDatabase MidiMap StateRestore SetLoad SketchState Tags Images PluginCatalogue)
fi

build=${BUILD_DIR:-build-san}
bash scripts/sanitizer-build.sh $(printf 'brimza_fuzz_%s ' "${targets[@]}")
source scripts/sanitizer-env.sh

runs="$build/fuzz-runs"
mkdir -p "$runs"

fuzz_one() {
  local target=$1 work="$runs/$1"
  mkdir -p "$work/corpus"
  local inputs=(fuzz/corpus/"$target")
  [ -d fuzz/regressions/"$target" ] && inputs+=(fuzz/regressions/"$target")
  local extra=()
  [ -n "${FUZZ_RUNS:-}" ] && extra+=(-runs="$FUZZ_RUNS")
  # The run is bounded twice: by libFuzzer's own clock and by timeout(1).
  timeout --kill-after=30 $((seconds + 300)) \
    "$build/fuzz/brimza_fuzz_$target" "$work/corpus" "${inputs[@]}" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "${extra[@]}" >"$work/log.txt" 2>&1
  local status=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' | tail -1)
  local found
  found=$(ls "$work" | grep -E '^(crash|timeout|oom|leak|slow-unit)-' | tr '\n' ' ' || true)
  printf '%-16s %12s %8s  %s\n' "$target" "${execs:-?}" "$status" "${found:-clean}" >"$work/summary.txt"
}

jobs=${FUZZ_JOBS:-2}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  ( set +e; fuzz_one "$target" ) &
done
wait

printf '%-16s %12s %8s  %s\n' target executions status findings
failed=0
for target in "${targets[@]}"; do
  cat "$runs/$target/summary.txt"
  grep -q ' clean$' "$runs/$target/summary.txt" || failed=1
done
exit $failed
