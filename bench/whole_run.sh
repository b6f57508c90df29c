#!/usr/bin/env bash
# The whole-run benchmark: times the renamer's directory mode over a folder
# of realistic recordings that already bear their players' names (so a run
# renames nothing and can be repeated) against read_inflate_reference, which
# only reads and inflates each file's header in one call on one thread.
# Prints the median ratio of paired runs, for the renamer and for its
# directory walk with 1, 2, 4, 8 and all hardware threads as workers, and
# the peak resident memory of each. Then it times the renamer against the
# parallel floor, over settled and over fresh recordings alike: as many
# read_inflate_reference processes as the machine has hardware threads, each
# over one Nth of the folder (a folder of hard links), all started at once
# and timed from the start of the first to the end of the last.
# Usage: bench/whole_run.sh [pairs] [recordings]   (default 9 pairs, 300 recordings)
#   MGXRENAME_BENCH_FILES=settled (the default) times recordings last changed
#   long before the run; =fresh times recordings changed just before each
#   run (touched, as a copy made a moment earlier leaves them), which the
#   walk reads twice to see that they did not change within a timestamp tick
#   (the parallel floor's ratios are always taken for both).
# Builds the bench preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh

pairs=${1:-9}
count=${2:-300}

build_bench

folder=$(mktemp -d)
parts=$folder.parts
trap 'rm -rf "$folder" "$parts"' EXIT
"$build/bench/make_bench_recordings" "$folder" "$count"
echo "$count recordings, $(du -sm "$folder" | cut -f1) MB, in $folder"
files=${MGXRENAME_BENCH_FILES:-settled}
case "$files" in
  settled) sleep 4 ;;  # every recording's times well past any timestamp tick
  fresh) ;;
  *) echo "MGXRENAME_BENCH_FILES is neither settled nor fresh" >&2; exit 1 ;;
esac
echo "recordings: $files"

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
# The walk prints what the tool prints after its banner, whatever the number
# of workers.
for workers in 1 all; do
  if [ "$("$build/bench/directory_walk" "$workers" "$folder")" != "${output#*$'\n\n'}" ]; then
    echo "the walk with $workers workers printed other lines than the tool" >&2
    exit 1
  fi
done
"${reference[@]}"

# Recordings changed a moment before the run, when they are to be fresh.
freshen() {
  if [ "$files" = fresh ]; then
    touch "$folder"/*.mgx
  fi
}

nanoseconds() {
  local start end
  if [ "$1" != "${reference[0]}" ]; then
    freshen
  fi
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

# median_ratio <label> <command...>: times pairs of the command and the
# reference and prints each pair and the median ratio command / reference.
median_ratio() {
  local label=$1 t_ref t_run ratio median
  shift
  local ratios=()
  for ((i = 0; i < pairs; i++)); do
    # Alternate which one goes first, so that neither always runs warm.
    if ((i % 2 == 0)); then
      t_ref=$(nanoseconds "${reference[@]}")
      t_run=$(nanoseconds "$@")
    else
      t_run=$(nanoseconds "$@")
      t_ref=$(nanoseconds "${reference[@]}")
    fi
    ratio=$(awk -v a="$t_run" -v b="$t_ref" 'BEGIN { printf "%.4f", a / b }')
    printf '%s, pair %d: %.1f ms, reference %.1f ms, ratio %s\n' "$label" "$i" \
      "$(awk -v t="$t_run" 'BEGIN { print t / 1e6 }')" "$(awk -v t="$t_ref" 'BEGIN { print t / 1e6 }')" "$ratio"
    ratios+=("$ratio")
  done
  median=$(printf '%s\n' "${ratios[@]}" | median)
  echo "median ratio $label / reference over $pairs pairs: $median"
  summary+=("$(printf '%-22s %s' "$label" "$median")")
}

# bytes_read <label> <command...>: the bytes that the command's read calls
# took, per recording.
bytes_read() {
  local label=$1
  shift
  if command -v strace > /dev/null; then
    freshen
    strace -f -qq -e trace=read,pread64 -e status=successful -o "$folder.strace" "$@" > /dev/null
    echo "bytes read per recording, $label: $(awk -v n="$count" '{ s += $NF } END { printf "%.0f", s / n }' "$folder.strace")"
    rm -f "$folder.strace"
  else
    echo "bytes read per recording, $label: skipped, strace is missing (apt-get install strace)"
  fi
}

# peak_rss <label> <command...>
peak_rss() {
  local label=$1
  shift
  if [ -x /usr/bin/time ]; then
    echo "peak resident memory, $label: $(/usr/bin/time -f '%M' "$@" 2>&1 > /dev/null | tail -n 1) KB"
  else
    echo "peak resident memory, $label: skipped, /usr/bin/time is missing (apt-get install time)"
  fi
}

# The directory walk itself with a chosen number of workers; the tool
# chooses its own.
walk=("$build/bench/directory_walk")
worker_counts=(1 2 4 8 all)
summary=()
median_ratio "renamer" "${tool[@]}"
for workers in "${worker_counts[@]}"; do
  median_ratio "walk, $workers workers" "${walk[@]}" "$workers" "$folder"
done

echo "== median ratios against the one-thread reference ($(nproc) hardware threads)"
printf '%s\n' "${summary[@]}"

peak_rss "renamer" "${tool[@]}"
for workers in "${worker_counts[@]}"; do
  peak_rss "walk, $workers workers" "${walk[@]}" "$workers" "$folder"
done
peak_rss "reference" "${reference[@]}"
bytes_read "renamer" "${tool[@]}"
bytes_read "reference" "${reference[@]}"

# The parallel floor's parts: the folder's recordings dealt out in turn to
# one folder of hard links per hardware thread.
threads=$(nproc)
mkdir "$parts"
declare -a dealt
i=0
for file in "$folder"/*.mgx; do
  dealt[i % threads]+="$file"$'\n'
  i=$((i + 1))
done
for ((part = 0; part < threads; part++)); do
  mkdir "$parts/$part"
  if [ -n "${dealt[part]:-}" ]; then
    printf '%s' "${dealt[part]}" | xargs -d '\n' ln -t "$parts/$part"
  fi
done

# One read_inflate_reference process per part, all started before the first
# is waited for.
parallel_floor() {
  local pids=() pid part
  for ((part = 0; part < threads; part++)); do
    "${reference[0]}" "$parts/$part" &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do
    wait "$pid"
  done
}
if [ "$(parallel_floor | awk '{ n += $1 } END { print n }')" -ne "$count" ]; then
  echo "the parallel floor's parts do not hold the $count recordings" >&2
  exit 1
fi

elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

# against_parallel_floor <settled|fresh>: pairs of the renamer and the
# parallel floor, each in turn first; fresh recordings are touched just
# before each run of the renamer.
against_parallel_floor() {
  local kind=$1 t_floor t_run ratio
  local ratios=()
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      t_floor=$(elapsed parallel_floor)
    fi
    if [ "$kind" = fresh ]; then
      touch "$folder"/*.mgx
    fi
    t_run=$(elapsed "${tool[@]}")
    if ((i % 2 == 1)); then
      t_floor=$(elapsed parallel_floor)
    fi
    ratio=$(awk -v a="$t_run" -v b="$t_floor" 'BEGIN { printf "%.4f", a / b }')
    printf 'renamer, %s, pair %d: %.1f ms, parallel floor %.1f ms, ratio %s\n' "$kind" "$i" \
      "$(awk -v t="$t_run" 'BEGIN { print t / 1e6 }')" "$(awk -v t="$t_floor" 'BEGIN { print t / 1e6 }')" "$ratio"
    ratios+=("$ratio")
  done
  floor_summary+=("$(printf 'renamer, %-8s %s' "$kind:" "$(printf '%s\n' "${ratios[@]}" | median)")")
}

echo "== the renamer against the parallel floor ($threads processes, one Nth of the folder each)"
if [ "$files" = fresh ]; then
  sleep 4  # the touches above well past, for the settled pairs
fi
floor_summary=()
against_parallel_floor settled
against_parallel_floor fresh
echo "== median ratios against the parallel floor over $pairs pairs"
printf '%s\n' "${floor_summary[@]}"
