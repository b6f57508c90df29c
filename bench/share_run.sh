#!/usr/bin/env bash
# The share benchmark: a directory run over a folder that answers like a
# network share, each file-system operation waiting a fixed time (latency_fs,
# a FUSE file system over a local backing folder). Times, side by side, the
# renamer (mgxrename "<mount>/*"), its directory walk with one worker
# (directory_walk 1 <mount>) and the rename-only floor (rename_floor: the
# listing and one no-replace rename per file, nothing else), at 0.2 ms and
# at 1 ms per operation, over settled recordings (last changed seconds
# before the run) and fresh ones (touched just before it), and prints the
# median of the paired ratios tool / floor and walk-1 / floor.
# Usage: bench/share_run.sh [rounds] [recordings]   (default 5 rounds, 300 recordings)
#   MGXRENAME_SHARE_DELAYS_US   the waits per operation, in microseconds (default "200 1000")
#   MGXRENAME_SHARE_CACHE_SECONDS  how long the kernel keeps names and attributes (default 1,
#                               as an SMB client does; 0 makes every lookup a trip)
# Every run renames every recording; after each the names are checked and
# put back through the backing folder, untimed. Needs root and FUSE; says
# so in one line and exits 0 where it cannot run. Builds the bench preset.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
count=${2:-300}
read -r -a delays <<< "${MGXRENAME_SHARE_DELAYS_US:-200 1000}"
cache_seconds=${MGXRENAME_SHARE_CACHE_SECONDS:-1}
build=build/bench
# Longer than the renamer's window for changes that a timestamp may hide
# (three seconds), so that a settled recording is read once.
settle_ns=4000000000

skip() {
  echo "share benchmark skipped: $1"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it mounts a FUSE file system, which needs root"
[ -c /dev/fuse ] || skip "/dev/fuse is missing (the fuse kernel module; apt-get install fuse3)"
if ! echo '#include <benchmark/benchmark.h>' | c++ -std=c++20 -fsyntax-only -x c++ - 2> /dev/null; then
  skip "the bench preset needs Google Benchmark (apt-get install libbenchmark-dev)"
fi
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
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

# The recordings, not yet bearing their names, and the names they get: the
# renamer's own output over a scratch copy, as "from<TAB>to" lines in the
# listing's order.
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
echo "$count recordings, $(du -sm "$work/recordings" | cut -f1) MB; names and attributes kept ${cache_seconds} s"

programs=(tool walk-1 floor)
run_program() {
  case "$1" in
    tool) "$build/mgxrename" "$mnt/*" ;;
    walk-1) "$build/bench/directory_walk" 1 "$mnt" ;;
    floor) "$build/bench/rename_floor" "$mnt" "$work/pairs" ;;
  esac
}

# One backing copy per delay and program, each put back right after its run,
# so that a settled run rarely waits for its copy to settle.
declare -A restored_at
for delay in "${delays[@]}"; do
  for program in "${programs[@]}"; do
    cp -a "$work/recordings" "$work/$delay.$program"
    restored_at[$delay.$program]=$(date +%s%N)
  done
done
rm -rf "$work/recordings"

# prepare <copy> <settled|fresh>
prepare() {
  if [ "$2" = fresh ]; then
    touch "$work/$1"/*.mgx
    return
  fi
  local waited=$(($(date +%s%N) - ${restored_at[$1]}))
  if ((waited < settle_ns)); then
    sleep "$(awk -v ns=$((settle_ns - waited)) 'BEGIN { printf "%.3f", ns / 1e9 }')"
  fi
}

# timed_run <delay> <program> <settled|fresh>: prints the run's time in
# nanoseconds; checks that it renamed every recording, then puts the names back.
timed_run() {
  local copy=$1.$2 start end
  prepare "$copy" "$3"
  mount_share "$work/$copy" "$1"
  start=$(date +%s%N)
  if ! run_program "$2" > /dev/null; then
    echo "$2 failed at $1 us per operation" >&2
    exit 1
  fi
  end=$(date +%s%N)
  unmount_share
  if ! diff <(ls "$work/$copy" | LC_ALL=C sort) "$work/names.after" > "$work/names.diff"; then
    echo "$2 at $1 us per operation ($3) did not give every recording its name:" >&2
    head -n 20 "$work/names.diff" >&2
    exit 1
  fi
  "$build/bench/rename_floor" "$work/$copy" "$work/pairs.back" > /dev/null
  restored_at[$copy]=$(date +%s%N)
  echo $((end - start))
}

milliseconds() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

declare -A took
for files in settled fresh; do
  for ((round = 0; round < rounds; round++)); do
    for delay in "${delays[@]}"; do
      # Each program goes first in turn.
      line=""
      for ((i = 0; i < ${#programs[@]}; i++)); do
        program=${programs[(round + i) % ${#programs[@]}]}
        # Not in a command substitution: the mount's process and the times
        # of the copies' restores belong to this shell.
        timed_run "$delay" "$program" "$files" > "$work/took"
        took[$delay.$files.$round.$program]=$(< "$work/took")
        line+=", $program $(milliseconds "${took[$delay.$files.$round.$program]}") ms"
      done
      echo "$(awk -v us="$delay" 'BEGIN { print us / 1000 }') ms, $files, round $round${line}"
    done
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratios <delay> <files> <program> <reference>: the ratio of each round.
ratios() {
  for ((round = 0; round < rounds; round++)); do
    awk -v a="${took[$1.$2.$round.$3]}" -v b="${took[$1.$2.$round.$4]}" 'BEGIN { printf "%.4f\n", a / b }'
  done
}

median_ms() {
  for ((round = 0; round < rounds; round++)); do
    echo "${took[$1.$2.$round.$3]}"
  done | median | awk '{ printf "%.1f", $1 / 1e6 }'
}

echo "== medians over $rounds rounds of ratios within a round ($count recordings, names kept ${cache_seconds} s)"
printf '%-8s %-8s %10s %12s %12s %10s %11s %10s\n' delay files tool/floor walk-1/floor tool/walk-1 "floor ms" "walk-1 ms" "tool ms"
for delay in "${delays[@]}"; do
  for files in settled fresh; do
    printf '%-8s %-8s %10s %12s %12s %10s %11s %10s\n' "$(awk -v us="$delay" 'BEGIN { print us / 1000 " ms" }')" "$files" \
      "$(ratios "$delay" "$files" tool floor | median)" "$(ratios "$delay" "$files" walk-1 floor | median)" \
      "$(ratios "$delay" "$files" tool walk-1 | median)" "$(median_ms "$delay" "$files" floor)" \
      "$(median_ms "$delay" "$files" walk-1)" "$(median_ms "$delay" "$files" tool)"
  done
done
