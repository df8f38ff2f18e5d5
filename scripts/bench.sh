#!/usr/bin/env bash
# Builds the release build and runs every benchmark in build/bench/, or only
# those named: scripts/bench.sh bench_value_writers
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZNT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2

if [ $# -gt 0 ]; then
  benches=("$@")
else
  benches=()
  for b in "$build"/bench/bench_*; do [ -x "$b" ] && benches+=("$(basename "$b")"); done
fi
for b in "${benches[@]}"; do
  echo "== $b"
  "$build/bench/$b"
done
