#!/usr/bin/env bash
# Starts or stops the PostgreSQL 15 server that the tests use: a private cluster on
# loopback only, with password (SCRAM) authentication so database logins are real. Each
# start makes a cluster of its own (folder and port), so that runs side by side on one
# machine never stop each other's server.
#   eval "$(scripts/pg-test.sh start)"   exports KORVANE_PG_DIR and KORVANE_TEST_PG
#   scripts/pg-test.sh stop              stops the cluster of KORVANE_PG_DIR
# KORVANE_PG_PORT fixes the port and KORVANE_PG_DIR the folder (made afresh by start);
# without them start takes a free port of its range and a new folder under /tmp.
set -euo pipefail

# Below the kernel's ephemeral range (32768-60999), so that no outgoing connection of the
# machine can be holding the port when the server starts.
FIRST_PORT=25432
PORT_COUNT=200
PGBIN=${KORVANE_PG_BIN:-/usr/lib/postgresql/15/bin}
ADMIN_PASSWORD=${KORVANE_PG_ADMIN_PASSWORD:-korvane-test-admin}
# Marks a folder that start made itself, so that stop removes it.
OWN_FOLDER_MARK=.made-by-pg-test

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The cluster's folder: KORVANE_PG_DIR made afresh (its server stopped first), else a new one.
make_folder() {
  if [ -n "${KORVANE_PG_DIR:-}" ]; then
    stop_cluster "$KORVANE_PG_DIR"
    rm -rf "$KORVANE_PG_DIR"
    mkdir -p "$KORVANE_PG_DIR"
    DIR=$KORVANE_PG_DIR
  else
    DIR=$(mktemp -d /tmp/korvane-pg.XXXXXX)
    touch "$DIR/$OWN_FOLDER_MARK"
  fi
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$DIR"; fi
}

init_cluster() {
  as_owner bash -c "echo '$ADMIN_PASSWORD' > '$DIR/pwfile'"
  as_owner "$PGBIN/initdb" -D "$DIR/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    --pwfile="$DIR/pwfile" -E UTF8 --locale=C.UTF-8 >"$DIR/initdb.log" 2>&1 \
    || { cat "$DIR/initdb.log" >&2; return 1; }
}

# Starts the server on one port; fails when it cannot (the reason is in server.log).
start_on() {
  local port=$1
  as_owner rm -f "$DIR/server.log"
  as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 start \
    -o "-p $port -c listen_addresses=127.0.0.1 -k $DIR -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    >/dev/null 2>&1
}

port_was_taken() { grep -q "Address already in use" "$DIR/server.log" 2>/dev/null; }

# The ports to try: KORVANE_PG_PORT alone, else every port of the range from a random one
# on, so that runs starting together rarely try the same port first.
candidate_ports() {
  if [ -n "${KORVANE_PG_PORT:-}" ]; then
    echo "$KORVANE_PG_PORT"
    return
  fi
  local offset=$((RANDOM % PORT_COUNT)) i
  for ((i = 0; i < PORT_COUNT; i++)); do
    echo $((FIRST_PORT + (offset + i) % PORT_COUNT))
  done
}

start() {
  make_folder
  init_cluster || { discard_folder; exit 1; }
  local port
  for port in $(candidate_ports); do
    if start_on "$port"; then
      echo "export KORVANE_PG_DIR='$DIR'"
      echo "export KORVANE_TEST_PG='host=127.0.0.1 port=$port dbname=postgres user=postgres password=$ADMIN_PASSWORD'"
      return
    fi
    port_was_taken || break
  done
  if port_was_taken && [ -z "${KORVANE_PG_PORT:-}" ]; then
    echo "no port of $FIRST_PORT-$((FIRST_PORT + PORT_COUNT - 1)) was free" >&2
  else
    cat "$DIR/server.log" >&2
  fi
  discard_folder
  exit 1
}

stop_cluster() {
  local dir=$1
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" stop -m fast >/dev/null 2>&1 || true
  fi
}

# Removes the folder when start made it.
discard_folder() {
  if [ -f "$DIR/$OWN_FOLDER_MARK" ]; then rm -rf "$DIR"; fi
}

stop() {
  DIR=${KORVANE_PG_DIR:-}
  if [ -z "$DIR" ]; then
    echo "KORVANE_PG_DIR is not set: eval the output of '$0 start' first" >&2
    exit 2
  fi
  stop_cluster "$DIR"
  discard_folder
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
