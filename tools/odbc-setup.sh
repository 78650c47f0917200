#!/usr/bin/env bash
# Registers the user data source ZEPHOL in ~/.odbc.ini (or $ODBCINI) for
# the SQLite ODBC driver with Zephol's DBF extension loaded, unless a data
# source of that name exists already: one the user has is never changed.
#   tools/odbc-setup.sh EXTENSION   (the path of zephol-dbf.so)
set -euo pipefail
extension=${1:?usage: odbc-setup.sh PATH-OF-zephol-dbf.so}
ini=${ODBCINI:-$HOME/.odbc.ini}

if [ -f "$ini" ] && grep -qiE '^[[:space:]]*\[ZEPHOL\][[:space:]]*$' "$ini"; then
  echo "The data source ZEPHOL is already set up in $ini; left as it is."
  exit 0
fi
# The SQLite 3 driver as the driver manager knows it.
driver=$(odbcinst -q -d | tr -d '[]' | grep -ix 'SQLite3' | head -n 1 || true)
if [ -z "$driver" ]; then
  echo "The SQLite ODBC driver is not installed (Debian package libsqliteodbc)." >&2
  exit 1
fi
{
  [ -s "$ini" ] && echo
  echo "[ZEPHOL]"
  echo "Description=DBF tables through Zephol"
  echo "Driver=$driver"
  echo "Database=file:ZEPHOL?vfs=memdb"
  echo "LoadExt=$(realpath "$extension")"
  # The driver's busy timeout in milliseconds: it runs a statement that
  # failed as busy again until this has passed (0 would retry for ever), so
  # a small one leaves the waiting to the extension's LockWait=.
  echo "Timeout=1"
} >> "$ini"
echo "The data source ZEPHOL is set up in $ini."
