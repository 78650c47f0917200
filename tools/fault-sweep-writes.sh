#!/bin/sh
# The full sweep of the multi-file fault tests: every write call of pack,
# zap and the structure change killed and failed in turn, and every one
# between pack's or zap's table rename and the end of its index rebuilds
# killed (CI tries a sample of them). Runs a build's test binary; build it first as the README says.
#   tools/fault-sweep-writes.sh [BUILD_DIR]    (default build/test)
set -eu
build=$(cd "${1:-build/test}" && pwd)
if [ ! -x "$build/tests/multi_file_fault_test" ] || [ ! -x "$build/tools/zephol-tool" ]; then
  echo "fault-sweep-writes: build multi_file_fault_test and zephol-tool in $build first" >&2
  exit 2
fi
cd "$build/tests"
ZEPHOL_FAULT_SWEEP=all ZEPHOL_TOOL="$build/tools/zephol-tool" exec ./multi_file_fault_test
