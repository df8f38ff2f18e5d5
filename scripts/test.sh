#!/usr/bin/env bash
# Installs what the toolkit needs, builds it with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
#
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -R Touch
#
# The build lives in build-asan/ beside the plain build/ of scripts/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build-asan
cmake -S . -B "$build" -DZNT_SANITIZE=ON -DZNT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j2 --output-on-failure "$@"
