#!/usr/bin/env bash
# The growth benchmark: the time per file of a directory run over fresh
# folders of same-named small recordings (every game between the same two
# players), for growing folders. Each size is run `repeats` times, each on a
# fresh folder, and the median kept; the ratios are against the smallest size.
# Usage: bench/growth.sh [repeats] [sizes...]      (default 5; 500 1000 2000 4000 8000)
#   MGXRENAME_GROWTH_EXE=path/to/mgxrename.exe MGXRENAME_GROWTH_RUNNER=cmake/wine-run.sh bench/growth.sh 3 250 2000
#   times another build (the Windows one under wine) with the same folders.
# Builds the bench preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh

repeats=${1:-5}
shift || true
sizes=("$@")
if [ ${#sizes[@]} -eq 0 ]; then
  sizes=(500 1000 2000 4000 8000)
fi

build_bench
exe=${MGXRENAME_GROWTH_EXE:-$build/mgxrename}
runner=()
if [ -n "${MGXRENAME_GROWTH_RUNNER:-}" ]; then
  runner=("$MGXRENAME_GROWTH_RUNNER")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "$exe${runner:+ under ${runner[*]}}"
base=""
for size in "${sizes[@]}"; do
  per_file=()
  for ((r = 0; r < repeats; r++)); do
    folder="$work/f$size-$r"
    mkdir "$folder"
    "$build/bench/make_bench_recordings" "$folder" "$size" same
    start=$(date +%s%N)
    "${runner[@]}" "$exe" "$folder/*" > "$work/out"
    end=$(date +%s%N)
    # Every recording must have been renamed: one line with a chosen name each.
    renamed=$(grep -c -- '->.*Kestrel_vs_Tolan' "$work/out" || true)
    if [ "$renamed" -ne "$size" ]; then
      echo "size $size: $renamed of $size recordings renamed" >&2
      exit 1
    fi
    per_file+=("$(awk -v t=$((end - start)) -v n="$size" 'BEGIN { printf "%.2f", t / n / 1000 }')")
    rm -rf "$folder"
  done
  us=$(printf '%s\n' "${per_file[@]}" | median)
  if [ -z "$base" ]; then
    base=$us
  fi
  printf '%6d recordings: %8.2f us per file (median of %d), ratio to %d: %.3f\n' "$size" "$us" "$repeats" \
    "${sizes[0]}" "$(awk -v a="$us" -v b="$base" 'BEGIN { print a / b }')"
done
