#!/usr/bin/env bash
# Installs what is missing, starts the test PostgreSQL server, builds with the sanitizers
# and runs every test with ctest; then builds the fuzz targets and runs each briefly
# (scripts/fuzz.sh short).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
eval "$(bash scripts/pg-test.sh start)"
trap 'bash scripts/pg-test.sh stop' EXIT
export KORVANE_TEST_PG_REQUIRED=1
export QT_QPA_PLATFORM=offscreen

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"

bash scripts/fuzz.sh short
