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
psql -d postgres -c "CREATE DATABASE zephol"

tables=$(mktemp -d /tmp/zephol-pgbench-tables-XXXXXX)
trap 'stop; rm -rf "$tables"' EXIT
python3 bench/pg_bench_table.py "$tables/MOVE.DBF" "$records"
"$tool" index "$tables/MOVE.DBF" "$tables/MOVENAME.NTX" NAME >/dev/null
"$tool" index "$tables/MOVE.DBF" "$tables/MOVEDUE.NTX" 'DTOS(DUE)+NAME' >/dev/null
ls -l "$tables"

# Wall seconds of a command (its own output goes to standard error).
seconds() { local start=$(date +%s.%N); "$@" >&2; echo "$(date +%s.%N) - $start" | bc; }
zephol_to="host=$work user=postgres dbname=zephol"
t_zephol=$(seconds "$tool" export "$tables/MOVE.DBF" --index "$tables/MOVENAME.NTX" --index "$tables/MOVEDUE.NTX" \
  --to "$zephol_to" 2>/dev/null)
# pgloader reads the DBF as UTF-8 unless told its encoding; its copy goes
# into the schema pgloader beside zephol-tool's.
cat > "$work/move.load" <<LOAD
LOAD DBF
  FROM '$tables/MOVE.DBF' WITH ENCODING cp1252
  INTO pgsql://postgres@unix:$work:5432/zephol
  TARGET TABLE pgloader.move
  WITH create table
  BEFORE LOAD DO \$\$ CREATE SCHEMA IF NOT EXISTS pgloader; \$\$;
LOAD
t_pgloader=$(seconds pgloader --quiet "$work/move.load" 2>"$work/pgloader.err" | tail -1) \
  || { cat "$work/pgloader.err"; exit 1; }

echo "records:                 $records"
printf 'zephol-tool export:      %.2f s (data, primary key and both indexes)\n' "$t_zephol"
printf 'pgloader:                %.2f s\n' "$t_pgloader"
echo "rows:"
psql -d zephol -t -c "SELECT 'zephol-tool', count(*) FROM public.move UNION ALL SELECT 'pgloader', count(*) FROM pgloader.move"
echo "indexes:"
psql -d zephol -t -c "SELECT schemaname, indexname FROM pg_indexes WHERE tablename = 'move'"
echo "zephol-tool --verify of zephol-tool's copy:"
"$tool" export "$tables/MOVE.DBF" --verify-only --to "$zephol_to" | tail -1 || true
echo "zephol-tool --verify of pgloader's copy (no recno: each row matched with an equal record):"
"$tool" export "$tables/MOVE.DBF" --verify-only --schema pgloader --to "$zephol_to" 2>&1 | tail -1 || true
echo "where pgloader's copy differs: values of each column (as text of zephol-tool's type) with no equal in the other copy"
diff_sql=""
for c in name city amount qty due paid notes; do
  type=$(psql -d zephol -t -A -c "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'public.move'::regclass AND attname = '$c'")
  diff_sql+="SELECT '$c' AS col, (SELECT count(*) FROM (SELECT $c::text FROM public.move EXCEPT ALL SELECT $c::$type::text FROM pgloader.move) d) AS zephol_only, (SELECT count(*) FROM (SELECT $c::$type::text FROM pgloader.move EXCEPT ALL SELECT $c::text FROM public.move) d) AS pgloader_only UNION ALL "
done
psql -d zephol -c "${diff_sql% UNION ALL }"
psql -d zephol -t -c "SELECT 'empty memos: zephol-tool', (SELECT count(*) FROM public.move WHERE notes = ''),
  'pgloader NIL', (SELECT count(*) FROM pgloader.move WHERE notes = 'NIL'),
  'memos ending in blanks: zephol-tool', (SELECT count(*) FROM public.move WHERE notes <> rtrim(notes)),
  'pgloader', (SELECT count(*) FROM pgloader.move WHERE notes <> rtrim(notes))"
psql -d zephol -t -c "SELECT 'pgloader column types: ' || string_agg(column_name || ' ' || data_type, ', ' ORDER BY ordinal_position)
  FROM information_schema.columns WHERE table_schema = 'pgloader' AND table_name = 'move'"
