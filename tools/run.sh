#!/usr/bin/env bash
# Builds Zephol and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEPHOL_TESTS=OFF -DZEPHOL_APP=ON
cmake --build build/release -j "$(nproc)"
# The ODBC data source the query window reads through (set up once).
tools/odbc-setup.sh build/release/tools/dbf-sqlite/zephol-dbf.so
if [ -x build/release/app/zephol ]; then
  exec build/release/app/zephol "$@"
fi
exec build/release/tools/zephol-tool "$@"
