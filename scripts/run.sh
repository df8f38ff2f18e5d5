#!/usr/bin/env bash
# The toolkit on a simulated device: installs what it needs, builds the plain
# release build in build/, makes a temporary simulated device, runs a script
# there with the stock lua5.3 and shows the event streams the device received.
#
#   scripts/run.sh [SCRIPT.lua]          default: examples/touch_gesture.lua
#
# The device (a temporary folder) is removed afterwards; its screen is
# 750 x 1334 pixels unless ZNT_SCREEN (WIDTHxHEIGHT) says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
script=$(realpath "${1:-examples/touch_gesture.lua}")

scripts/install-deps.sh

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZNT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target touch zntsim

device=$(mktemp -d "${TMPDIR:-/tmp}/znt-device.XXXXXX")
# Apps the script opened are jobs of the device: shut down before it goes.
trap 'ZNT_DEVICE_ROOT=$device "$build/bin/zntsim" job stop-all >/dev/null || true; rm -rf "$device"' EXIT
"$build/bin/zntsim" device init "$device" --screen "${ZNT_SCREEN:-750x1334}"
log=$device/simulatetouch.jsonl
: >"$log"

echo "== running $script on the simulated device $device"
LUA_CPATH="$root/$build/lib/lua/5.3/?.so;;" ZNT_DEVICE_ROOT=$device ZNT_SIMULATETOUCH_LOG=$log \
  lua5.3 "$script"

echo
echo "== what the device received ($(wc -l <"$log") calls to SimulateTouch)"
lua5.3 examples/show_event_log.lua "$log"
