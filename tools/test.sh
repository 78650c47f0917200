#!/usr/bin/env bash
# Builds Zephol and passes its tests: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and bounded fuzzer runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1 type=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The normal suite builds as the program is built to run (optimised).
run_suite build/test Release -DZEPHOL_APP=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize RelWithDebInfo -DZEPHOL_APP=ON -DZEPHOL_SANITIZE=ON

# Fuzzers: each runs for a bounded time from its seeds; any crash fails.
fuzzers=()
for source in tests/fuzz/*_fuzz.cpp; do
  [ -e "$source" ] && fuzzers+=("$(basename "$source" .cpp)")
done
if [ ${#fuzzers[@]} -gt 0 ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZEPHOL_FUZZ=ON
  cmake --build build/fuzz -j "$jobs" --target "${fuzzers[@]}"
  fuzz_seconds=${ZEPHOL_FUZZ_SECONDS:-60}
  for name in "${fuzzers[@]}"; do
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
    # A target's own libFuzzer flags (one line), after the common ones.
    flags=()
    [ -f "tests/fuzz/seeds/$name.options" ] && read -ra flags < "tests/fuzz/seeds/$name.options"
    echo "fuzzing $name for ${fuzz_seconds}s"
    build/fuzz/tests/"$name" -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 "${flags[@]}" "$corpus" "${seeds[@]}" > "build/fuzz/$name.log" 2>&1 \
      || { tail -60 "build/fuzz/$name.log"; exit 1; }
  done
fi
echo "all test suites and fuzzers passed"
