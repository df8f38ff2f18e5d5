#!/usr/bin/env bash
# Installs every Debian package the toolkit builds, tests and benchmarks with.
#
# Run as root on Debian 12. Safe to run again: when every package is already
# installed it returns at once without touching the network.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  locales
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  lua5.3 liblua5.3-dev lua-cjson
  sqlite3 libsqlite3-dev
  libplist-dev
  nlohmann-json3-dev
  libasio-dev
  libutf8proc-dev
  uuid-dev
  libacl1-dev
  libzip-dev
  duktape-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
