# Local PostgreSQL 15 cluster for the program and the test suite.
# Sourced by scripts/run.sh and scripts/test.sh; defines:
#   pg_start_local_cluster  persistent cluster for the program (left running)
#   pg_start_test_cluster   cluster for a test run (temporary data folder when
#                           it has to start one)
#   pg_stop_test_cluster    stops the test cluster, only when this shell started
#                           it and no other test run is still using it
#   pg_ensure_database NAME creates the database when it does not exist
# A server already answering on the port is reused as it is.
#
# Settings (environment):
#   DB_PORT         port (5433)
#   DB_PASSWORD     superuser password of a new cluster; else the program's
#                   setting "db_default_password" of build/bin/config/settings.json
#                   (VELMARN_SETTINGS); else, for the persistent cluster, a random
#                   one stored there (owner only), for a test cluster "brimvale"
#   VELMARN_PGDATA  data folder of the persistent cluster; default: the
#                   postgres user's home when run as root, else
#                   ${XDG_DATA_HOME:-~/.local/share}/velmarn/pg15
#   VELMARN_PG_TEST_DATA  data folder of a test cluster (default: a new
#                   temporary folder, removed when the cluster stops)

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
PG_PORT=${DB_PORT:-5433}
# Lock files shared by every user of the machine: one serialises start and stop,
# the other is held (shared) by every test run that uses the server.
PG_LOCK_DIR=${VELMARN_PG_LOCK_DIR:-/tmp}
PG_START_LOCK="$PG_LOCK_DIR/velmarn-pg-$PG_PORT.start.lock"
PG_USE_LOCK="$PG_LOCK_DIR/velmarn-pg-$PG_PORT.use.lock"

_pg_started_here=""
_pg_use_fd=""

_pg_log() { echo "[pg] $*" >&2; }

_pg_settings_file() { printf '%s' "${VELMARN_SETTINGS:-build/bin/config/settings.json}"; }

# The setting "db_default_password" of the program's settings file, or nothing.
_pg_setting_password() {
  local settings
  settings=$(_pg_settings_file)
  [ -f "$settings" ] || return 0
  sed -n 's/.*"db_default_password"[[:space:]]*:[[:space:]]*"\([^"\\]*\)".*/\1/p' "$settings" | head -n 1
}

# The password the program uses by default (never printed).
_pg_password() {
  if [ -n "${DB_PASSWORD:-}" ]; then
    printf '%s' "$DB_PASSWORD"
    return
  fi
  local value
  value=$(_pg_setting_password)
  printf '%s' "${value:-brimvale}"
}

# Writes password $1 as "db_default_password" into the program's settings
# file, readable by its owner only: added as the first key of the object (an
# empty value is replaced), every other key kept as it is.
_pg_store_password() {
  local password=$1 settings compact tmp
  settings=$(_pg_settings_file)
  (umask 077 && mkdir -p "$(dirname "$settings")") || return 1
  compact=""
  if [ -f "$settings" ]; then compact=$(tr -d '[:space:]' <"$settings"); fi
  tmp=$(mktemp "$settings.XXXXXX") || return 1
  if [ -z "$compact" ] || [ "$compact" = "{}" ]; then
    printf '{\n  "db_default_password": "%s"\n}\n' "$password" >"$tmp"
  elif [ "${compact:0:1}" != "{" ]; then
    rm -f "$tmp"
    _pg_log "$settings holds no JSON object: mend it or set DB_PASSWORD, then run again"
    return 1
  elif grep -q '"db_default_password"' "$settings"; then
    sed 's/"db_default_password"[[:space:]]*:[[:space:]]*""/"db_default_password": "'"$password"'"/' \
      "$settings" >"$tmp"
  else
    sed '0,/{/s//{\n  "db_default_password": "'"$password"'",/' "$settings" >"$tmp"
  fi
  chmod 600 "$tmp" && mv "$tmp" "$settings"
}

# A cluster that the run command creates gets a random superuser password of
# its own, stored in the program's settings, unless DB_PASSWORD or the
# settings already name one.
_pg_new_cluster_password() {
  local password
  if [ -n "${DB_PASSWORD:-}" ] || [ -n "$(_pg_setting_password)" ]; then return 0; fi
  password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n') || return 1
  [ ${#password} -eq 32 ] || return 1
  _pg_store_password "$password" || return 1
  _pg_log "new superuser password stored as \"db_default_password\" in $(_pg_settings_file)"
}

# Runs a server program as the owner of the cluster: the postgres system user
# when we are root (the server refuses to run as root), else ourselves.
_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

_pg_ready() {
  "$PG_BIN/pg_isready" -q -h localhost -p "$PG_PORT" -t 2 >/dev/null 2>&1
}

# Lock files are shared by every user of the machine.
_pg_touch_lock() {
  touch "$1" 2>/dev/null || true
  chmod 666 "$1" 2>/dev/null || true
}

_pg_default_data() {
  if [ -n "${VELMARN_PGDATA:-}" ]; then
    echo "$VELMARN_PGDATA"
  elif [ "$(id -u)" -eq 0 ]; then
    echo "$(getent passwd postgres | cut -d: -f6)/velmarn/15/data"
  else
    echo "${XDG_DATA_HOME:-$HOME/.local/share}/velmarn/pg15"
  fi
}

# Creates the cluster in $1 when the folder holds none yet.
_pg_init() {
  local data=$1 pwfile
  if [ -f "$data/PG_VERSION" ]; then return 0; fi
  _pg_log "creating cluster in $data"
  mkdir -p "$data"
  chmod 700 "$data"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$data"; fi
  pwfile=$(mktemp)
  _pg_password >"$pwfile"
  printf '\n' >>"$pwfile"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$pwfile"; fi
  chmod 600 "$pwfile"
  if ! _pg_as_owner "$PG_BIN/initdb" -D "$data" -U postgres --pwfile="$pwfile" \
      --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 --lc-collate=C \
      >"$data.initdb.log" 2>&1; then
    rm -f "$pwfile"
    _pg_log "initdb failed, see $data.initdb.log"
    return 1
  fi
  rm -f "$pwfile"
  # Local connections only; the socket lives in the data folder so that no
  # system folder has to be writable. Byte-order collation (lc_collate C)
  # sorts UTF-8 text exactly as C.UTF-8 does but lets the server compare keys
  # with memcmp, which makes the bulk COPY of an import markedly cheaper.
  # Imports write in large transactions: room for the indexes of the hand
  # tables and few checkpoints during a write phase; WAL buffers large enough
  # that the importing server process seldom writes WAL out itself, and lz4
  # rather than pglz for the page images after a checkpoint (compressed by
  # that same process).
  _pg_as_owner tee -a "$data/postgresql.conf" >/dev/null <<EOF

# velmarn
listen_addresses = 'localhost'
port = $PG_PORT
unix_socket_directories = '$data'
max_connections = 300
shared_buffers = 512MB
maintenance_work_mem = 256MB
max_wal_size = 4GB
checkpoint_timeout = 15min
wal_compression = lz4
wal_buffers = 64MB
EOF
}

# Starts the server of data folder $1 (extra settings in $2) and waits for it.
_pg_run() {
  local data=$1 extra=${2:-} logfile
  logfile="$(dirname "$data")/server-$PG_PORT.log"
  if [ "$(id -u)" -eq 0 ]; then
    touch "$logfile" && chown postgres: "$logfile"
  fi
  # The server must not inherit our lock descriptors, or it would hold them
  # for as long as it runs.
  local cmd=("$PG_BIN/pg_ctl" -D "$data" -l "$logfile" -w -t 60 -o "-p $PG_PORT $extra" start)
  if ! _pg_as_owner "${cmd[@]}" >/dev/null {start_fd}>&-; then
    _pg_log "server did not start, see $logfile"
    return 1
  fi
  _pg_log "server running on localhost:$PG_PORT (data $data)"
}

pg_start_local_cluster() {
  local start_fd data
  _pg_touch_lock "$PG_START_LOCK"
  exec {start_fd}>>"$PG_START_LOCK"
  flock "$start_fd"
  if _pg_ready; then
    _pg_log "reusing the server already running on localhost:$PG_PORT"
  else
    data=$(_pg_default_data)
    mkdir -p "$(dirname "$data")"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$(dirname "$data")"; fi
    # An existing cluster keeps the password it was made with.
    if [ ! -f "$data/PG_VERSION" ]; then
      _pg_new_cluster_password || { exec {start_fd}>&-; return 1; }
    fi
    _pg_init "$data" && _pg_run "$data" || { exec {start_fd}>&-; return 1; }
  fi
  exec {start_fd}>&-
}

# Creates database $1 on the running server when it does not exist yet, so
# that a first start of the program finds its default database.
pg_ensure_database() {
  local name=$1 exists
  case "$name" in
    *[!A-Za-z0-9_-]*|"") _pg_log "not a valid database name: $name"; return 1 ;;
  esac
  exists=$(PGPASSWORD=$(_pg_password) "$PG_BIN/psql" -h localhost -p "$PG_PORT" -U "${DB_USER:-postgres}" \
    -d postgres -Atqc "SELECT 1 FROM pg_database WHERE datname = '$name'") || return 1
  if [ "$exists" != "1" ]; then
    PGPASSWORD=$(_pg_password) "$PG_BIN/createdb" -h localhost -p "$PG_PORT" -U "${DB_USER:-postgres}" "$name" ||
      return 1
    _pg_log "database $name created"
  fi
}

pg_start_test_cluster() {
  local start_fd data base
  _pg_touch_lock "$PG_START_LOCK"
  exec {start_fd}>>"$PG_START_LOCK"
  flock "$start_fd"
  if _pg_ready; then
    _pg_log "reusing the server already running on localhost:$PG_PORT"
  else
    if [ -n "${VELMARN_PG_TEST_DATA:-}" ]; then
      data=$VELMARN_PG_TEST_DATA
      mkdir -p "$(dirname "$data")"
    else
      base=$(mktemp -d /tmp/velmarn-pgtest.XXXXXX)
      chmod 755 "$base"
      data="$base/data"
    fi
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$(dirname "$data")"; fi
    # A throw-away cluster needs no durability.
    if ! { _pg_init "$data" && _pg_run "$data" "-c fsync=off -c synchronous_commit=off -c full_page_writes=off"; }; then
      exec {start_fd}>&-
      return 1
    fi
    _pg_started_here=$data
  fi
  # Mark this run as a user of the server until it ends.
  _pg_touch_lock "$PG_USE_LOCK"
  exec {_pg_use_fd}>>"$PG_USE_LOCK"
  flock -s "$_pg_use_fd"
  exec {start_fd}>&-
  export DB_HOST=${DB_HOST:-localhost} DB_PORT=$PG_PORT
}

pg_stop_test_cluster() {
  local start_fd
  [ -n "$_pg_use_fd" ] || return 0
  if [ -n "$_pg_started_here" ]; then
    _pg_touch_lock "$PG_START_LOCK"
    exec {start_fd}>>"$PG_START_LOCK"
    flock "$start_fd"
    # Another test run still on the server keeps it running; nobody else can
    # join while we hold the start lock.
    if flock -x -n "$_pg_use_fd"; then
      _pg_as_owner "$PG_BIN/pg_ctl" -D "$_pg_started_here" -m fast -w stop >/dev/null {start_fd}>&- {_pg_use_fd}>&- ||
        _pg_log "could not stop the server of $_pg_started_here"
      if [ -z "${VELMARN_PG_TEST_DATA:-}" ]; then
        rm -rf "$(dirname "$_pg_started_here")"
      fi
      _pg_log "test server stopped"
    else
      _pg_log "test server left running: other test runs are using it"
    fi
    exec {start_fd}>&-
  fi
  exec {_pg_use_fd}>&-
  _pg_use_fd=""
  _pg_started_here=""
}
