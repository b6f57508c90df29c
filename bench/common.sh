# shellcheck shell=bash
# What the benchmark scripts share, sourced by each from the repository's
# folder: the bench preset's build directory and its build, and the median.
# shellcheck disable=SC2034 # read by the scripts that source this file
build=build/bench

# Configures and builds the bench preset, its output left out.
build_bench() {
  cmake --preset bench > /dev/null
  cmake --build --preset bench > /dev/null
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
