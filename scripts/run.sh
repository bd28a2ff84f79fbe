#!/usr/bin/env bash
# Runs the program: installs what is missing, builds, starts the local
# PostgreSQL server (when it is not running yet) and starts Velmarn.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The program is a desktop window: without a display it could only fail.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[run] Nessun display disponibile: DISPLAY e WAYLAND_DISPLAY non sono impostati." >&2
  echo "[run] Velmarn apre una finestra: avvialo in una sessione grafica (X11 o Wayland)," >&2
  echo "[run] ad esempio sotto Xvfb (DISPLAY=:99)." >&2
  exit 1
fi

bash scripts/setup.sh

if [ -f scripts/pg.sh ]; then
  # shellcheck source=/dev/null
  source scripts/pg.sh
  pg_start_local_cluster
  # The program's default database, unless DB_NAME names another one.
  pg_ensure_database "${DB_NAME:-pokerdb}"
fi

exec build/bin/velmarn "$@"
