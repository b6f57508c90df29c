#!/usr/bin/env bash
# The second-run benchmark: folders of small recordings, two games of each
# pairing of players named with letters only, run twice: the first run
# names every game, the second renames every numbered one again (README:
# "What a second run does"). Prints the time per file of each run, the
# second's ratio to the first, and the second's time per file against the
# smallest size; each size is made afresh `repeats` times, the medians kept.
# Usage: bench/second_run.sh [repeats] [sizes...]   (default 3; 5000 20000)
#   MGXRENAME_SECOND_RUN_EXE=path/to/mgxrename times another build.
# Builds the bench preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh

repeats=${1:-3}
shift || true
sizes=("$@")
if [ ${#sizes[@]} -eq 0 ]; then
  sizes=(5000 20000)
fi

build_bench
exe=${MGXRENAME_SECOND_RUN_EXE:-$build/mgxrename}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# timed_run <folder>: the nanoseconds of one directory run over it.
timed_run() {
  local start end
  start=$(date +%s%N)
  "$exe" "$1/*" > "$work/out"
  end=$(date +%s%N)
  echo $((end - start))
}

base=""
for size in "${sizes[@]}"; do
  first=()
  second=()
  for ((r = 0; r < repeats; r++)); do
    folder="$work/f$size-$r"
    mkdir "$folder"
    "$build/bench/make_bench_recordings" "$folder" "$size" pairs
    t1=$(timed_run "$folder")
    if [ "$(grep -c -- '->.*_vs_Tol' "$work/out" || true)" -ne "$size" ]; then
      echo "size $size: the first run did not name every recording" >&2
      exit 1
    fi
    t2=$(timed_run "$folder")
    # Half the games bear numbered names, and the second run moves each of
    # them on; the plain-named half keeps its names.
    if [ "$(grep -c -- '->.*_vs_Tol' "$work/out" || true)" -ne $((size / 2)) ]; then
      echo "size $size: the second run did not rename every numbered recording" >&2
      exit 1
    fi
    first+=("$(awk -v t="$t1" -v n="$size" 'BEGIN { printf "%.3f", t / n / 1000 }')")
    second+=("$(awk -v t="$t2" -v n="$size" 'BEGIN { printf "%.3f", t / n / 1000 }')")
    rm -rf "$folder"
  done
  us1=$(printf '%s\n' "${first[@]}" | median)
  us2=$(printf '%s\n' "${second[@]}" | median)
  if [ -z "$base" ]; then
    base=$us2
  fi
  printf '%6d recordings: first run %7.2f us per file, second run %7.2f us per file (%.3f of the first),' \
    "$size" "$us1" "$us2" "$(awk -v a="$us2" -v b="$us1" 'BEGIN { print a / b }')"
  printf ' second run per file %.3f of %d recordings (medians of %d)\n' \
    "$(awk -v a="$us2" -v b="$base" 'BEGIN { print a / b }')" "${sizes[0]}" "$repeats"
done
