#!/usr/bin/env bash
# A directory run in a folder that another program also uses: folders of
# same-named small recordings (every game a candidate of one stem), run
# once quiet and once while another program creates and removes temporary
# files of its own there at a given rate, as a download manager or a sync
# client does. Prints the time per file of each, their ratio (busy / quiet),
# and the medians of `repeats` pairs for each size.
# Usage: bench/busy_folder.sh [repeats] [rate per second] [sizes...]
#   (default 3; 50; 2000 20000)
#   MGXRENAME_BUSY_EXE=path/to/mgxrename times another build.
# Builds the bench preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh

repeats=${1:-3}
rate=${2:-50}
shift 2 || shift $# || true
sizes=("$@")
if [ ${#sizes[@]} -eq 0 ]; then
  sizes=(2000 20000)
fi

build_bench
exe=${MGXRENAME_BUSY_EXE:-$build/mgxrename}

work=$(mktemp -d)
other=
cleanup() {
  [ -z "$other" ] || stop_other_program
  rm -rf "$work"
}
trap cleanup EXIT

# The other program: a temporary file of its own, created, written and
# removed `rate` times a second, until it is ended.
start_other_program() {  # start_other_program <folder>
  local folder=$1 pause
  pause=$(awk -v r="$rate" 'BEGIN { printf "%.4f", 1 / r }')
  (
    i=0
    while :; do
      echo "part $i" > "$folder/download-$((i % 5)).tmp"
      rm -f "$folder/download-$((i % 5)).tmp"
      i=$((i + 1))
      sleep "$pause"
    done
  ) &
  other=$!
}

stop_other_program() {
  kill "$other" 2> /dev/null || true
  wait "$other" 2> /dev/null || true
  other=
}

# timed_run <folder> <size>: microseconds per file of one directory run,
# after checking that it named every game.
timed_run() {
  local start end
  start=$(date +%s%N)
  "$exe" "$1/*" > "$work/out"
  end=$(date +%s%N)
  if [ "$(grep -c -- '->.*Kestrel_vs_Tolan' "$work/out" || true)" -ne "$2" ]; then
    echo "the run over $2 games did not name every one" >&2
    exit 1
  fi
  awk -v t=$((end - start)) -v n="$2" 'BEGIN { printf "%.3f", t / n / 1000 }'
}

for size in "${sizes[@]}"; do
  quiet=()
  busy=()
  for ((r = 0; r < repeats; r++)); do
    folder="$work/quiet"
    mkdir "$folder"
    "$build/bench/make_bench_recordings" "$folder" "$size" same
    quiet+=("$(timed_run "$folder" "$size")")
    rm -rf "$folder"
    folder="$work/busy"
    mkdir "$folder"
    "$build/bench/make_bench_recordings" "$folder" "$size" same
    start_other_program "$folder"
    busy+=("$(timed_run "$folder" "$size")")
    stop_other_program
    rm -rf "$folder"
  done
  q=$(printf '%s\n' "${quiet[@]}" | median)
  b=$(printf '%s\n' "${busy[@]}" | median)
  printf '%6d recordings, another program at %s files a second: quiet %7.2f us per file, busy %7.2f us per file, busy / quiet %.3f (medians of %d)\n' \
    "$size" "$rate" "$q" "$b" "$(awk -v a="$b" -v b="$q" 'BEGIN { print a / b }')" "$repeats"
done
