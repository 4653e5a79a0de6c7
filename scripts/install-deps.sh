#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the
# programs use, and the tools that build and check the Debian packages (dpkg-shlibdeps,
# lintian, systemd-analyze), clang with its libFuzzer for the fuzz targets, and the tools
# that drive and photograph the window on a virtual display (xdotool, xprop, ImageMagick,
# python3-xlib).
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl curl python3
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qtkeychain-qt6-dev libgl-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libsoci-dev libboost-dev libsqlite3-dev sqlite3 libpq-dev
  unixodbc unixodbc-dev odbc-postgresql
  postgresql-15 postgresql-client-15 postgresql-15-orafce
  nlohmann-json3-dev libhowardhinnant-date-dev tzdata
  libfmt-dev libcli11-dev libspdlog-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcups2-dev
  xvfb xauth fonts-dejavu-core xdotool x11-utils imagemagick python3-xlib
  dpkg-dev lintian systemd
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
