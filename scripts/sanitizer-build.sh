#!/usr/bin/env bash
# Configures and builds the sanitizer tree (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer coverage) that both the sanitized test
# suite and the fuzzers use: one clang build of the framework serves both.
# Usage: scripts/sanitizer-build.sh <targets...>   (BUILD_DIR, BUILD_JOBS)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh sanitizers
build=${BUILD_DIR:-build-san}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIMZA_BUILD_TESTS=ON -DBRIMZA_FUZZ=ON >/dev/null
cmake --build "$build" --target "$@" -j"${BUILD_JOBS:-$(nproc)}"
