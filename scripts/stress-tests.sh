#!/usr/bin/env bash
# Runs the whole test suite several times while other processes keep the
# cores busy, and lists every test that failed in any run. A test that only
# passes on an idle machine shows here.
#
#   bash scripts/stress-tests.sh [options] RUNS
#
#   --cores K        pin the tests and the load to K cores (taskset, cores
#                    0..K-1; default: every core)
#   --cpus LIST      pin to this taskset core list instead (e.g. 2,3 or 4-7)
#   --load W         stress-ng CPU workers beside the tests (default: one per
#                    pinned core; 0 for no load)
#   --jobs J         tests run in parallel by ctest (default: the core count)
#   --run-timeout S  a run that takes longer is stopped and counted as failed
#                    (default 3600)
#   --build DIR      build folder (default build)
#   --no-build       use the build folder as it is
#   -R REGEX         only the tests whose names match (passed to ctest)
#
# Logs go to DIR/stress-runs/<time>/run-N.log. The exit status is 0 when
# every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="" cores="" cpus="" load="" jobs="" run_timeout=3600 build=build do_build=1 regex=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --load) load="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --run-timeout) run_timeout="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -R) regex="$2"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) runs="$1"; shift ;;
  esac
done
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash scripts/stress-tests.sh [options] RUNS (see --help)" >&2
  exit 2
fi

available=$(nproc)
if [ -z "$cpus" ]; then
  if [ -n "$cores" ]; then
    if [ "$cores" -lt 1 ] || [ "$cores" -gt "$available" ]; then
      echo "--cores must be 1..$available" >&2
      exit 2
    fi
    cpus="0-$((cores - 1))"
  else
    cores=$available
    cpus="0-$((available - 1))"
  fi
else
  cores=$(taskset -c "$cpus" nproc)
fi
[ -n "$load" ] || load=$cores
[ -n "$jobs" ] || jobs=$cores

bash scripts/install-deps.sh
if [ "$do_build" = 1 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIMZA_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" --target brimza_tests_all -j"$jobs"
fi

logs="$build/stress-runs/$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$logs"

# The load: stress-ng on the same cores as the tests. It is bounded by its own
# time-out as well, and stopped by its process id when this script ends in
# any way.
stress_pid=""
stop_load() {
  if [ -n "$stress_pid" ] && kill -0 "$stress_pid" 2>/dev/null; then
    kill -TERM "$stress_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$stress_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$stress_pid" 2>/dev/null; then
      pkill -KILL -P "$stress_pid" 2>/dev/null || true
      kill -KILL "$stress_pid" 2>/dev/null || true
    fi
    wait "$stress_pid" 2>/dev/null || true
  fi
  stress_pid=""
}
trap stop_load EXIT
trap 'exit 130' INT TERM

if [ "$load" -gt 0 ]; then
  load_seconds=$((runs * run_timeout + 60))
  taskset -c "$cpus" stress-ng --cpu "$load" --timeout "${load_seconds}s" --quiet &
  stress_pid=$!
fi

echo "$runs run(s) on cores $cpus ($cores), $jobs test jobs, $load stress-ng CPU workers; logs in $logs"

declare -A failures=()
failed_runs=0
for run in $(seq 1 "$runs"); do
  log="$logs/run-$run.log"
  started=$(date +%s)
  status=0
  ctest_args=(--test-dir "$build" -j"$jobs" --timeout 600 --output-on-failure)
  [ -n "$regex" ] && ctest_args+=(-R "$regex")
  timeout --kill-after=30 "$run_timeout" taskset -c "$cpus" ctest "${ctest_args[@]}" >"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - started ))

  # ctest lists the tests that did not pass after "The following tests FAILED:".
  mapfile -t failed < <(sed -n '/The following tests FAILED:/,$p' "$log" \
    | sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (\(.*\))[[:space:]]*$/\1 (\2)/p')
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    failed+=("(the run was stopped after ${run_timeout} s)")
  elif [ "$status" != 0 ] && [ ${#failed[@]} = 0 ]; then
    failed+=("(ctest ended with status $status; see the log)")
  fi
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  echo "run $run: ${summary:-no summary}, ${seconds} s"
  if [ ${#failed[@]} -gt 0 ]; then
    failed_runs=$((failed_runs + 1))
    for name in "${failed[@]}"; do
      echo "    $name"
      failures["$name"]=$(( ${failures["$name"]:-0} + 1 ))
    done
  fi
done

stop_load

echo
if [ ${#failures[@]} -eq 0 ]; then
  echo "every test passed in all $runs run(s)"
  exit 0
fi
echo "tests that failed (runs failed of $runs):"
for name in "${!failures[@]}"; do
  echo "  ${failures[$name]}  $name"
done | sort -k2
echo "$failed_runs of $runs run(s) had failures"
exit 1
