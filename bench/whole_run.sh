#!/usr/bin/env bash
# The whole-run benchmark: times the renamer's directory mode over a folder
# of realistic recordings that already bear their players' names (so a run
# renames nothing and can be repeated) against read_inflate_reference, which
# only reads and inflates each file's header in one call. Prints the median
# ratio of paired runs and the peak resident memory of each.
# Usage: bench/whole_run.sh [pairs] [recordings]   (default 9 pairs, 300 recordings)
# Builds the bench preset first.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=${1:-9}
count=${2:-300}
build=build/bench

cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$build/bench/make_bench_recordings" "$folder" "$count"
echo "$count recordings, $(du -sm "$folder" | cut -f1) MB, in $folder"

tool=("$build/mgxrename" "$folder/*")
reference=("$build/bench/read_inflate_reference" "$folder")

# A run that renamed or rejected a file would print a line end of its own
# after the banner's two.
listing=$(ls "$folder")
output=$("${tool[@]}")
if [ "$(printf '%s' "$output" | grep -o -- '->' | wc -l)" -ne "$count" ] ||
   [ "$(printf '%s\n' "$output" | wc -l)" -ne 3 ] || [ "$(ls "$folder")" != "$listing" ]; then
  echo "the run did not leave every recording as it was" >&2
  exit 1
fi
"${reference[@]}"

nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

ratios=()
for ((i = 0; i < pairs; i++)); do
  # Alternate which one goes first, so that neither always runs warm.
  if ((i % 2 == 0)); then
    t_ref=$(nanoseconds "${reference[@]}")
    t_tool=$(nanoseconds "${tool[@]}")
  else
    t_tool=$(nanoseconds "${tool[@]}")
    t_ref=$(nanoseconds "${reference[@]}")
  fi
  ratio=$(awk -v a="$t_tool" -v b="$t_ref" 'BEGIN { printf "%.4f", a / b }')
  printf 'pair %d: renamer %.1f ms, reference %.1f ms, ratio %s\n' "$i" \
    "$(awk -v t="$t_tool" 'BEGIN { print t / 1e6 }')" "$(awk -v t="$t_ref" 'BEGIN { print t / 1e6 }')" "$ratio"
  ratios+=("$ratio")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "median ratio renamer / reference over $pairs pairs: $median"

if [ -x /usr/bin/time ]; then
  for which in tool reference; do
    declare -n command=$which
    rss=$(/usr/bin/time -f '%M' "${command[@]}" 2>&1 > /dev/null | tail -n 1)
    echo "peak resident memory, $which: $rss KB"
  done
else
  echo "peak resident memory: skipped, /usr/bin/time is missing (apt-get install time)"
fi
