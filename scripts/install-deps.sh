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
  libcpp-httplib-dev
)

# What the browser view's test drives: a headless browser, its driver and a
# colour emoji font (the controller's alert buttons carry emoji). The
# toolkit builds and runs without them, so failing to install them only warns
# (the test then says it is skipped and why).
browser_packages=(chromium chromium-driver python3-selenium fonts-noto-color-emoji)

not_installed() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_browser < <(not_installed "${browser_packages[@]}")

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_browser[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_browser[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing_browser[*]}" >&2
  $sudo apt-get install -y -q --no-install-recommends "${missing_browser[@]}" ||
    echo "install-deps: no browser could be installed: the browser view's test will be skipped" >&2
fi
