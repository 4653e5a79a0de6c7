#!/usr/bin/env bash
# The main job, end to end on the embedded default (SQLite): installs what is missing,
# builds, creates the demo ERP in demo-data/, starts the application server (headless) and
# the stand-in traceability service on loopback, runs the unattended send of a pending demo
# package with ekorvane, then shows what reached the service and what was written back.
# With a display (DISPLAY or WAYLAND_DISPLAY set) it then opens the desktop window, logged on
# to the demo server, and ends when the window is closed; KORVANE_DEMO_WINDOW=0 leaves the
# window out. Everything it starts is stopped when it ends. KORVANE_JOBS limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${KORVANE_JOBS:-$(nproc)}" \
  --target korvane-erp korvane traceability-sandbox ekorvane

BIN=build/default
ERP=$BIN/tools/korvane-erp/korvane-erp
DEMO=demo-data
DATA=$DEMO/erp
SANDBOX_DATA=$DEMO/sandbox
rm -rf "$DATA" "$SANDBOX_DATA" "$DEMO/json" "$DEMO/work"
mkdir -p "$DATA" "$SANDBOX_DATA" "$DEMO/work"
chmod 700 "$DEMO"

# Fresh secrets for this demo only; they live in demo-data/, readable by its owner.
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
LOGIN=demo@korvane.local
PASSWORD=$(secret)

# Thirty days ending today: the packages of 8 to 5 days ago are processed and pending.
INTERVALO_DIAS=5
"$ERP" init "sqlite3:$DATA"
KORVANE_ERP_LOGIN_PASSWORD=$PASSWORD "$ERP" seed "sqlite3:$DATA" --demo --end-date "$(date +%F)" --login "$LOGIN" >/dev/null
"$ERP" config "sqlite3:$DATA" --out "$DEMO/config.ini"

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

# A free loopback port for the application server.
free_port() {
  local port
  for port in $(seq 18146 18246); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "no free port between 18146 and 18246" >&2
  return 1
}
PORT=$(free_port)

# Waits until a log file holds a line matching the pattern, or the process has ended.
wait_for() {
  local file=$1 pattern=$2 pid=$3
  for _ in $(seq 1 200); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$file" >&2; return 1; }
    sleep 0.1
  done
  echo "timed out waiting for '$pattern' in $file" >&2
  return 1
}

"$BIN/server/korvane" --headless --port "$PORT" --config "$DEMO/config.ini" >"$DEMO/korvane.log" 2>&1 &
PIDS+=($!)
wait_for "$DEMO/korvane.log" "Listening on port" "${PIDS[-1]}"

API_USER=$(cat /proc/sys/kernel/random/uuid)
API_PASSWORD=$(secret)
KORVANE_SANDBOX_USER=$API_USER KORVANE_SANDBOX_PASSWORD=$API_PASSWORD \
  "$BIN/tools/traceability-sandbox/traceability-sandbox" --port 0 --address 127.0.0.1 --data "$SANDBOX_DATA" \
  >"$DEMO/sandbox.log" 2>&1 &
PIDS+=($!)
wait_for "$DEMO/sandbox.log" "^api-url:" "${PIDS[-1]}"
API_URL=$(sed -n 's/^api-url: *//p' "$DEMO/sandbox.log" | head -n1)
API_CA=$(realpath "$(sed -n 's/^certificate: *//p' "$DEMO/sandbox.log" | head -n1)")

CONFIG=$DEMO/ekorvane.json
(umask 077 && cat >"$CONFIG" <<EOF
{"porta": $PORT, "usuario": "$LOGIN", "senha": "$PASSWORD", "servidor": "127.0.0.1",
 "intervalodias": $INTERVALO_DIAS, "ssl": 0, "dev": 1, "writejson": 1, "notsend": 0}
EOF
)

echo
SENT_DAY=$(date -d "-$INTERVALO_DIAS days" +%d/%m/%Y)
echo "== ekorvane: the unattended send of $SENT_DAY"
status=0
(cd "$DEMO/work" && EKORVANE_API_URL=$API_URL EKORVANE_API_USER=$API_USER EKORVANE_API_PASSWORD=$API_PASSWORD \
   EKORVANE_API_CA=$API_CA \
   exec "../../$BIN/client/ekorvane" ../ekorvane.json) || status=$?
echo "exit status: $status"

echo
echo "== What reached the traceability service (resource, status, request id)"
"$BIN/tools/traceability-sandbox/traceability-sandbox" journal --data "$SANDBOX_DATA" |
  sed -E 's/.*"resource":"([a-z]+)".*"answer":\{"status":([0-9]+)(,"body":\{"request_id":"([^"]+)")?.*/\1 \2 \4/'

echo
echo "== Payload files written by the send: $DEMO/work/json/"
ls "$DEMO/work/json/"*

echo
echo "== What was written back: the package of $SENT_DAY"
"$ERP" show "sqlite3:$DATA" | grep -E "^Packages|company +1  $SENT_DAY "

if [ "${KORVANE_DEMO_WINDOW:-1}" != 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "== The desktop window, logged on to the demo server as $LOGIN; close it to end the demo"
  (umask 077 && printf '%s\n' "$PASSWORD" >"$DEMO/window-password")
  (cd "$DEMO/work" && EKORVANE_API_URL=$API_URL EKORVANE_API_USER=$API_USER EKORVANE_API_PASSWORD=$API_PASSWORD \
     EKORVANE_API_CA=$API_CA \
     exec "../../$BIN/client/ekorvane" --server "127.0.0.1:$PORT" --user "$LOGIN" \
       --password-file ../window-password) || echo "the window ended with status $?" >&2
fi
exit "$status"
