#!/usr/bin/env bash
# Builds and runs every test suite, one after the other, and ends with a
# table of them all: each passed, failed, or skipped and why. A suite whose
# tools this machine lacks is skipped, naming the package that would let it
# run; a suite that fails does not stop the others, and one that cannot run
# without an earlier suite's build is skipped, naming that suite. The exit
# status is 1 when any suite failed (or the run was cut short), else 0.
#
# Each suite is a function (tests/run_all_suites.sh, sourced here) run in a
# subshell of its own with errexit on, so that the first command that fails
# fails the suite; its row comes from one call of run_suite, in the order of
# the table. Inside a suite:
#   skip <reason> <remedy>         ends it as skipped
#   skip_part <reason> <remedy>    says that a part of it was skipped
#   fail <message>                 ends it as failed
#   built                          its build is done: the suites that need it can run
#   passed_on_rerun <what>         it passed only once <what> ran again
#   reported <what>                a finding shown but, by choice, not failing it
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a departure from .clang-format or a finding of clang-tidy fails
# the run (enforce) or is only shown (report).
STYLE_CHECKS=${STYLE_CHECKS:-enforce}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
# The first of the seeds that the comparisons with the plain model draw
# folder states from (tests/model/differential_test.cpp): one for the whole
# run, drawn from the clock so that each run compares other states, unless
# set; it is printed at the start and the end, to run the same seeds again.
export MGXRENAME_MODEL_SEED_BASE=${MGXRENAME_MODEL_SEED_BASE:-$(($(date +%s) % 8000000 * 500))}
model_seeds() {
  echo "the comparisons with the plain model: seeds $MGXRENAME_MODEL_SEED_BASE to" \
    "$((MGXRENAME_MODEL_SEED_BASE + 499)); MGXRENAME_MODEL_SEED_BASE=$MGXRENAME_MODEL_SEED_BASE, set for the test command or ctest, runs them again"
}

# ---- The record of the suites and the table at the end.

scratch=$(mktemp -d)
notes="$scratch/notes"  # what the running suite says of itself, a line each
titles=()               # the suites in the order run
results=()              # each one's row: passed, failed: ..., skipped: ...
times=()                # each one's seconds
declare -A outcome=()   # title -> passed, failed or skipped
declare -A has_build=() # title -> 1 once the suite's build is done
interrupted=
running=                # the suite running now, and since when
running_since=0

# A skip, where it is printed and in the table: "skipped: <reason> (<remedy>)".
skip_text() { printf 'skipped: %s (%s)' "$1" "$2"; }
skip() {
  skip_text "$1" "$2" >> "$notes"
  printf '%s\n' "$(skip_text "$1" "$2")"
  exit 0
}
skip_part() {
  echo "part $(skip_text "$1" "$2")" >> "$notes"
  printf '%s\n' "$(skip_text "$1" "$2")"
}
fail() { echo "$1" >&2; echo "failed: $1" >> "$notes"; exit 1; }
built() { echo built >> "$notes"; }
passed_on_rerun() { echo "rerun $1" >> "$notes"; }
reported() { echo "reported $1" >> "$notes"; }

# The ERR trap of a suite: the command that failed it. Only the suite's own
# shell notes it: a command substitution or a process substitution that
# fails inside it fails the suite only through a command of that shell.
note_failure() {  # note_failure <status> <command> <line> <process id of the shell> <file>
  if [ "$4" = "$suite_shell" ]; then
    printf 'failed: %s (status %s, %s line %s)\n' "$2" "$1" "$5" "$3" >> "$notes"
  fi
}

record_row() {  # record_row <title> <outcome> <row> <seconds>
  titles+=("$1")
  outcome[$1]=$2
  results+=("$3")
  times+=("$4")
}

run_suite() {  # run_suite <title> <function> [<title of a suite whose build it needs>...]
  local title=$1 function=$2 need status start
  shift 2
  printf '\n== %s\n' "$title"
  for need in "$@"; do
    if [ -z "${has_build[$need]:-}" ]; then
      local why="it failed before its build was done"
      [ "${outcome[$need]:-}" = skipped ] && why="it was skipped"
      [ -z "${outcome[$need]:-}" ] && why="it has not run"
      echo "skipped: needs $need ($why)"
      record_row "$title" skipped "skipped: needs $need ($why)" 0
      return
    fi
  done
  : > "$notes"
  start=$SECONDS
  running=$title
  running_since=$start
  set +e
  (
    set -eE
    suite_shell=$BASHPID
    trap 'note_failure $? "$BASH_COMMAND" $LINENO $BASHPID "${BASH_SOURCE[0]}"' ERR
    "$function"
  )
  status=$?
  set -e
  grep -qx built "$notes" && has_build[$title]=1
  [ -z "$interrupted" ] || exit 130
  running=
  record_row "$title" "$(outcome_of "$status")" "$(row_of "$status")" $((SECONDS - start))
}

outcome_of() {  # outcome_of <status of the suite's subshell>
  if [ "$1" != 0 ]; then
    echo failed
  elif grep -q '^skipped: ' "$notes"; then
    echo skipped
  else
    echo passed
  fi
}

# A suite's row: why it failed or was skipped, or that it passed, with what
# it passed only on a rerun, the parts skipped and what was only reported.
row_of() {  # row_of <status of the suite's subshell>
  local row
  if [ "$1" != 0 ]; then
    row=$(grep '^failed: ' "$notes" | tail -n 1 || true)
    [ -n "$row" ] || row="failed: status $1"
  elif grep -q '^skipped: ' "$notes"; then
    grep -m 1 '^skipped: ' "$notes"
    return
  elif grep -q '^rerun ' "$notes"; then
    row="passed on a rerun: $(sed -n 's/^rerun //p' "$notes" | paste -sd ';' | sed 's/;/; /g')"
  else
    row=passed
  fi
  local line
  while IFS= read -r line; do
    row+="; ${line#part }"
  done < <(grep '^part ' "$notes" || true)
  while IFS= read -r line; do
    row+="; reported only (STYLE_CHECKS=report): ${line#reported }"
  done < <(grep '^reported ' "$notes" || true)
  echo "$row"
}

print_table() {
  local i failed=() skipped=0 width=0
  for i in "${!titles[@]}"; do
    (( ${#titles[i]} > width )) && width=${#titles[i]}
  done
  printf '\n== every suite, in the order run\n'
  for i in "${!titles[@]}"; do
    printf '%-*s %5s  %s\n' "$width" "${titles[i]}" "$(minutes "${times[i]}")" "${results[i]}"
    case ${outcome[${titles[i]}]} in
      failed) failed+=("${titles[i]}") ;;
      skipped) skipped=$((skipped + 1)) ;;
    esac
  done
  echo
  if [ -n "$interrupted" ] || [ "$1" != 0 ]; then
    echo "NOT FINISHED: the test command ended before its last suite; the table holds the suites it ran."
  fi
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "FAILED: ${#failed[@]} of ${#titles[@]} suites failed: $(printf '%s; ' "${failed[@]}" | sed 's/; $//')."
  elif [ -n "$interrupted" ] || [ "$1" != 0 ]; then
    :
  elif [ "$skipped" -gt 0 ]; then
    echo "PASSED, NOT ALL RUN: no suite failed, and $skipped of the ${#titles[@]} were skipped (why, above)."
  else
    echo "PASSED: every one of the ${#titles[@]} suites passed."
  fi
}

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

finish() {
  local status=$?
  if [ -n "$running" ]; then
    record_row "$running" interrupted "interrupted" $((SECONDS - running_since))
  fi
  stop_wine
  local any_failed=0 title
  for title in "${titles[@]}"; do
    [ "${outcome[$title]}" = failed ] && any_failed=1
  done
  print_table "$status"
  model_seeds
  rm -rf "$scratch"
  if [ "$status" != 0 ] || [ -n "$interrupted" ]; then
    exit 1
  fi
  exit "$any_failed"
}
# ---- Wine, for the suites of the Windows build: one prefix of their own
# for this run, removed with its server at the end. Wine's error messages
# stay on, as the evidence of a program it could not start.
wine_home="$scratch/wine"
mkdir "$wine_home"
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=fixme-all
# The end-to-end harness adds a line here for each start that wine failed
# and that it made again.
export MGXRENAME_TEST_RESTARTS="$scratch/restarts"
stop_wine() {
  if [ -d "$WINEPREFIX" ]; then
    if command -v wineserver > /dev/null 2>&1; then wineserver -k || true; else /usr/lib/wine/wineserver -k || true; fi
  fi
}

trap finish EXIT
trap 'interrupted=1; exit 130' INT TERM

# ---- The suites: a function each (suite_<name>), with their helpers.

# shellcheck source=tests/run_all_suites.sh
source tests/run_all_suites.sh

# ---- The run, one row each, in the order of the table.

model_seeds

dev="dev unit and end-to-end tests"
windows="Windows unit tests under wine"
run_suite "$dev" suite_dev
run_suite "real file systems on loop images" suite_filesystems "$dev"
run_suite "the kernel's vfat, exfat, cifs and NFS in a QEMU guest" suite_guest "$dev"
run_suite "the manual page (mandoc -Tlint)" suite_manual_page "$dev"
run_suite "packages: the .deb and the tarball" suite_packages "$dev"
run_suite "benchmarks, a short run (not timed)" suite_benchmarks
run_suite "$windows" suite_windows_unit
run_suite "Windows end-to-end tests under wine" suite_windows_e2e "$windows" "$dev"
run_suite "Windows zip, identity and smoke check" suite_windows_zip "$windows" "$dev"
run_suite "address and undefined-behaviour sanitizers" suite_asan
run_suite "thread sanitizer" suite_tsan
run_suite "fuzz_pipeline, ${FUZZ_SECONDS} s" suite_fuzz_pipeline
run_suite "fuzz_scan, ${FUZZ_SECONDS} s" suite_fuzz_scan
run_suite "fuzz_inflate, ${FUZZ_SECONDS} s" suite_fuzz_inflate
run_suite "fuzz_reading, ${FUZZ_SECONDS} s" suite_fuzz_reading
run_suite "format (clang-format-14, ${STYLE_CHECKS})" suite_format
run_suite "lint (clang-tidy-14, ${STYLE_CHECKS})" suite_tidy "$dev"
