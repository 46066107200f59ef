#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer under AddressSanitizer and UBSan.
# Usage: fuzz/run-fuzzers.sh [seconds per target, default 20] [target names...]
#   FUZZ_JOBS   targets fuzzed at the same time (default 2)
#   FUZZ_RUNS   stop each target after this many executions instead
#               (the seconds still bound the run)
#   FUZZ_MAX_LEN  longest input libFuzzer makes (default: 256 KiB for the
#               text-file targets, room for 100,000 levels of nesting and
#               long lines; libFuzzer's own choice for the others)
#   FUZZ_NICE   niceness of the fuzzers (default 10: the machine is shared)
#   FUZZ_BUILD  0: use the programs already built (another run is building)
# Each target starts from its seeds (fuzz/corpus/<target>) and the inputs of
# earlier findings (fuzz/regressions/<target>), the text-file targets with a
# dictionary of their formats' tokens (fuzz/dictionaries); what it learns goes to
# <build>/fuzz-runs/<target>/corpus, and a finding to that folder's
# crash-*/timeout-*/oom-* files. A finding's smallest input belongs in
# fuzz/regressions/<target> once mended, so that CI replays it. Every run
# adds a line of libFuzzer's final figures to <build>/fuzz-runs/history.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(LinkStream CueDatabase MidiMap StateRestore SetLoad SketchState Tags Images PluginCatalogue TextFiles Songs StemInput)
fi

build=${BUILD_DIR:-build-san}
if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  bash scripts/sanitizer-build.sh $(printf 'brimza_fuzz_%s ' "${targets[@]}")
fi
source scripts/sanitizer-env.sh
# The sandboxes lie in memory where a memory file system is at hand: the
# readers write, flush and set aside files for every input.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

runs="$build/fuzz-runs"
mkdir -p "$runs"

# Every temporary folder of this run's fuzzers (their sandboxes and the
# "brimza-fuzz-sets-<pid>" folders) lies in two folders of the run's own,
# removed when the run ends, however it ends: a fuzzer that crashes skips
# its own clean-up. The sets stay out of /dev (see fuzz/FuzzSupport.h).
sandboxes=$(mktemp -d "${TMPDIR:-/tmp}/brimza-fuzz-run-XXXXXX")
sets=$(mktemp -d /tmp/brimza-fuzz-run-XXXXXX)
trap 'rm -rf "$sandboxes" "$sets"' EXIT
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
export TMPDIR="$sandboxes" BRIMZA_FUZZ_SETS_PARENT="$sets"

# The text-file targets: long inputs and their formats' tokens.
text_max_len=262144
options_for() {
  case "$1" in
    CueDatabase | MidiMap) echo "-max_len=${FUZZ_MAX_LEN:-$text_max_len} -dict=fuzz/dictionaries/json.dict" ;;
    TextFiles) echo "-max_len=${FUZZ_MAX_LEN:-$text_max_len} -dict=fuzz/dictionaries/text.dict" ;;
    *) [ -n "${FUZZ_MAX_LEN:-}" ] && echo "-max_len=$FUZZ_MAX_LEN" ;;
  esac
  return 0
}

fuzz_one() {
  local target=$1 work="$runs/$1"
  mkdir -p "$work/corpus"
  local inputs=(fuzz/corpus/"$target")
  [ -d fuzz/regressions/"$target" ] && inputs+=(fuzz/regressions/"$target")
  local extra=()
  [ -n "${FUZZ_RUNS:-}" ] && extra+=(-runs="$FUZZ_RUNS")
  # shellcheck disable=SC2207 # options without spaces
  extra+=($(options_for "$target"))
  # The run is bounded twice: by libFuzzer's own clock and by timeout(1).
  # The program's own messages (a file set aside, for every damaged input)
  # are left out of the log; the sanitizers' reports stay in it.
  local started=$SECONDS
  # Findings of earlier runs stay in the folder; only this run's count.
  touch "$work/.started"
  timeout --kill-after=30 $((seconds + 300)) nice -n "${FUZZ_NICE:-10}" \
    "$build/fuzz/brimza_fuzz_$target" "$work/corpus" "${inputs[@]}" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -malloc_limit_mb=2048 \
      -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$work/" "${extra[@]}" >"$work/log.txt" 2>&1
  local status=$?
  local elapsed=$((SECONDS - started))
  figure() { grep -o "stat::$1: *[0-9]*" "$work/log.txt" | grep -o '[0-9]*$' | tail -1; }
  local execs rate rss corpus found
  execs=$(figure number_of_executed_units)
  rate=$(figure average_exec_per_sec)
  rss=$(figure peak_rss_mb)
  corpus=$(find "$work/corpus" -type f | wc -l)
  found=$(find "$work" -maxdepth 1 -newer "$work/.started" -regextype egrep \
    -regex '.*/(crash|timeout|oom|leak|slow-unit)-[^/]*' -printf '%f ' || true)
  local line
  line=$(printf '%-16s %12s %8s %7s %8s %8s %6s  %s' "$target" "${execs:-?}" "${elapsed}" "${rate:-?}" \
    "$corpus" "${rss:-?}" "$status" "${found:-clean}")
  echo "$line" >"$work/summary.txt"
  echo "$(date -u +%FT%TZ) $(git rev-parse --short HEAD) $line" >>"$runs/history.txt"
}

jobs=${FUZZ_JOBS:-2}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  ( set +e; fuzz_one "$target" ) &
done
wait

printf '%-16s %12s %8s %7s %8s %8s %6s  %s\n' target executions seconds exec/s corpus rss_mb status findings
failed=0
for target in "${targets[@]}"; do
  cat "$runs/$target/summary.txt"
  grep -q ' clean$' "$runs/$target/summary.txt" || failed=1
done
exit $failed
