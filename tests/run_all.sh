#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end suites, then each
# further suite whose tools this machine has (a clear message where not).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== unit and end-to-end tests"
cmake --workflow --preset dev

echo "== benchmarks, a short run to show that they work (not timed)"
if echo '#include <benchmark/benchmark.h>' | c++ -std=c++20 -fsyntax-only -x c++ - 2> /dev/null; then
  cmake --preset bench > /dev/null
  cmake --build --preset bench
  smoke=$(build/bench/bench/header_stage_bench --benchmark_min_time=0.01)
  printf '%s\n' "$smoke" | tail -n 7
  if grep -q 'ERROR OCCURRED' <<< "$smoke"; then
    echo "header stage benchmark: a benchmark failed" >&2
    exit 1
  fi
  bench/whole_run.sh 1 12
else
  echo "benchmarks skipped: Google Benchmark is not installed (apt-get install libbenchmark-dev)"
fi
