#!/usr/bin/env bash
# A long soak of the lockstep rename race, outside the test command: the
# race test's lockstep trials repeated until each no-replace rename (the
# native one and the hard-link fallback) has met the racer TRIALS times
# (20,000 by default), with the files overwritten and lost summed up.
# Usage: tests/race/soak.sh [build directory, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}
trials=${TRIALS:-20000}
per_run=400  # the lockstep trials of one test run
repeat=$(( (trials + per_run - 1) / per_run ))
cmake --build "$build" --target race_tests > /dev/null
for method in native link_fallback; do
    "$build/tests/race_tests" --gtest_filter="NoReplace/RenameRace.LockstepTrialsLoseNothing/$method" \
        --gtest_repeat="$repeat" --gtest_brief=1 |
    awk -v method="$method" '
        /lockstep:/ {
            for (i = 1; i <= NF; ++i) {
                if ($(i + 1) == "trials,") trials += $i
                if ($(i + 1) == "creates") creates += $i
                if ($(i + 1) == "renames") refused += $i
                if ($(i + 1) == "overwritten,") overwritten += $i
                if ($(i + 1) == "lost") lost += $i
            }
        }
        /FAILED/ { failed = 1 }
        END {
            printf "%s: %d trials, %d creates by the racer, %d renames refused, %d overwritten, %d lost\n",
                   method, trials, creates, refused, overwritten, lost
            exit (failed || overwritten || lost || trials == 0) ? 1 : 0
        }'
done
