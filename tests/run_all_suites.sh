# The suites of the test command (tests/run_all.sh, which sources this file
# and runs each in the order of its table): one function each, suite_<name>,
# with the helpers they share. Each runs in a subshell of its own with
# errexit on, from the repository's folder, and says what it did through
# the words of run_all.sh: skip, skip_part, fail, built, passed_on_rerun,
# reported. The Wine prefix and the scratch folder are run_all.sh's.

suite_dev() {
  cmake --preset dev
  cmake --build --preset dev
  built
  ctest --preset dev
}

# Each line "skipped: ..." of a script's log, once, as a part of the suite
# that was skipped.
skipped_parts() {  # skipped_parts <log>
  awk '/^skipped: / && !seen[$0]++ { print "part " $0 }' "$1" >> "$notes"
}

suite_filesystems() {
  [ "$(id -u)" = 0 ] || skip "making and mounting file systems needs root" "run the test command as root"
  if [ ! -e /dev/loop-control ] || ! command -v losetup > /dev/null; then
    skip "no loop devices" "/dev/loop-control, and losetup of Debian package util-linux"
  fi
  local log="$scratch/filesystems.log"
  tests/filesystems/run.sh build/dev 2>&1 | tee "$log"
  # Each file system that could not be tried says so in a line of its own,
  # and again in the summary at the end.
  skipped_parts "$log"
}

suite_guest() {
  command -v qemu-system-x86_64 > /dev/null || skip "no QEMU to boot a guest" "Debian package qemu-system-x86"
  local log="$scratch/guest.log"
  tests/guest/run.sh build/dev 2>&1 | tee "$log"
  # A guest that cannot start says why in its one line: "skipped: <reason> (<remedy>)".
  if grep -q '^skipped: ' "$log" && ! grep -q '^== file systems' "$log"; then
    local why
    why=$(grep -m 1 '^skipped: ' "$log" | sed 's/^skipped: //')
    skip "${why% (*}" "$(sed 's/.* (\(.*\))$/\1/' <<< "$why")"
  fi
  skipped_parts "$log"
}

suite_manual_page() {
  command -v mandoc > /dev/null || skip "no mandoc" "Debian package mandoc"
  local lint
  lint=$(mandoc -Tlint build/dev/mgxrename.1 2>&1 || true)
  [ -z "$lint" ] || fail "mandoc -Tlint finds fault with mgxrename.1: $lint"
  echo "mandoc -Tlint finds nothing in mgxrename.1"
}

suite_packages() {
  if ! command -v dpkg-deb > /dev/null || ! command -v dpkg-shlibdeps > /dev/null || ! command -v file > /dev/null; then
    skip "the .deb needs dpkg-deb, dpkg-shlibdeps and file" "Debian packages dpkg-dev, file"
  fi
  cmake --workflow --preset package
  local version deb tarball listing unpacked file
  version=$(project_version)
  deb=build/package/packages/mgxrename_${version}_$(dpkg --print-architecture).deb
  tarball=build/package/packages/mgxrename-$version-Linux.tar.gz
  listing=$(tar -tzf "$tarball")
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  # The .deb and the tarball hold the same files, the tarball under a
  # folder of its own; the licence is there twice, as LICENSE and in
  # Debian's form as copyright.
  for file in usr/bin/mgxrename usr/share/man/man1/mgxrename.1.gz usr/share/doc/mgxrename/README.md \
    usr/share/doc/mgxrename/LICENSE usr/share/doc/mgxrename/copyright; do
    [ -f "$unpacked/$file" ] || fail "$deb lacks /$file"
    grep -qx "mgxrename-$version-Linux/${file#usr/}" <<< "$listing" || fail "$tarball lacks ${file#usr/}"
  done
  cmp -s LICENSE "$unpacked/usr/share/doc/mgxrename/LICENSE" || fail "the LICENSE of $deb is not the project's"
  grep -qx 'License: Expat' "$unpacked/usr/share/doc/mgxrename/copyright" || fail "the copyright file of $deb names no licence"
  grep -q "^\.TH MGXRENAME 1 .* \"mgxrename $version\"" <<< "$(zcat "$unpacked/usr/share/man/man1/mgxrename.1.gz")" ||
    fail "the manual page of $deb does not carry version $version"
  dpkg-deb -f "$deb" Depends | grep -q 'zlib1g' || fail "$deb does not depend on zlib1g"
  tests/check_package_run.sh "$PWD/build/dev/tests/make_samples" lf "$unpacked/usr/bin/mgxrename"
  rm -rf "$unpacked"
  if [ "$(id -u)" != 0 ]; then
    skip_part "installing the .deb with dpkg -i needs root" "run the test command as root"
  elif dpkg -s mgxrename > /dev/null 2>&1; then
    skip_part "installing the .deb: a mgxrename package is installed already" "dpkg -r mgxrename first"
  else
    dpkg -i "$deb"
    [ "$(command -v mgxrename)" = /usr/bin/mgxrename ] || fail "the installed mgxrename is not the one on the path"
    tests/check_package_run.sh "$PWD/build/dev/tests/make_samples" lf mgxrename
    dpkg -r mgxrename
  fi
}

project_version() { sed -n 's/^project(mgxrename VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt; }

suite_benchmarks() {
  echo '#include <benchmark/benchmark.h>' | c++ -std=c++20 -fsyntax-only -x c++ - 2> /dev/null ||
    skip "Google Benchmark is not installed" "Debian package libbenchmark-dev"
  cmake --preset bench > /dev/null
  cmake --build --preset bench
  local smoke
  smoke=$(build/bench/bench/header_stage_bench --benchmark_min_time=0.01)
  printf '%s\n' "$smoke" | tail -n 7
  if grep -q 'ERROR OCCURRED' <<< "$smoke"; then
    fail "header stage benchmark: a benchmark failed"
  fi
  bench/whole_run.sh 1 12
  bench/growth.sh 1 200 400
  bench/second_run.sh 1 200 400
  bench/busy_folder.sh 1 50 500
  # The runs on a share, first and second: a FUSE file system that waits in
  # every operation. It says so in one line and ends with 0 where FUSE or
  # root is missing; else each run's table holds a ratio tool / floor per
  # delay and state of the names, which is shown and held to no figure.
  local share="$scratch/share_run.log" run
  MGXRENAME_SHARE_RUNS="first second" MGXRENAME_SHARE_DELAYS_US="200 1000" bench/share_run.sh 1 30 | tee "$share"
  if grep -q '^share benchmark skipped: ' "$share"; then
    skip_part "the share benchmark: $(sed -n 's/^share benchmark skipped: //p' "$share")" "see bench/README.md, share_run.sh"
    return
  fi
  for run in first second; do
    # Each of the run's tables (the second run has one per floor) holds a
    # ratio for each delay, settled and fresh.
    awk -v run="$run" '$0 ~ "^== " run " run" { table = 1; tables++; next } /^== / { table = 0 }
      table && $4 ~ /^[0-9]+[.][0-9]+$/ { rows++ } END { exit tables > 0 && rows == 4 * tables ? 0 : 1 }' "$share" ||
      fail "the share benchmark printed no ratio tool / floor for each delay, settled and fresh, of its $run run"
  done
}

# Skips the suite when the Windows build or wine cannot be had here.
need_windows_tools() {
  command -v x86_64-w64-mingw32-g++-posix > /dev/null 2>&1 ||
    skip "no mingw-w64 cross compiler" "Debian package g++-mingw-w64-x86-64"
  [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || skip "no zlib for mingw-w64" "Debian package libz-mingw-w64-dev"
  [ -f /usr/src/googletest/CMakeLists.txt ] || skip "no GoogleTest sources" "Debian package googletest"
  if ! command -v wine64 > /dev/null 2>&1 && [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine > /dev/null 2>&1; then
    skip "no wine" "Debian package wine64"
  fi
}

suite_windows_unit() {
  need_windows_tools
  cmake --preset windows
  cmake --build --preset windows
  built
  local log="$scratch/windows-ctest.log"
  if ctest --preset windows 2>&1 | tee "$log"; then
    return
  fi
  # GoogleTest's test discovery runs each test program under wine first; a
  # discovery that wine did not start names no test.
  if grep -q 'Error running test executable' "$log" && grep -qE '^ *(wine: |err:)' "$log" &&
    ! grep -q 'Unhandled' "$log"; then
    echo "-- wine did not start a test program to list its tests (its report above); the tests run once more"
    ctest --preset windows
    passed_on_rerun "ctest --preset windows (wine had not started a test program to list its tests)"
    return
  fi
  # Only tests that wine did not start run again: those whose output holds
  # wine's report and nothing of the test program's own (GoogleTest's first
  # line, an exception in the program).
  local failed name not_started=()
  mapfile -t failed < <(sed 's/^[0-9]*://' build/windows/Testing/Temporary/LastTestsFailed.log 2> /dev/null)
  [ "${#failed[@]}" -gt 0 ] || fail "ctest --preset windows failed, naming no test that failed"
  for name in "${failed[@]}"; do
    if wine_did_not_start_test "$name"; then
      not_started+=("$name")
    fi
  done
  [ "${#not_started[@]}" = "${#failed[@]}" ] ||
    fail "ctest --preset windows, the tests that failed: $(printf '%s\n' "${failed[@]}" | head -n 3 | paste -sd ' ')$(
      [ "${#failed[@]}" -le 3 ] || echo " and $((${#failed[@]} - 3)) more")"
  echo "-- wine did not start these tests (its report above), which run once more: ${failed[*]}"
  ctest --preset windows --rerun-failed
  passed_on_rerun "$(printf '%s, ' "${not_started[@]}" | sed 's/, $//') (wine had not started them)"
}

# Whether the last output of a ctest test of the Windows build is wine's
# report of a program that it did not start.
wine_did_not_start_test() {  # wine_did_not_start_test <test name>
  local output
  output=$(awk -v name="$1" '
    index($0, "\"" name "\" start time:") == 1 { mine = 1; next }
    mine && $0 == "Output:" { getline; taking = 1; next }
    taking && $0 == "<end of output>" { exit }
    taking { print }' build/windows/Testing/Temporary/LastTest.log)
  grep -qE '^(wine: |err:)' <<< "$output" && ! grep -qE 'Unhandled|^Running main\(\) from' <<< "$output"
}

suite_windows_e2e() {
  # The end-to-end tests of this host drive the Windows executable.
  cmake --build --preset dev --target e2e_tests
  : > "$MGXRENAME_TEST_RESTARTS"
  MGXRENAME_TEST_HOST=windows \
  MGXRENAME_TEST_EXE="$PWD/build/windows/mgxrename.exe" \
  MGXRENAME_TEST_RUNNER="$PWD/cmake/wine-run.sh" \
    ./build/dev/tests/e2e_tests --gtest_brief=1
  if [ -s "$MGXRENAME_TEST_RESTARTS" ]; then
    passed_on_rerun "$(wc -l < "$MGXRENAME_TEST_RESTARTS") starts that wine failed, started again: $(
      cut -d: -f1 "$MGXRENAME_TEST_RESTARTS" | sort -u | paste -sd ' ')"
  fi
}

suite_windows_zip() {
  command -v unzip > /dev/null || skip "no unzip to look into the zip" "Debian package unzip"
  cmake --workflow --preset windows-package
  local version zip listed folder unpacked helper
  version=$(project_version)
  zip=build/windows-package/packages/mgxrename-$version-win64.zip
  # unzip lists the entries and extracts them.
  listed=$(unzip -Z1 "$zip" | sort)
  folder=$(basename "$zip" .zip)
  [ "$listed" = "$(printf '%s\n' "$folder/LICENSE.txt" "$folder/README.txt" "$folder/mgxrename.exe")" ] ||
    fail "$zip holds: $(paste -sd ' ' <<< "$listed")"
  unpacked=$(mktemp -d)
  unzip -q "$zip" -d "$unpacked"
  for file in README.txt LICENSE.txt; do
    if grep -q $'[^\r]$\|^$' "$unpacked/$folder/$file"; then
      fail "$file in $zip has a line without CR LF"
    fi
  done
  [ "$(tr -d '\r' < "$unpacked/$folder/LICENSE.txt")" = "$(cat LICENSE)" ] || fail "LICENSE.txt in $zip is not the project's LICENSE"
  [ "$(head -n 1 "$unpacked/$folder/README.txt")" = "mgxrename $version"$'\r' ] || fail "README.txt in $zip does not carry version $version"
  tests/check_package_run.sh "$PWD/build/dev/tests/make_samples" crlf "$PWD/cmake/wine-run.sh" \
    "$unpacked/$folder/mgxrename.exe"
  # The zip's executable carries the project's version and its manifest,
  # read back as Windows reads them.
  helper=build/windows/tests/windows_helper.exe
  cmake/wine-run.sh "$helper" identity "$unpacked/$folder/mgxrename.exe" "$version"
  # The check that runs on Windows itself, under wine's cmd, against the
  # zip's executable and the cross-built sample writer. Wine's fc finds any
  # two files the same, so the helper compares the transcripts instead.
  echo "-- tests/windows/smoke.cmd under wine's cmd"
  cmake/wine-run.sh cmd /c "$(winpath "$PWD/tests/windows/smoke.cmd")" "$(winpath "$unpacked/$folder")" \
    "$(winpath "$PWD/build/windows/tests/make_samples.exe")" "$(winpath "$PWD/$helper")"
  rm -rf "$unpacked"
}

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# The sanitizer and fuzzing suites need clang 14 with its runtime libraries.
clang_can() {  # clang_can <flags>: whether clang++-14 links a program with them
  local probe status
  probe="$(mktemp -d)"
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }
        #ifndef FUZZ
        int main() { return 0; }
        #endif' > "$probe/probe.cpp"
  status=0
  clang++-14 "$@" "$probe/probe.cpp" -o "$probe/probe" > /dev/null 2>&1 || status=$?
  rm -rf "$probe"
  return $status
}

need_clang() {  # need_clang <what it lacks> <flags>
  local what=$1
  shift
  command -v clang++-14 > /dev/null || skip "no clang++-14" "Debian package clang-14"
  clang_can "$@" || skip "clang++-14 has no $what" "Debian package libclang-rt-14-dev"
}

suite_asan() {
  need_clang "address and undefined-behaviour sanitizer runtime" -fsanitize=address,undefined
  cmake --workflow --preset asan
}

suite_tsan() {
  need_clang "thread sanitizer runtime" -fsanitize=thread
  cmake --workflow --preset tsan
}

fuzz_target() {  # fuzz_target <kind>: builds fuzz_<kind> and its seeds, and runs it FUZZ_SECONDS
  local kind=$1
  need_clang libFuzzer -DFUZZ -fsanitize=fuzzer,address,undefined
  cmake --preset fuzz > /dev/null
  cmake --build --preset fuzz
  cmake --build --preset fuzz --target fuzz_seeds
  local corpus="build/fuzz/fuzz/corpus-$kind" findings="build/fuzz/fuzz/findings-$kind"
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  "build/fuzz/fuzz/fuzz_$kind" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "build/fuzz/fuzz/fuzz-seeds/$kind"
}
suite_fuzz_pipeline() { fuzz_target pipeline; }
suite_fuzz_scan() { fuzz_target scan; }
suite_fuzz_inflate() { fuzz_target inflate; }
suite_fuzz_reading() { fuzz_target reading; }

style_failed() {  # style_failed <what>: fails the suite, or only says so
  if [ "$STYLE_CHECKS" = enforce ]; then
    fail "$1"
  fi
  echo "$1 (reported only: STYLE_CHECKS=report)"
  reported "$1"
}

suite_format() {
  command -v clang-format-14 > /dev/null || skip "no clang-format-14" "Debian package clang-format-14"
  local sources
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
  if clang-format-14 --dry-run -Werror "${sources[@]}" 2> build/clang-format.log; then
    echo "the sources match .clang-format"
  else
    style_failed "clang-format-14: $(grep -c 'error:' build/clang-format.log) places differ from .clang-format, see build/clang-format.log"
  fi
}

suite_tidy() {
  if ! command -v clang-tidy-14 > /dev/null || ! command -v run-clang-tidy-14 > /dev/null; then
    skip "no clang-tidy-14" "Debian package clang-tidy-14"
  fi
  # Every source as the builds above compiled it: the dev build's, then the
  # benchmarks' and the fuzz targets' where those were built.
  : > build/clang-tidy.log
  run-clang-tidy-14 -quiet -j 4 -extra-arg=-Wno-unknown-warning-option -p build/dev "$PWD/(driver|header|rename|platform|tests)/" >> build/clang-tidy.log 2>&1 || true
  local extra findings
  for extra in bench fuzz; do
    if [ -f "build/$extra/compile_commands.json" ]; then
      run-clang-tidy-14 -quiet -j 4 -extra-arg=-Wno-unknown-warning-option -p "build/$extra" "$PWD/$extra/" >> build/clang-tidy.log 2>&1 || true
    fi
  done
  findings=$(sed 's/\x1b\[[0-9;]*m//g' build/clang-tidy.log | grep -E 'warning:|error:' | sort -u || true)
  if [ -z "$findings" ]; then
    echo "clang-tidy-14 finds nothing"
  else
    printf '%s\n' "$findings"
    style_failed "clang-tidy-14 has $(wc -l <<< "$findings") findings, see build/clang-tidy.log"
  fi
}
