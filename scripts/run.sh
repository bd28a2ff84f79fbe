#!/usr/bin/env bash
# Runs the program: installs what is missing, builds, starts the local
# PostgreSQL server (when it is not running yet) and starts Velmarn.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

if [ -f scripts/pg.sh ]; then
  # shellcheck source=/dev/null
  source scripts/pg.sh
  pg_start_local_cluster
  # The program's default database, unless DB_NAME names another one.
  pg_ensure_database "${DB_NAME:-pokerdb}"
fi

exec build/bin/velmarn "$@"
