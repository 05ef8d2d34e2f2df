#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its ratio to a floor measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
for b in build/bench/bench_*; do
    [ -x "$b" ] && QT_QPA_PLATFORM=offscreen "$b" "$@"
done
