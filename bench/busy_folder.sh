#!/usr/bin/env bash
# A directory run in a folder that another program also uses: folders of
# same-named small recordings (every game a candidate of one stem), run
# once quiet and twice while another program creates and removes temporary
# files of its own there at a given rate, as a download manager or a sync
# client does: once named download-N.tmp, once ~download-N.tmp (a "~" as an
# office suite's or an editor's temporary names hold). Prints the time per
# file of each and the ratio of each busy run to the quiet one, the medians
# of `repeats` runs of each for each size.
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

# The other program: a temporary file of its own, <name>N.tmp, created,
# written and removed `rate` times a second, until it is ended.
start_other_program() {  # start_other_program <folder> <name>
  local folder=$1 name=$2 pause
  pause=$(awk -v r="$rate" 'BEGIN { printf "%.4f", 1 / r }')
  (
    i=0
    while :; do
      echo "part $i" > "$folder/$name$((i % 5)).tmp"
      rm -f "$folder/$name$((i % 5)).tmp"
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

# timed_run <folder> <size>: sets `per_file` to the microseconds per file
# of one directory run, after checking that it named every game.
timed_run() {
  local start end
  start=$(date +%s%N)
  "$exe" "$1/*" > "$work/out"
  end=$(date +%s%N)
  if [ "$(grep -c -- '->.*Kestrel_vs_Tolan' "$work/out" || true)" -ne "$2" ]; then
    echo "the run over $2 games did not name every one" >&2
    exit 1
  fi
  per_file=$(awk -v t=$((end - start)) -v n="$2" 'BEGIN { printf "%.3f", t / n / 1000 }')
}

# timed_busy_run <size> <name>: timed_run over a fresh folder, with the
# other program's files named <name>N.tmp coming and going; quiet where
# <name> is empty. Run in this shell, not a subshell, so that the clean-up
# knows the other program.
timed_busy_run() {
  local folder="$work/run"
  mkdir "$folder"
  "$build/bench/make_bench_recordings" "$folder" "$1" same
  [ -z "$2" ] || start_other_program "$folder" "$2"
  timed_run "$folder" "$1"
  [ -z "$2" ] || stop_other_program
  rm -rf "$folder"
}

for size in "${sizes[@]}"; do
  quiet=()
  busy=()
  tilde=()
  for ((r = 0; r < repeats; r++)); do
    timed_busy_run "$size" ""
    quiet+=("$per_file")
    timed_busy_run "$size" download-
    busy+=("$per_file")
    timed_busy_run "$size" "~download-"
    tilde+=("$per_file")
  done
  q=$(printf '%s\n' "${quiet[@]}" | median)
  b=$(printf '%s\n' "${busy[@]}" | median)
  t=$(printf '%s\n' "${tilde[@]}" | median)
  printf '%6d recordings, another program at %s files a second: quiet %7.2f us per file; download-N.tmp %7.2f us per file, busy / quiet %.3f; ~download-N.tmp %7.2f us per file, busy / quiet %.3f (medians of %d)\n' \
    "$size" "$rate" "$q" "$b" "$(awk -v a="$b" -v b="$q" 'BEGIN { print a / b }')" \
    "$t" "$(awk -v a="$t" -v b="$q" 'BEGIN { print a / b }')" "$repeats"
done
