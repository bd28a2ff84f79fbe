#!/usr/bin/env bash
# Runs the whole test suite from a fresh machine: installs what is missing,
# builds, starts a test PostgreSQL cluster, runs ctest and stops the cluster.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

export APP_ENV=test
if [ -f scripts/pg.sh ]; then
  # shellcheck source=/dev/null
  source scripts/pg.sh
  pg_start_test_cluster
  trap pg_stop_test_cluster EXIT
  # Tests point the program root at folders of their own, where no settings
  # file names the server's password: every test process gets it here.
  export DB_PASSWORD="${DB_PASSWORD:-$(_pg_password)}"
fi

cd build
ctest --output-on-failure --parallel "${VELMARN_TEST_JOBS:-$(nproc)}" "$@"
