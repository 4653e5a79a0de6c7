#!/usr/bin/env bash
# Starts or stops the PostgreSQL 15 server that the tests use: a private cluster on
# loopback only, with password (SCRAM) authentication so database logins are real.
#   scripts/pg-test.sh start   prints `export KORVANE_TEST_PG=...` for eval
#   scripts/pg-test.sh stop
set -euo pipefail

# Below the kernel's ephemeral range (32768-60999), so that no outgoing connection of the
# machine can be holding the port when the server starts.
PORT=${KORVANE_PG_PORT:-25432}
DIR=${KORVANE_PG_DIR:-/tmp/korvane-pg-$PORT}
PGBIN=${KORVANE_PG_BIN:-/usr/lib/postgresql/15/bin}
ADMIN_PASSWORD=${KORVANE_PG_ADMIN_PASSWORD:-korvane-test-admin}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

start() {
  if [ -f "$DIR/data/postmaster.pid" ] && as_owner "$PGBIN/pg_ctl" -D "$DIR/data" status >/dev/null 2>&1; then
    as_owner "$PGBIN/pg_ctl" -D "$DIR/data" stop -m fast >/dev/null
  fi
  rm -rf "$DIR"
  mkdir -p "$DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$DIR"
  as_owner bash -c "echo '$ADMIN_PASSWORD' > '$DIR/pwfile'"
  as_owner "$PGBIN/initdb" -D "$DIR/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    --pwfile="$DIR/pwfile" -E UTF8 --locale=C.UTF-8 >"$DIR/initdb.log" 2>&1 \
    || { cat "$DIR/initdb.log" >&2; exit 1; }
  as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 start \
    -o "-p $PORT -c listen_addresses=127.0.0.1 -k $DIR -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" >/dev/null \
    || { cat "$DIR/server.log" >&2; exit 1; }
  echo "export KORVANE_TEST_PG='host=127.0.0.1 port=$PORT dbname=postgres user=postgres password=$ADMIN_PASSWORD'"
}

stop() {
  if [ -d "$DIR/data" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$DIR/data" stop -m fast >/dev/null 2>&1 || true
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
