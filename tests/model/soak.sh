#!/usr/bin/env bash
# A long soak of the comparison with the plain model, outside the test
# command: the seed blocks of the model tests run again and again, their
# seeds from FIRST_SEED (500 by default) on, until SEEDS seeds (5,000 by
# default) have been compared, JOBS runs at a time (4). Prints
# the seeds compared, the time taken, how many drew each kind of change of
# another program, and every seed that differs; fails when one does, when a
# run ends without its summary, or when a kind of change (every one that
# folder_draw.h names) was drawn by no seed.
# LOGS=<directory> keeps each run's output there (<first seed>.log), for
# reading the differences whole.
# Usage: tests/model/soak.sh [build directory, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}
seeds=${SEEDS:-5000}
parallel=${JOBS:-4}
first=${FIRST_SEED:-500}
per_run=500  # the seeds of one run of the seed blocks
cmake --build "$build" --target model_tests > /dev/null
if [ -n "${LOGS:-}" ]; then
    logs=$LOGS
    mkdir -p "$logs"
else
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
fi

run_blocks() {  # run_blocks <first seed>
    MGXRENAME_MODEL_SEED_BASE=$1 "$build/tests/model_tests" --gtest_filter='SeedBlocks/*' --gtest_brief=1 \
        > "$logs/$1.log" 2>&1 || true
}

runs=$(( (seeds + per_run - 1) / per_run ))
started=$(date +%s%N)
# This run's logs alone: a LOGS folder may hold those of an earlier soak.
run_logs=()
for (( i = 0; i < runs; ++i )); do
    while (( $(jobs -rp | wc -l) >= parallel )); do
        wait -n || true
    done
    run_blocks $(( first + i * per_run )) &
    run_logs+=("$logs/$(( first + i * per_run )).log")
done
wait
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))

unfinished=$(grep -L 'tests from .* test suites\? ran' "${run_logs[@]}" || true)
differing=$(grep -ohE 'seed [0-9]+ differs \([0-9]+ workers\)' "${run_logs[@]}" | sort -k2,2n || true)
count=0
if [ -n "$differing" ]; then
    count=$(printf '%s\n' "$differing" | wc -l)
fi
printf 'seeds %d to %d: %d compared in %d.%03d s, %d runs of %d seeds, %d at a time; %d differ\n' \
    "$first" $(( first + runs * per_run - 1 )) $(( runs * per_run )) $(( elapsed_ms / 1000 )) $(( elapsed_ms % 1000 )) \
    "$runs" "$per_run" "$parallel" "$count"
if [ -n "$differing" ]; then
    printf '%s\n' "$differing"
fi
# Each seed block prints "[ changes  ] kind=count ...": the sums, and each
# kind that no seed drew.
kinds="create_chosen create rewrite rewrite_keeping_times rewrite_through_mapping lease remove"
tally=$(grep -ho '^\[ changes  \].*' "${run_logs[@]}" | tr ' ' '\n' | grep '=' |
        awk -F= '{ n[$1] += $2 } END { for (k in n) print k, n[k] }' || true)
undrawn=
line="changes drawn:"
for kind in $kinds; do
    n=$(awk -v k="$kind" '$1 == k { print $2 }' <<< "$tally")
    line="$line $kind ${n:-0},"
    if [ -z "$n" ]; then
        undrawn="$undrawn $kind"
    fi
done
echo "${line%,}"
if [ -n "$undrawn" ]; then
    echo "no seed drew:$undrawn" >&2
fi
for log in $unfinished; do
    echo "the run from seed $(basename "$log" .log) ended without its summary:" >&2
    tail -n 20 "$log" >&2
done
[ "$count" = 0 ] && [ -z "$unfinished" ] && [ -z "$undrawn" ]
