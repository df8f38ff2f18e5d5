#!/usr/bin/env bash
# Long runs of the robustness harnesses that the suite runs briefly, on the
# sanitizer build:
#
#   scripts/soak.sh [STORM_RUNS [MUTATIONS_PER_INPUT]]
#
# Defaults: 1000 recorder signal-storm runs, and 200,000 mutations of each
# valid input of every reader of outside bytes. Each harness prints its
# counts. The Lua argument fuzzer has its own script: scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-1000}
mutations=${2:-200000}

scripts/install-deps.sh
build=build-asan
cmake -S . -B "$build" -DZNT_SANITIZE=ON -DZNT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target recorder_signal_storms malformed_input_fuzzing eventrecorder zntsim >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ZNT_FUZZ_MUTATIONS=$mutations "$build/tests/malformed_input_fuzzing" | grep -E 'mutated inputs|FAILED|Failure' || status=1
ZNT_STORM_RUNS=$runs "$build/tests/recorder_signal_storms" | grep -E '^storms:|FAILED|Failure' || status=1
exit $status
