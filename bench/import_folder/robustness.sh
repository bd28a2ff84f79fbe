#!/usr/bin/env bash
# Robustness of the folder import against a server of its own (it is stopped
# on purpose): kill -9 of the importing process during the write phase, and
# the server stopped during the write phase. Both must leave no hand stored,
# and a second run must import everything.
#
#   bash bench/import_folder/robustness.sh [HANDS] [PORT]
#
# Needs the build (build/bin/import_folder, build/bin/hh_generator). The port
# (default 5499) must be free: the script starts a throw-away cluster there.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
hands=${1:-40000}
export DB_PORT=${2:-5499}
export DB_HOST=localhost DB_NAME=velmarn_robustness_import DB_PASSWORD=${DB_PASSWORD:-brimvale}
export PGPASSWORD=$DB_PASSWORD POKER_LOG_LEVEL=INFO
bin="$root/build/bin"
work=$(mktemp -d /tmp/velmarn-robustness.XXXXXX)
export POKER_LOG_DIR="$work/logs"

# shellcheck source=/dev/null
source "$root/scripts/pg.sh"
if _pg_ready; then
  echo "a server already answers on port $DB_PORT: choose a free port"; exit 2
fi
pg_start_test_cluster
data=$_pg_started_here
cleanup() { pg_stop_test_cluster || true; rm -rf "$work"; }
trap cleanup EXIT
psql_db() { psql -h localhost -p "$DB_PORT" -U postgres -At "$@"; }
stored() {
  psql_db -d "$DB_NAME" -c "SELECT (SELECT count(*) FROM hands) + (SELECT count(*) FROM actions)
    + (SELECT count(*) FROM hand_histories) + (SELECT count(*) FROM board_type_extended)
    + (SELECT count(*) FROM action_transitions) + (SELECT count(*) FROM hand_action_flags)"
}
"$bin/hh_generator" --seed 41 --hands "$hands" --out "$work/hh" --format mix >/dev/null
psql_db -d postgres -c "DROP DATABASE IF EXISTS $DB_NAME" -c "CREATE DATABASE $DB_NAME" >/dev/null

# Waits until the import is in its write phase and a batch has been copied.
wait_for_write() {
  local out=$1
  for _ in $(seq 1 600); do
    grep -q "phase db" "$out" 2>/dev/null && grep -q "Batch importato" "$POKER_LOG_DIR/debug.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the import never reached its write phase"; return 1
}

echo "== 1. kill -9 during the write phase"
rm -rf "$POKER_LOG_DIR"
"$bin/import_folder" "$work/hh" >"$work/run1.out" 2>&1 &
pid=$!
wait_for_write "$work/run1.out"
kill -9 "$pid"; wait "$pid" 2>/dev/null || true
sleep 1
echo "rows stored after the kill: $(stored)"
[ "$(stored)" = "0" ] || { echo "FAILED: rows were left"; exit 1; }

echo "== 2. server stopped during the write phase"
rm -rf "$POKER_LOG_DIR"
"$bin/import_folder" "$work/hh" >"$work/run2.out" 2>&1 &
pid=$!
wait_for_write "$work/run2.out"
_pg_as_owner "$PG_BIN/pg_ctl" -D "$data" -m fast -w stop >/dev/null
code=0; wait "$pid" || code=$?
grep -E "^error:" "$work/run2.out" || true
echo "exit code of the import: $code"
_pg_as_owner "$PG_BIN/pg_ctl" -D "$data" -l "$(dirname "$data")/server-restart.log" -w \
  -o "-p $DB_PORT -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null
echo "rows stored after the stop: $(stored)"
[ "$code" = "1" ] && [ "$(stored)" = "0" ] || { echo "FAILED"; exit 1; }

echo "== 3. a clean run imports everything"
"$bin/import_folder" "$work/hh" --quiet | grep -E "imported=|rate=|peak"
n=$(psql_db -d "$DB_NAME" -c "SELECT count(*) FROM hands")
echo "hands stored: $n of $hands"
[ "$n" = "$hands" ] || { echo "FAILED"; exit 1; }
echo "robustness: OK"
