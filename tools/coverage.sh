#!/usr/bin/env bash
# Measures the source coverage of engine/ by the fuzz corpora: every fuzzer
# is built with clang's source coverage and runs each input of its seeds and
# of its corpus (build/fuzz/corpus/<name>, which tools/test.sh grows) once;
# the profiles are merged and reported per file of engine/.
# Usage: tools/coverage.sh [--html DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
if ! command -v llvm-cov-14 > /dev/null || ! command -v llvm-profdata-14 > /dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends llvm-14
fi

build=build/coverage
fuzzers=()
for source in tests/fuzz/*_fuzz.cpp; do fuzzers+=("$(basename "$source" .cpp)"); done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZEPHOL_FUZZ=ON -DZEPHOL_COVERAGE=ON -DZEPHOL_APP=OFF > /dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]}"

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=()
for name in "${fuzzers[@]}"; do
  inputs=()
  [ -d "tests/fuzz/seeds/$name" ] && inputs+=("tests/fuzz/seeds/$name")
  [ -d "build/fuzz/corpus/$name" ] && inputs+=("build/fuzz/corpus/$name")
  [ ${#inputs[@]} -eq 0 ] && continue
  echo "running the corpus of $name"
  LLVM_PROFILE_FILE="$build/profiles/$name.profraw" "$build/tests/$name" -runs=0 -max_len=65536 -rss_limit_mb=4096 \
    "${inputs[@]}" > "$build/profiles/$name.log" 2>&1
  objects+=(-object "$build/tests/$name")
done
llvm-profdata-14 merge -sparse "$build"/profiles/*.profraw -o "$build/profiles/all.profdata"
# The first -object is the binary itself, given without the option.
llvm-cov-14 report -instr-profile "$build/profiles/all.profdata" "${objects[@]:1}" "$PWD/engine"
if [ "${1:-}" = "--html" ] && [ -n "${2:-}" ]; then
  llvm-cov-14 show -format=html -output-dir "$2" -instr-profile "$build/profiles/all.profdata" "${objects[@]:1}" "$PWD/engine"
  echo "coverage pages in $2/index.html"
fi
