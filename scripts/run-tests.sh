#!/usr/bin/env bash
# Installs what is needed, builds the tests (and the tools they use) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRIMZA_BUILD_TESTS=ON >/dev/null
cmake --build build --target brimza_tests_all -j"$jobs"
cd build
ctest --output-on-failure -j"$jobs" --timeout 600
