#!/usr/bin/env bash
# The whole test suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (vptr check off: plug-in objects come from other
# modules). Takes a full clang build of the framework, so it is not part of
# the CI run. Extra arguments go to ctest (for example -R ProcessorState).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/sanitizer-build.sh brimza_tests_all
source scripts/sanitizer-env.sh
cd "${BUILD_DIR:-build-san}"
ctest --output-on-failure -j"${TEST_JOBS:-$(nproc)}" --timeout 900 "$@"
