#!/usr/bin/env bash
# The Debian packages as an administrator meets them, built from an existing build tree:
#   PackageTest.sh build    BUILD WORK   cpack writes the four .deb files into WORK/debs and
#                                        dpkg -x unpacks them into the scratch root WORK/root
#   PackageTest.sh contents BUILD WORK   files where Debian puts them, their modes, conffiles,
#                                        maintainer scripts and library dependencies
#   PackageTest.sh lintian  BUILD WORK   lintian reports no error
#   PackageTest.sh units    BUILD WORK   systemd-analyze verify accepts every unit
#   PackageTest.sh serve    BUILD WORK   from the scratch root: korvane-erp makes a SQLite
#                                        ERP, korvane serves it (/health, /metrics, a remote
#                                        call, a page from the installed templates) and the
#                                        unattended send of ekorvane sends a package to the
#                                        sandbox of korvane-sandbox
# ctest runs "build" first (a fixture) and the others after it.
set -euo pipefail

STEP=${1:?step}
BUILD=$(cd "${2:?build folder}" && pwd)
WORK=${3:?work folder}
ROOT=$WORK/root
PACKAGES=(korvane korvane-window ekorvane korvane-sandbox)

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

deb_of() { ls "$WORK"/debs/"$1"_*.deb; }

build() {
  rm -rf "$WORK"
  mkdir -p "$WORK/debs" "$ROOT"
  cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/debs" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
  for package in "${PACKAGES[@]}"; do
    [ -f "$(deb_of "$package")" ] || fail "no package $package"
    dpkg -x "$(deb_of "$package")" "$ROOT"
  done
}

# "MODE OWNER PATH" of every file of a package, as dpkg-deb lists them.
listing() { dpkg-deb -c "$(deb_of "$1")" | awk '{ print $1, $2, $6 }'; }

expect_entry() {
  local package=$1 entry=$2
  listing "$package" | grep -qxF -- "$entry" || fail "$package has no '$entry'; it holds:
$(listing "$package")"
}

expect_depends() {
  expect_field "$1" Depends "$2"
}

expect_field() {
  local package=$1 field=$2 value=$3
  dpkg-deb -f "$(deb_of "$package")" "$field" | grep -q -- "$value" ||
    fail "$package has no $value in $field: $(dpkg-deb -f "$(deb_of "$package")" "$field")"
}

# The version of the header the build generated (generated/KorvaneVersion.h), by its name.
generated_version() { sed -n "s/.* $1 = \"\(.*\)\";/\1/p" "$BUILD/generated/KorvaneVersion.h"; }

expect_version() {
  local package=$1 want actual
  want=$(generated_version "$2")
  [ -n "$want" ] || fail "no $2 in $BUILD/generated/KorvaneVersion.h"
  actual=$(dpkg-deb -f "$(deb_of "$package")" Version)
  [ "$actual" = "$want" ] || fail "$package has version $actual, not $want ($2)"
}

contents() {
  # Each package carries the version of its program.
  expect_version korvane KorvaneServerVersion
  expect_version korvane-window KorvaneServerVersion
  expect_version korvane-sandbox KorvaneServerVersion
  expect_version ekorvane KorvaneClientVersion
  local exe='-rwxr-xr-x root/root' file='-rw-r--r-- root/root' secret='-rw-r----- root/root'
  expect_entry korvane "$exe ./usr/bin/korvane"
  expect_entry korvane "$exe ./usr/bin/korvane-erp"
  expect_entry korvane "$file ./usr/share/korvane/templates/reversestring.html"
  expect_entry korvane "$file ./usr/share/korvane/templates/serverfunctioninvoker.html"
  expect_entry korvane "$secret ./etc/korvane/config.ini"
  expect_entry korvane "$file ./lib/systemd/system/korvane.service"
  expect_entry korvane "$file ./lib/systemd/system/korvane@.service"
  expect_entry korvane "$file ./usr/share/bash-completion/completions/korvane"
  expect_entry korvane "$file ./usr/share/bash-completion/completions/korvane-erp"
  expect_entry korvane "$file ./usr/share/man/man1/korvane-erp.1.gz"
  expect_entry korvane-window "$exe ./usr/bin/korvane-window"
  expect_entry korvane-window "$file ./usr/share/man/man1/korvane-window.1.gz"
  expect_entry korvane "$file ./usr/share/doc/korvane/copyright"
  expect_entry korvane "$file ./usr/share/man/man1/korvane.1.gz"
  expect_entry ekorvane "$exe ./usr/bin/ekorvane"
  expect_entry ekorvane "$file ./usr/share/applications/ekorvane.desktop"
  expect_entry ekorvane "$file ./usr/share/icons/hicolor/scalable/apps/ekorvane.svg"
  expect_entry ekorvane "$secret ./etc/korvane/ekorvane-send.json"
  expect_entry ekorvane "$secret ./etc/korvane/ekorvane/ekorvane.json"
  expect_entry ekorvane "$file ./lib/systemd/system/ekorvane-send.service"
  expect_entry ekorvane "$file ./lib/systemd/system/ekorvane-send.timer"
  expect_entry ekorvane "$file ./usr/share/man/man1/ekorvane.1.gz"
  expect_entry korvane-sandbox "$exe ./usr/bin/traceability-sandbox"
  expect_entry korvane-sandbox "$file ./usr/share/man/man1/traceability-sandbox.1.gz"
  # dpkg-shlibdeps found the libraries each program links.
  expect_depends korvane libpq5
  expect_depends korvane libsqlite3-0
  expect_depends korvane libodbc2
  expect_field korvane Recommends unixodbc
  expect_depends korvane adduser
  expect_depends ekorvane libqt6widgets6
  expect_depends korvane-window libqt6widgets6
  expect_depends korvane-window "korvane (= "
  # The headless server pulls in no widget toolkit.
  if dpkg-deb -f "$(deb_of korvane)" Depends | grep -qi "libqt6"; then
    fail "korvane depends on Qt: $(dpkg-deb -f "$(deb_of korvane)" Depends)"
  fi
  expect_depends korvane-sandbox libssl3
  # Configuration files are conffiles; the maintainer scripts look after their modes and
  # the units.
  local control=$WORK/control
  rm -rf "$control"
  dpkg-deb -e "$(deb_of korvane)" "$control"
  grep -qx /etc/korvane/config.ini "$control/conffiles" || fail "config.ini is no conffile"
  grep -q "dpkg-statoverride --update --add root \"\$SERVICE_USER\" 0640" "$control/postinst" || fail "postinst"
  grep -q "korvane.service" "$control/prerm" || fail "prerm"
  sh -n "$control/postinst" && sh -n "$control/prerm" && sh -n "$control/postrm" || fail "a maintainer script"
}

run_lintian() {
  local debs=()
  for package in "${PACKAGES[@]}"; do debs+=("$(deb_of "$package")"); done
  lintian --fail-on error "${debs[@]}" >"$WORK/lintian.log" 2>&1 ||
    { cat "$WORK/lintian.log" >&2; fail "lintian reports errors"; }
  cat "$WORK/lintian.log"
}

# The units against the scratch root, with the machine's own units beside them for the
# targets they name.
units() {
  local systemd=$WORK/units-root
  rm -rf "$systemd"
  cp -a "$ROOT" "$systemd"
  cp -rn /lib/systemd/system/. "$systemd/lib/systemd/system/"
  # The machine's kill, which ExecReload= runs (/bin is /usr/bin on Debian).
  mkdir -p "$systemd/usr/bin"
  cp /usr/bin/kill "$systemd/usr/bin/kill"
  [ -e "$systemd/bin" ] || ln -s usr/bin "$systemd/bin"
  local found
  found=$(systemd-analyze verify --root="$systemd" /lib/systemd/system/korvane.service \
    /lib/systemd/system/korvane@second.service \
    /lib/systemd/system/ekorvane-send.service /lib/systemd/system/ekorvane-send.timer 2>&1) ||
    fail "systemd-analyze verify: $found"
  [ -z "$found" ] || fail "systemd-analyze verify warns: $found"
}

# ---- serve ---------------------------------------------------------------------------

PIDS=()
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# Waits until the file has a line matching the pattern, and prints its first match.
wait_for_line() {
  local file=$1 pattern=$2 deadline=$((SECONDS + 120))
  until grep -qE "$pattern" "$file" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { cat "$file" >&2; fail "no line '$pattern' in $file"; }
    sleep 0.1
  done
  grep -m1 -E "$pattern" "$file"
}

expect_http() {
  local status=$1 url=$2 pattern=$3
  shift 3
  local body
  body=$(curl -sS -o - -w '\n%{http_code}' "$@" "$url") || fail "curl $url"
  [ "$(tail -n1 <<<"$body")" = "$status" ] || fail "$url answered $(tail -n1 <<<"$body"), not $status: $body"
  grep -qE -- "$pattern" <<<"$body" || fail "$url: no '$pattern' in $body"
}

serve() {
  local run=$WORK/run
  rm -rf "$run"
  mkdir -p "$run/server" "$run/send/home"
  trap stop_all EXIT

  local erp=sqlite3:$run/erp login=ana@plant.example password=Senha-da-ana-2024
  "$ROOT/usr/bin/korvane-erp" init "$erp" >"$run/erp.log"
  # 30 days ending today; the days 8 to 5 before today are processed and pending.
  "$ROOT/usr/bin/korvane-erp" seed "$erp" --demo --end-date "$(date +%F)" --login "$login" --password "$password" \
    >>"$run/erp.log"
  "$ROOT/usr/bin/korvane-erp" config "$erp" --out "$run/config.ini" >>"$run/erp.log"
  printf '\n[Listener]\nBindAddress=127.0.0.1\nPort=0\n' >>"$run/config.ini"

  (cd "$run/server" && exec "$ROOT/usr/bin/korvane" --headless --config "$run/config.ini") >"$run/server.log" 2>&1 &
  local server=$!
  PIDS+=("$server")
  local port
  port=$(wait_for_line "$run/server.log" 'Listening on port [0-9]+' | grep -oE '[0-9]+$')
  local base=http://127.0.0.1:$port
  grep -q "korvane .* starting; settings $run/config.ini; database aliases TALVOR" "$run/server.log" ||
    fail "no start-up line: $(cat "$run/server.log")"

  # The configuration test, and a typo refused before serving.
  "$ROOT/usr/bin/korvane" --check-config --config "$run/config.ini" >"$run/check.log" ||
    fail "--check-config: $(cat "$run/check.log")"
  cp "$run/config.ini" "$run/typo.ini"
  printf '[Listener]\nProt=8081\n' >>"$run/typo.ini"
  local status=0
  "$ROOT/usr/bin/korvane" --headless --config "$run/typo.ini" >"$run/typo.log" 2>&1 || status=$?
  [ $status -eq 1 ] && grep -q "unknown key Prot in \[Listener\] (did you mean Port?)" "$run/typo.log" ||
    fail "a typo was not refused ($status): $(cat "$run/typo.log")"
  "$ROOT/usr/bin/korvane" --version | grep -qE '^korvane [0-9]' || fail "korvane --version"

  # SIGHUP reloads; the server serves on.
  kill -HUP "$server"
  wait_for_line "$run/server.log" '^\[.*\] \[info\] Reloaded ' >/dev/null

  expect_http 200 "$base/health" '"status":"ok"'
  expect_http 200 "$base/datasnap/rest/TKorvane/GetEmpresaDefault/$login" '\{"result":\[1\]\}' -u "$login:$password"
  expect_http 200 "$base/" 'ReverseString|<html' # the start page, from /usr/share/korvane/templates
  expect_http 200 "$base/metrics" 'korvane_requests_total\{class="TKorvane",method="GetEmpresaDefault",status="200"\} 1'

  local api_user=sandbox-user api_password=Sandbox-pass-2024
  (cd "$run/send" && exec "$ROOT/usr/bin/traceability-sandbox" --port 0 --address 127.0.0.1 --data "$run/sandbox" \
    --user "$api_user" --password "$api_password") >"$run/sandbox.log" 2>&1 &
  PIDS+=("$!")
  local api_url certificate
  api_url=$(wait_for_line "$run/sandbox.log" '^api-url:' | awk '{ print $2 }')
  certificate=$(wait_for_line "$run/sandbox.log" '^certificate:' | awk '{ print $2 }')

  cat >"$run/send.json" <<JSON
{"servidor":"127.0.0.1","porta":$port,"ssl":0,"dev":1,"usuario":"$login","senha":"$password",
 "intervalodias":5,"summaryfile":"$run/send/last-send.json"}
JSON
  status=0
  (cd "$run/send" && HOME=$run/send/home XDG_CONFIG_HOME=$run/send/home EKORVANE_API_URL=$api_url \
    EKORVANE_API_USER=$api_user EKORVANE_API_PASSWORD=$api_password EKORVANE_API_CA=$certificate \
    exec "$ROOT/usr/bin/ekorvane" "$run/send.json") >"$run/send.log" 2>&1 || status=$?
  [ $status -eq 0 ] || { cat "$run/send.log" >&2; fail "the unattended send ended with $status"; }
  grep -q '"outcome":"sent"' "$run/send/last-send.json" || fail "summary: $(cat "$run/send/last-send.json")"

  # A run that ends on its configuration still replaces the summary.
  status=0
  (cd "$run/send" && EKORVANE_SUMMARY_FILE=$run/send/last-send.json exec "$ROOT/usr/bin/ekorvane" "$run/missing.json") \
    >"$run/bad-send.log" 2>&1 || status=$?
  [ $status -eq 2 ] || fail "a missing configuration ended with $status"
  grep -q '"exit_status":2' "$run/send/last-send.json" || fail "summary of exit 2: $(cat "$run/send/last-send.json")"

  kill -TERM "$server"
  wait "$server" || fail "the server did not stop cleanly on SIGTERM"
  PIDS=("${PIDS[@]:1}")
  grep -q "Signal 15 received; stopping" "$run/server.log" || fail "no clean stop in the server log"
}

case "$STEP" in
  build) build ;;
  contents) contents ;;
  lintian) run_lintian ;;
  units) units ;;
  serve) serve ;;
  *) fail "unknown step $STEP" ;;
esac
