#!/usr/bin/env bash
# Moving a million-record table (a memo field, two NTX indexes) to
# PostgreSQL: zephol-tool export against pgloader loading the same DBF into
# the same server in the same run, then zephol-tool's --verify on both
# copies. The server is the script's own: a cluster in a temporary
# directory on a Unix socket there (no TCP), run as nobody when the script
# runs as root, stopped and removed at the end.
#
#   bench/pg_export_bench.sh [BUILD_DIR]     (default build/bench or build/test)
#   ZEPHOL_BENCH_RECORDS=100000 bench/pg_export_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
[ -z "$build" ] && for b in build/bench build/release build/test; do [ -x "$b/tools/zephol-tool" ] && build=$b && break; done
tool=$PWD/$build/tools/zephol-tool
[ -x "$tool" ] || { echo "no zephol-tool built (give the build directory)" >&2; exit 2; }
records=${ZEPHOL_BENCH_RECORDS:-1000000}
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
command -v pgloader >/dev/null || { echo "pgloader is not installed (tools/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/zephol-pgbench-XXXXXX)
chmod 755 "$work"
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$work"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
stop() {
  (cd "$work" && "${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1) || true
  rm -rf "$work"
}
trap stop EXIT
(cd "$work" && "${as_server[@]}" "$bin/initdb" -D "$work/data" -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null)
(cd "$work" && "${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/log" -w \
  -o "-c listen_addresses='' -k $work -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_wal_size=4GB" \
  start >/dev/null)
psql() { "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$work" -U postgres "$@"; }
psql -d postgres -c "CREATE DATABASE zephol" -c "CREATE DATABASE pgloader"

tables=$(mktemp -d /tmp/zephol-pgbench-tables-XXXXXX)
trap 'stop; rm -rf "$tables"' EXIT
python3 bench/pg_bench_table.py "$tables/MOVE.DBF" "$records"
"$tool" index "$tables/MOVE.DBF" "$tables/MOVENAME.NTX" NAME >/dev/null
"$tool" index "$tables/MOVE.DBF" "$tables/MOVEDUE.NTX" 'DTOS(DUE)+NAME' >/dev/null
ls -l "$tables"

seconds() { local start=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $start" | bc; }
zephol_to="host=$work user=postgres dbname=zephol"
t_zephol=$(seconds "$tool" export "$tables/MOVE.DBF" --index "$tables/MOVENAME.NTX" --index "$tables/MOVEDUE.NTX" \
  --to "$zephol_to" 2>/dev/null)
t_pgloader=$(seconds pgloader --quiet --type dbf "$tables/MOVE.DBF" "pgsql://postgres@unix:$work:5432/pgloader" \
  >"$work/pgloader.out" 2>&1) || { cat "$work/pgloader.out"; exit 1; }

echo "records:                 $records"
printf 'zephol-tool export:      %.2f s (data, primary key and both indexes)\n' "$t_zephol"
printf 'pgloader:                %.2f s\n' "$t_pgloader"
echo "server tables:"
psql -d zephol -c "SELECT 'zephol', count(*) FROM move" -t
psql -d pgloader -c "SELECT 'pgloader ' || relname, (SELECT count(*) FROM move) FROM pg_class WHERE relname = 'move'" -t
psql -d zephol -c "SELECT indexname FROM pg_indexes WHERE tablename = 'move'" -t
echo "zephol-tool --verify of zephol-tool's copy:"
"$tool" export "$tables/MOVE.DBF" --verify-only --to "$zephol_to" | tail -3 || true
echo "zephol-tool --verify of pgloader's copy:"
"$tool" export "$tables/MOVE.DBF" --verify-only --to "host=$work user=postgres dbname=pgloader" 2>&1 | head -12 || true
