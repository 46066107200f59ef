#!/usr/bin/env bash
# Rewrites the fuzz targets' seeds under fuzz/corpus/ from the program's own
# writers (after a change to a saved format). Needs a configured build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target brimza_fuzz_seed_writer -j"${BUILD_JOBS:-3}"
"$build/fuzz/brimza_fuzz_seed_writer" fuzz/corpus
