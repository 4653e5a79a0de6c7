#!/usr/bin/env bash
# The main job on the embedded default (SQLite): installs what is missing, builds, creates
# the demo ERP in demo-data/ and prints what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target korvane-erp

ERP=build/default/erp/korvane-erp
DATA=demo-data/erp
rm -rf "$DATA"
mkdir -p "$DATA"

"$ERP" init "sqlite3:$DATA"
"$ERP" seed "sqlite3:$DATA" --demo
"$ERP" config "sqlite3:$DATA" --out demo-data/config.ini
echo
"$ERP" show "sqlite3:$DATA"
