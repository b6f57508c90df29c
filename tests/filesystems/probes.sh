# shellcheck shell=bash
# What a mounted file system does, found by trying, and the file-system
# tests run on a folder there: sourced by tests/filesystems/run.sh (loop
# images on this machine) and tests/guest/guest.sh (the distribution's
# kernel in a QEMU guest).

# How the mounted folder takes letter case in names: ASCII letters, and
# where those are ignored, a letter beyond ASCII too (É for é).
letter_case() {  # letter_case <folder>
    local stored kept
    echo probe > "$1/CaseProbe"
    # The glob reads the entry's name as the file system keeps it.
    stored=$(cd "$1" && echo [Cc][Aa][Ss][Ee][Pp][Rr][Oo][Bb][Ee])
    if [ ! -e "$1/caseprobe" ]; then
        kept="kept apart"
    else
        kept="ignored$(letters_beyond_ascii "$1"), "
        case $stored in
            CaseProbe) kept+="names kept as written" ;;
            caseprobe) kept+="names kept in lower case" ;;
            *) kept+="CaseProbe kept as $stored" ;;
        esac
    fi
    rm -f "$1/CaseProbe"
    echo "$kept"
}

# Where ASCII letters' case is ignored, whether é and É name one entry
# too: nothing if so, else what is found. The name is too long to be a
# short (8.3) name, which FAT would find in upper case.
letters_beyond_ascii() {  # letters_beyond_ascii <folder>
    if ! echo probe 2> /dev/null > "$1/CaseProbé"; then
        echo " for ASCII letters (no name beyond ASCII can be written)"
        return
    fi
    [ -e "$1/CASEPROBÉ" ] || echo " for ASCII letters alone"
    rm -f "$1/CaseProbé"
}

# The coarsest step that divides every modification time of files written
# a little apart: 2 s, 1 s, 10 ms, 100 ns, ... Files a few seconds apart
# tell 2 s from 1 s. One stat reads each batch of times, and the arithmetic
# is the shell's own: each program started costs a lot in an emulated guest.
timestamp_step() {  # timestamp_step <folder>
    local step=2000000000
    mkdir "$1/stamps"
    stamp_files "$1/stamps" 1 20 0.013
    if (( step >= 1000000000 )); then
        stamp_files "$1/stamps" 21 26 0.6
    fi
    rm -rf "$1/stamps"
    case $step in
        2000000000 | 1000000000) echo "$(( step / 1000000000 )) s" ;;
        100000000 | 10000000 | 1000000) echo "$(( step / 1000000 )) ms" ;;
        100000 | 10000 | 1000) echo "$(( step / 1000 )) us" ;;
        *) echo "$step ns" ;;
    esac
}

# Writes the files <first> to <last> in the folder, `pause` seconds apart,
# and lowers `step` (the caller's) to divide each one's modification time.
stamp_files() {  # stamp_files <folder> <first> <last> <pause>
    local i stamp files=()
    for (( i = $2; i <= $3; ++i )); do
        echo "$i" > "$1/$i"
        files+=("$1/$i")
        sleep "$4"
    done
    for stamp in $(stat -c %.9Y "${files[@]}"); do
        step_dividing "${stamp/./}"
    done
}

# Lowers `step` (the caller's) to the largest of 2 s, 1 s, 100 ms, ... 1 ns,
# at most `step`, that divides the time in nanoseconds.
step_dividing() {  # step_dividing <nanoseconds>
    local time=$((10#$1))
    while (( step > 1 && time % step != 0 )); do
        if (( step == 2000000000 )); then
            step=1000000000
        else
            step=$(( step / 10 ))
        fi
    done
}

# The first line of each difference that the file-system tests report.
DIFFERS='^(seed [0-9]+( \([0-9]+ workers\))?|[a-z_]+ folder) differs'

# Runs the file-system tests (the executable `tests_binary`) on `folder`,
# the whole output to `log`; shows the findings, the first difference in
# full and the name of every folder that differs; adds the file system's
# line to `summary`, and its label to `failed` where the tool differs from
# the plain model. `found` is what the caller found of the file system.
# Extra arguments are set in the tests' environment. The caller sets
# tests_binary, the file-system tests' executable.
test_folder() {  # test_folder <label> <folder> <log> <found> [NAME=value...]
    local label=$1 folder=$2 log=$3 found=$4 status=0 output renames
    : "${tests_binary:?}"
    shift 4
    env MGXRENAME_FS_FOLDER="$folder" "$@" "$tests_binary" --gtest_brief=1 > "$log" 2>&1 &
    tests_running=$!
    wait "$tests_running" || status=$?
    tests_running=
    output=$(< "$log")
    grep -E '^\[ (names|renames|blocked|others|machine) +\]' <<< "$output" || true
    if [ "$status" != 0 ]; then
        grep -m 1 -A 24 -E "$DIFFERS" <<< "$output" || true
        echo "..."
        grep -E "$DIFFERS|^\[  FAILED  \] [A-Z]" <<< "$output" || true
        echo "the whole output: $log"
    fi
    renames=$(grep -o '\[ renames  \] mixed: .*' <<< "$output" | sed 's/^\[ renames  \] mixed: /; /' || true)
    if [ "$status" = 0 ]; then
        summary+=("$label: as the plain model; $found$renames")
    else
        failed+=("$label")
        summary+=("$label: DIFFERS from the plain model; $found$renames")
    fi
}
