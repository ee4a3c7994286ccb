#!/bin/sh
# Builds the optimised program and the benchmarks, then runs the whole-run
# comparison and the micro-benchmarks.
#   sh bench/run.sh [RUNS]
set -eu
cd "$(dirname "$0")/.."
cmake --workflow --preset bench >/dev/null
build/bench/bench/compare "${1:-7}"
echo
build/bench/bench/micro --benchmark_min_time=0.2
