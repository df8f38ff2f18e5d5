#!/usr/bin/env bash
# The toolkit on a simulated device: installs what it needs, builds the plain
# release build in build/, makes a temporary simulated device, starts its
# SpringBoard with the overlay and the controller injected, serves the live
# browser view of its screen, and plays the demo through the device's own
# product lua: coloured text on the logging bar, a toast, a web panel, a
# two-finger pinch drawn as touch dots. Then a short recorded session is
# replayed with the round-trip verdict. The device stays up for the browser
# until Ctrl-C, and is removed afterwards.
#
#   scripts/run.sh [--once] [--port PORT] [SCRIPT.lua]
#
#   --once       play the demo and exit (what CI and quick checks want)
#   --port PORT  the view's loopback port (8730 by default)
#   SCRIPT.lua   a script of your own instead of examples/demo.lua, run the
#                same way (the product's `touch`, `key`, `sys`, `webview`)
#
# Every call the device's touch injection service receives is shown at the
# end, one line per finger (examples/show_event_log.lua). The screen is
# 750 x 1334 pixels unless ZNT_SCREEN (WIDTHxHEIGHT) says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

once=false
port=8730
script=examples/demo.lua
while [ $# -gt 0 ]; do
  case $1 in
    --once) once=true ;;
    --port) port=${2:?--port needs a number}; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    *) script=$1 ;;
  esac
  shift
done
script=$(realpath "$script")

scripts/install-deps.sh

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZNT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2

zntsim=$root/$build/bin/zntsim
device=$(mktemp -d "${TMPDIR:-/tmp}/znt-device.XXXXXX")
view_pid=
cleanup() {
  # Only what this script started: its own view process, the jobs of its
  # device (SpringBoard and the apps scripts opened), then the device itself.
  if [ -n "$view_pid" ] && kill -0 "$view_pid" 2>/dev/null; then
    kill -TERM "$view_pid" 2>/dev/null || true
    wait "$view_pid" 2>/dev/null || true
  fi
  ZNT_DEVICE_ROOT=$device "$zntsim" job stop-all >/dev/null 2>&1 || true
  rm -rf "$device"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$zntsim" device init "$device" --screen "${ZNT_SCREEN:-750x1334}" >/dev/null
eval "$("$zntsim" device env "$device")"
log=$device/simulatetouch.jsonl
: >"$log"

# The overlay's bar and touch dots on from SpringBoard's first preference load.
for key in loggingBarEnabled touchIndicatorEnabled; do
  zntsim prefs write ch.zenta.DebugWindowService "$key" true
done
echo "== the simulated device $device: SpringBoard (process $(zntsim springboard start))"

viewlog=$device/view.out
zntsim view --listen "127.0.0.1:$port" >"$viewlog" 2>&1 &
view_pid=$!
for _ in $(seq 100); do
  grep -q '^http' "$viewlog" && break
  kill -0 "$view_pid" 2>/dev/null || { cat "$viewlog" >&2; exit 1; }
  sleep 0.1
done
sed 's/^/   /' "$viewlog"

echo
echo "== $(basename "$script") through the device's product lua"
ZNT_SIMULATETOUCH_LOG=$log zntsim lua "$script"
echo
echo "== the screen now (zntsim screen): the bar, the dots and the windows"
zntsim screen | lua5.3 examples/show_screen.lua

echo
echo "== what the touch injection service received ($(wc -l <"$log") calls)"
lua5.3 examples/show_event_log.lua "$log"

echo
echo "== a recorded pinch replayed on a fresh device (zntsim roundtrip)"
zntsim roundtrip tests/e2e/fixtures/roundtrip/pinch.jsonl

if ! $once; then
  echo
  echo "== the device keeps running: open the URL above in a browser; Ctrl-C ends it"
  wait "$view_pid"
fi
