#!/usr/bin/env bash
# The share benchmark: directory runs over a folder that answers like a
# network share, each file-system operation waiting a fixed time (latency_fs,
# a FUSE file system over a local backing folder), at 0.2 ms and at 1 ms per
# operation, with the kernel holding the folder's names and attributes
# (settled: listed with their attributes just before the run) and holding
# nothing (fresh: mounted just before it). Two runs are timed:
#   first   games not yet named, every one renamed: the renamer
#           (mgxrename "<mount>/*"), its directory walk with one worker
#           (directory_walk 1 <mount>) and the rename-only floor (rename_floor:
#           the listing and one no-replace rename per game, nothing else);
#   second  the next run, over games that bear their names, nothing renamed
#           and all the time spent reading: the renamer, the walk with one
#           worker, the read-only floor (read_floor: 16 threads, each
#           opening a game for reading and reading its prefix and compressed
#           header once, nothing inflated or tested) and the read-and-inflate
#           floor (read_floor ... inflate: the same, each header inflated too,
#           which no run that names the games can do without).
# Prints each round and the medians of the ratios within a round, tool / floor
# and walk-1 / floor (in the second run also tool / the read-and-inflate floor
# and tool / the larger of the two floors), and the peak resident memory of
# the renamer's second run.
# Usage: bench/share_run.sh [rounds] [recordings]   (default 5 rounds, 300 recordings)
#   MGXRENAME_SHARE_RUNS        which runs: "first second" (the default), "first" or "second"
#   MGXRENAME_SHARE_DELAYS_US   the waits per operation, in microseconds (default "200 1000")
#   MGXRENAME_SHARE_CACHE_SECONDS  how long the kernel keeps names and attributes (default 1,
#                               as an SMB client does; 0 makes every lookup a trip)
#   MGXRENAME_SHARE_READ_THREADS   the read floor's threads (default 16, the renamer's
#                               most workers)
# After each run the names are checked (and, after a first run, put back
# through the backing folder, untimed). Needs root and FUSE; says so in one
# line and exits 0 where it cannot run. Builds the bench preset.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh

rounds=${1:-5}
count=${2:-300}
read -r -a runs <<< "${MGXRENAME_SHARE_RUNS:-first second}"
read -r -a delays <<< "${MGXRENAME_SHARE_DELAYS_US:-200 1000}"
cache_seconds=${MGXRENAME_SHARE_CACHE_SECONDS:-1}
read_threads=${MGXRENAME_SHARE_READ_THREADS:-16}
for run in "${runs[@]}"; do
  if [ "$run" != first ] && [ "$run" != second ]; then
    echo "MGXRENAME_SHARE_RUNS holds \"$run\", which is neither first nor second" >&2
    exit 2
  fi
done

skip() {
  echo "share benchmark skipped: $1"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it mounts a FUSE file system, which needs root"
[ -c /dev/fuse ] || skip "/dev/fuse is missing (the fuse kernel module; apt-get install fuse3)"
if ! echo '#include <benchmark/benchmark.h>' | c++ -std=c++20 -fsyntax-only -x c++ - 2> /dev/null; then
  skip "the bench preset needs Google Benchmark (apt-get install libbenchmark-dev)"
fi
build_bench
fs=$build/bench/latency_fs
[ -x "$fs" ] || skip "latency_fs was not built, libfuse3 was not found (apt-get install libfuse3-dev pkg-config)"

work=$(mktemp -d)
mnt=$work/mount
fs_pid=
cleanup() {
  if mountpoint -q "$mnt"; then
    umount "$mnt" || umount -l "$mnt"
  fi
  if [ -n "$fs_pid" ]; then
    wait "$fs_pid" || true
  fi
  if mountpoint -q "$mnt"; then
    echo "$mnt is still mounted; $work is left in place" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$mnt"

# mount_share <backing> <delay_us>: a fresh mount, so that the kernel holds
# nothing of the folder (names, attributes, contents) from an earlier run.
# Dropping the page cache instead would also empty the backing folder's, as
# if the server had to read its disk; and restoring the names behind a live
# mount would leave the kernel's cached names wrong.
mount_share() {
  "$fs" --delay-us="$2" --cache-seconds="$cache_seconds" "$1" "$mnt" -f > /dev/null &
  fs_pid=$!
  local tries=0
  until mountpoint -q "$mnt"; do
    if ! kill -0 "$fs_pid" 2> /dev/null || ((++tries > 500)); then
      echo "latency_fs did not mount $1 on $mnt" >&2
      exit 1
    fi
    sleep 0.01
  done
}

unmount_share() {
  umount "$mnt"
  wait "$fs_pid"
  fs_pid=
}

milliseconds() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
delay_label() { awk -v us="$1" 'BEGIN { print us / 1000 " ms" }'; }

# programs_of <run>: the programs timed in a run, the floors last.
programs_of() {
  case "$1" in
    first) echo tool walk-1 floor ;;
    second) echo tool walk-1 floor inflate-floor ;;
  esac
}

# The first run's recordings, not yet bearing their names, and the names they
# get: the renamer's own output over a scratch copy, as "from<TAB>to" lines
# in the listing's order. Each program has a backing copy of its own per
# delay, its names put back after each run.
prepare_first_run() {
  mkdir "$work/recordings"
  "$build/bench/make_bench_recordings" "$work/recordings" "$count" unnamed
  cp -a "$work/recordings" "$work/scratch"
  "$build/mgxrename" "$work/scratch/*" > "$work/scratch.out"
  awk -v prefix="$work/scratch/" 'NR > 2 {
    at = index($0, "->")
    print substr($0, length(prefix) + 1, at - length(prefix) - 1) "\t" substr($0, at + 2 + length(prefix))
  }' "$work/scratch.out" > "$work/pairs"
  awk -F '\t' '{ print $2 "\t" $1 }' "$work/pairs" > "$work/pairs.back"
  cut -f 1 "$work/pairs" | LC_ALL=C sort > "$work/names.before"
  cut -f 2 "$work/pairs" | LC_ALL=C sort > "$work/names.after"
  if [ "$(wc -l < "$work/pairs")" -ne "$count" ] || ! diff -q <(ls "$work/scratch" | LC_ALL=C sort) "$work/names.after" > /dev/null ||
     ! diff -q <(ls "$work/recordings" | LC_ALL=C sort) "$work/names.before" > /dev/null; then
    echo "the scratch run did not give every one of the $count recordings a new name" >&2
    exit 1
  fi
  rm -rf "$work/scratch"
  echo "first run: $count recordings not yet named, $(du -sm "$work/recordings" | cut -f1) MB"
  local delay program
  for delay in "${delays[@]}"; do
    for program in $(programs_of first); do
      cp -a "$work/recordings" "$work/first.$delay.$program"
    done
  done
  rm -rf "$work/recordings"
}

# The second run's recordings, each bearing its name, one backing copy per
# delay (no run changes it), and what the renamer prints over them: taken at
# each delay by one untimed run through the mount, which also gives the
# renamer's peak resident memory there.
prepare_second_run() {
  local delay copy
  for delay in "${delays[@]}"; do
    copy=$work/second.$delay
    mkdir "$copy"
    "$build/bench/make_bench_recordings" "$copy" "$count"
    ls "$copy" > "$work/second.names"
    mount_share "$copy" "$delay"
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f '%M' -o "$work/peak" "$build/mgxrename" "$mnt/*" > "$work/second.out"
      peaks+=("peak resident memory, tool, second run at $(delay_label "$delay"): $(tail -n 1 "$work/peak") KB")
    else
      "$build/mgxrename" "$mnt/*" > "$work/second.out"
      peaks+=("peak resident memory, tool, second run: skipped, /usr/bin/time is missing (apt-get install time)")
    fi
    unmount_share
    # Every game gets its "->" and nothing after it: no line end of its own
    # after the banner's two, and the folder as it was.
    if [ "$(grep -o -- '->' "$work/second.out" | wc -l)" -ne "$count" ] || [ "$(wc -l < "$work/second.out")" -ne 2 ] ||
       ! diff -q <(ls "$copy") "$work/second.names" > /dev/null; then
      echo "the second run at $(delay_label "$delay") did not leave every recording as it was" >&2
      exit 1
    fi
  done
  # The walk prints what the tool prints after its banner.
  tail -n +3 "$work/second.out" > "$work/second.walk.out"
  echo "second run: $count recordings bearing their names, $(du -sm "$copy" | cut -f1) MB"
}

run_program() {
  case "$1.$2" in
    *.tool) "$build/mgxrename" "$mnt/*" ;;
    *.walk-1) "$build/bench/directory_walk" 1 "$mnt" ;;
    first.floor) "$build/bench/rename_floor" "$mnt" "$work/pairs" ;;
    second.floor) "$build/bench/read_floor" "$read_threads" "$mnt" ;;
    second.inflate-floor) "$build/bench/read_floor" "$read_threads" "$mnt" inflate ;;
  esac
}

# check_run <run> <delay> <program> <files> <copy>: fails loudly when the run
# did not do its work; puts a first run's names back.
check_run() {
  local what
  what="$3 at $(delay_label "$2") per operation ($4, $1 run)"
  case "$1.$3" in
    first.*)
      if ! diff <(ls "$5" | LC_ALL=C sort) "$work/names.after" > "$work/names.diff"; then
        echo "$what did not give every recording its name:" >&2
        head -n 20 "$work/names.diff" >&2
        exit 1
      fi
      "$build/bench/rename_floor" "$5" "$work/pairs.back" > /dev/null
      return
      ;;
    second.tool) cmp -s "$work/out" "$work/second.out" || { echo "$what printed other lines than before" >&2; exit 1; } ;;
    second.walk-1) cmp -s "$work/out" "$work/second.walk.out" || { echo "$what printed other lines than the tool" >&2; exit 1; } ;;
    second.floor | second.inflate-floor)
      if [ "$(cat "$work/out")" != "$count listed, $count read" ]; then
        echo "$what did not read every recording: $(cat "$work/out")" >&2
        exit 1
      fi
      ;;
  esac
  if ! diff -q <(ls "$5") "$work/second.names" > /dev/null; then
    echo "$what changed the folder" >&2
    exit 1
  fi
}

# timed_run <run> <delay> <program> <settled|fresh>: prints the run's time in
# nanoseconds. Settled: the kernel holds the folder's names and attributes,
# as after a listing a moment before (ls -l, one listing with attributes);
# they stay for MGXRENAME_SHARE_CACHE_SECONDS from there.
timed_run() {
  local copy start end
  if [ "$1" = first ]; then
    copy=$work/first.$2.$3
  else
    copy=$work/second.$2
  fi
  mount_share "$copy" "$2"
  if [ "$4" = settled ]; then
    ls -l "$mnt" > /dev/null
  fi
  start=$(date +%s%N)
  if ! run_program "$1" "$3" > "$work/out"; then
    echo "$3 failed at $(delay_label "$2") per operation ($4, $1 run)" >&2
    exit 1
  fi
  end=$(date +%s%N)
  unmount_share
  check_run "$1" "$2" "$3" "$4" "$copy"
  echo $((end - start))
}

# time_rounds <run>: `rounds` rounds at each delay, settled and fresh, each
# program going first in turn.
declare -A took
time_rounds() {
  local files round delay i program line programs
  read -r -a programs <<< "$(programs_of "$1")"
  for files in settled fresh; do
    for ((round = 0; round < rounds; round++)); do
      for delay in "${delays[@]}"; do
        line=""
        for ((i = 0; i < ${#programs[@]}; i++)); do
          program=${programs[(round + i) % ${#programs[@]}]}
          # Not in a command substitution: the mount's process belongs to
          # this shell.
          timed_run "$1" "$delay" "$program" "$files" > "$work/took"
          took[$1.$delay.$files.$round.$program]=$(< "$work/took")
          line+=", $program $(milliseconds "${took[$1.$delay.$files.$round.$program]}") ms"
        done
        echo "$1 run, $(delay_label "$delay"), $files, round $round${line}"
      done
    done
  done
}

# ratios <run> <delay> <files> <program> <reference> [<other reference>]: the
# ratio of each round, against the larger of the two references where two
# are named.
ratios() {
  for ((round = 0; round < rounds; round++)); do
    awk -v a="${took[$1.$2.$3.$round.$4]}" -v b="${took[$1.$2.$3.$round.$5]}" \
      -v c="${6:+${took[$1.$2.$3.$round.${6:-}]}}" 'BEGIN { if (c > b) b = c; printf "%.4f\n", a / b }'
  done
}

median_ms() {
  for ((round = 0; round < rounds; round++)); do
    echo "${took[$1.$2.$3.$round.$4]}"
  done | median | awk '{ printf "%.1f", $1 / 1e6 }'
}

# summary <run> <floor's name>
summary() {
  local delay files
  echo "== $1 run, floor: $2; medians over $rounds rounds of ratios within a round ($count recordings, names kept ${cache_seconds} s)"
  printf '%-8s %-8s %10s %12s %12s %10s %11s %10s\n' delay files tool/floor walk-1/floor tool/walk-1 "floor ms" "walk-1 ms" "tool ms"
  for delay in "${delays[@]}"; do
    for files in settled fresh; do
      printf '%-8s %-8s %10s %12s %12s %10s %11s %10s\n' "$(delay_label "$delay")" "$files" \
        "$(ratios "$1" "$delay" "$files" tool floor | median)" "$(ratios "$1" "$delay" "$files" walk-1 floor | median)" \
        "$(ratios "$1" "$delay" "$files" tool walk-1 | median)" "$(median_ms "$1" "$delay" "$files" floor)" \
        "$(median_ms "$1" "$delay" "$files" walk-1)" "$(median_ms "$1" "$delay" "$files" tool)"
    done
  done
}

# The second run against the read-and-inflate floor, and against the larger
# of the two floors, which is the one no run can beat.
inflate_summary() {
  local delay files
  echo "== second run, floor: read_floor ... inflate, $read_threads threads reading and inflating each game's header once"
  printf '%-8s %-8s %18s %18s %18s\n' delay files tool/inflate-floor tool/larger-floor "inflate-floor ms"
  for delay in "${delays[@]}"; do
    for files in settled fresh; do
      printf '%-8s %-8s %18s %18s %18s\n' "$(delay_label "$delay")" "$files" \
        "$(ratios second "$delay" "$files" tool inflate-floor | median)" \
        "$(ratios second "$delay" "$files" tool floor inflate-floor | median)" \
        "$(median_ms second "$delay" "$files" inflate-floor)"
    done
  done
}

echo "names and attributes kept ${cache_seconds} s; the read floors on $read_threads threads"
peaks=()
for run in "${runs[@]}"; do
  "prepare_${run}_run"
done
for run in "${runs[@]}"; do
  time_rounds "$run"
done
for run in "${runs[@]}"; do
  case "$run" in
    first) summary first "rename_floor, the listing and one no-replace rename per game" ;;
    second)
      summary second "read_floor, $read_threads threads reading each game's prefix and compressed header once"
      inflate_summary
      ;;
  esac
done
if [ ${#peaks[@]} -gt 0 ]; then
  printf '%s\n' "${peaks[@]}"
fi
