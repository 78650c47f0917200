#!/usr/bin/env bash
# The full sweep of the index rewrite fault tests: `reindex`, `check
# --repair`, `index` adding a CDX tag, `pack` and `zap`, and a rebuild in
# place of an index another process has open, each killed (and,
# where the test says so, failed with EIO) at every one of its write calls
# instead of the sample the suite tries. Not part of CI: it runs the verbs
# a few thousand times.
#
#   tools/fault-sweep.sh [BUILD_DIR]    (default build/test, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build/test}")
if [ ! -d "$dir" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$dir" -j "${ZEPHOL_JOBS:-6}" --target rebuild_fault_test zephol-tool zephol_write_fault
ZEPHOL_FAULT_SWEEP=all ZEPHOL_TOOL="$dir/tools/zephol-tool" "$dir/tests/rebuild_fault_test"
