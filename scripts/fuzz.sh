#!/usr/bin/env bash
# Runs the Lua argument fuzzer for as long as asked, on the sanitizer build:
# each seed on a fresh temporary device, in the stock lua5.3.
#
#   scripts/fuzz.sh [CALLS_PER_SEED [FIRST_SEED [SEEDS]]]
#
# Defaults: 10000 calls per seed, seeds 1000 to 1099 (100 seeds: 10^6 calls).
# Two seeds run at a time. A failing seed is run again with every call traced;
# its last calls are printed with the command that repeats it. The totals end
# the output:  seeds N calls N errors N coroutine-calls N collections N failed N
set -euo pipefail
cd "$(dirname "$0")/.."

calls=${1:-10000}
first=${2:-1000}
count=${3:-100}

scripts/install-deps.sh
build=build-asan
cmake -S . -B "$build" -DZNT_SANITIZE=ON -DZNT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target zntsim touch znt_lua_app znt_lua_clear >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
zntsim=$PWD/$build/bin/zntsim
script=$PWD/tests/fuzz/lua_arguments.lua
# The stock interpreter loads sanitized modules: the runtimes go first.
preload="$(${CXX:-g++} -print-file-name=libasan.so):$(${CXX:-g++} -print-file-name=libubsan.so)"
results=$(mktemp -d /tmp/znt-fuzz-results.XXXXXX)

# One seed: its own device and its own folder outside it for the canary.
run_seed() {
  local seed=$1 work device outside status
  work=$(mktemp -d /tmp/znt-fuzz.XXXXXX)
  device=$work/device
  outside=$work/outside
  mkdir -p "$device" "$outside"
  (
    "$zntsim" device init "$device" >/dev/null
    export ZNT_DEVICE_ROOT=$device
    "$zntsim" app add --id com.example.fuzz --name Fuzz --plugin com.example.fuzz.widget \
      --group group.com.example.fuzz --url-scheme fuzz >/dev/null
    export LUA_CPATH="$PWD/$build/lib/lua/5.3/?.so;;"
    run() { timeout -s KILL 3600 env LD_PRELOAD="$preload" lua5.3 "$script" "$seed" "$calls" "$outside/created" "$@"; }
    status=0
    run >"$results/$seed.out" 2>"$results/$seed.err" || status=$?
    if [ "$status" -ne 0 ] || [ -e "$outside/created" ]; then
      {
        echo "seed $seed failed (status $status$([ -e "$outside/created" ] && echo ', canary created'))"
        echo "repeat: scripts/fuzz.sh $calls $seed 1"
        tail -n 20 "$results/$seed.err"
        echo "last calls:"
        run trace 2>&1 | grep '^call ' | tail -n 5 || true
      } >"$results/$seed.failed"
    fi
    # Apps the calls opened are jobs of the device: shut down before it goes.
    "$zntsim" job stop-all >/dev/null || true
  )
  rm -rf "$work"
}

seed=$first
last=$((first + count - 1))
while [ "$seed" -le "$last" ]; do
  run_seed "$seed" &
  if [ "$seed" -lt "$last" ]; then run_seed $((seed + 1)) & fi
  wait
  seed=$((seed + 2))
  done_seeds=$((seed - first < count ? seed - first : count))
  echo "fuzz: $done_seeds of $count seeds done" >&2
done

cat "$results"/*.failed 2>/dev/null || true
awk -v seeds="$count" -v failed="$(ls "$results"/*.failed 2>/dev/null | wc -l)" '
  /^calls / { calls += $2; errors += $4; co += $6; gc += $8 }
  END { printf "seeds %d calls %d errors %d coroutine-calls %d collections %d failed %d\n",
        seeds, calls, errors, co, gc, failed }' "$results"/*.out
failed=$(ls "$results"/*.failed 2>/dev/null | wc -l)
rm -rf "$results"
[ "$failed" -eq 0 ]
