#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end suites, then each
# further suite whose tools this machine has (a clear message where not).
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a departure from .clang-format or a finding of clang-tidy fails
# the run (enforce) or is only shown (report).
STYLE_CHECKS=${STYLE_CHECKS:-enforce}

echo "== unit and end-to-end tests"
cmake --workflow --preset dev

echo "== real file systems on loop images, against the plain model"
tests/filesystems/run.sh build/dev

echo "== the manual page"
if command -v mandoc > /dev/null; then
  lint=$(mandoc -Tlint build/dev/mgxrename.1 2>&1 || true)
  if [ -n "$lint" ]; then
    printf 'mandoc -Tlint finds fault with mgxrename.1:\n%s\n' "$lint" >&2
    exit 1
  fi
  echo "mandoc -Tlint finds nothing in mgxrename.1"
else
  echo "skipped: no mandoc (Debian package mandoc)"
fi

echo "== packages: the .deb and the tarball"
if ! command -v dpkg-deb > /dev/null || ! command -v dpkg-shlibdeps > /dev/null || ! command -v file > /dev/null; then
  echo "skipped: the .deb needs dpkg-deb, dpkg-shlibdeps and file (Debian packages dpkg-dev, file)"
else
  cmake --workflow --preset package
  deb=build/package/packages/mgxrename_$(sed -n 's/^project(mgxrename VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$(dpkg --print-architecture).deb
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  for file in usr/bin/mgxrename usr/share/man/man1/mgxrename.1.gz usr/share/doc/mgxrename/README.md; do
    if [ ! -f "$unpacked/$file" ]; then
      echo "$deb lacks /$file" >&2
      exit 1
    fi
  done
  dpkg-deb -f "$deb" Depends | grep -q 'zlib1g' || { echo "$deb does not depend on zlib1g" >&2; exit 1; }
  tests/check_package_run.sh "$PWD/build/dev/tests/make_samples" lf "$unpacked/usr/bin/mgxrename"
  rm -rf "$unpacked"
  if [ "$(id -u)" = 0 ] && command -v dpkg > /dev/null && ! dpkg -s mgxrename > /dev/null 2>&1; then
    dpkg -i "$deb"
    if [ "$(command -v mgxrename)" != /usr/bin/mgxrename ]; then
      echo "the installed mgxrename is not the one on the path" >&2
      exit 1
    fi
    tests/check_package_run.sh "$PWD/build/dev/tests/make_samples" lf mgxrename
    dpkg -r mgxrename
  else
    echo "installing the .deb skipped: needs root, dpkg, and no mgxrename package installed already"
  fi
fi

echo "== benchmarks, a short run to show that they work (not timed)"
if echo '#include <benchmark/benchmark.h>' | c++ -std=c++20 -fsyntax-only -x c++ - 2> /dev/null; then
  cmake --preset bench > /dev/null
  cmake --build --preset bench
  smoke=$(build/bench/bench/header_stage_bench --benchmark_min_time=0.01)
  printf '%s\n' "$smoke" | tail -n 7
  if grep -q 'ERROR OCCURRED' <<< "$smoke"; then
    echo "header stage benchmark: a benchmark failed" >&2
    exit 1
  fi
  bench/whole_run.sh 1 12
else
  echo "benchmarks skipped: Google Benchmark is not installed (apt-get install libbenchmark-dev)"
fi

echo "== Windows build: unit and end-to-end tests under wine"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "skipped: no mingw-w64 cross compiler (Debian package g++-mingw-w64-x86-64)"
elif [ ! -f /usr/x86_64-w64-mingw32/lib/libz.a ]; then
  echo "skipped: no zlib for mingw-w64 (Debian package libz-mingw-w64-dev)"
elif [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "skipped: no GoogleTest sources (Debian package googletest)"
elif ! command -v wine64 >/dev/null 2>&1 && [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine >/dev/null 2>&1; then
  echo "skipped: no wine (Debian package wine64)"
else
  (
    # A wine prefix of its own for this run, removed with its server at the end.
    wine_home=$(mktemp -d)
    export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all
    stop_wine() {
      if command -v wineserver >/dev/null 2>&1; then wineserver -k || true; else /usr/lib/wine/wineserver -k || true; fi
      rm -rf "$wine_home"
    }
    trap stop_wine EXIT
    cmake --preset windows
    cmake --build --preset windows
    # Wine now and then fails to start a test program at all (no output, a
    # failure within a tenth of a second, gone when the suite runs again):
    # the tests that failed run once more, and a real failure fails again.
    if ! ctest --preset windows; then
      echo "-- running the Windows unit tests that failed once more, under a fresh start of wine"
      ctest --preset windows --rerun-failed
    fi
    # The end-to-end tests of this host drive the Windows executable.
    cmake --build --preset dev --target e2e_tests
    MGXRENAME_TEST_HOST=windows \
    MGXRENAME_TEST_EXE="$PWD/build/windows/mgxrename.exe" \
    MGXRENAME_TEST_RUNNER="$PWD/cmake/wine-run.sh" \
      ./build/dev/tests/e2e_tests --gtest_brief=1

    echo "== packages: the zip for Windows"
    if ! command -v unzip > /dev/null; then
      echo "skipped: no unzip to look into the zip (Debian package unzip)"
      exit 0
    fi
    cmake --workflow --preset windows-package
    version=$(sed -n 's/^project(mgxrename VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    zip=build/windows-package/packages/mgxrename-$version-win64.zip
    # unzip lists the entries and extracts them.
    listed=$(unzip -Z1 "$zip" | sort)
    folder=$(basename "$zip" .zip)
    if [ "$listed" != "$(printf '%s\n' "$folder/README.txt" "$folder/mgxrename.exe")" ]; then
      printf '%s holds:\n%s\n' "$zip" "$listed" >&2
      exit 1
    fi
    unpacked=$(mktemp -d)
    unzip -q "$zip" -d "$unpacked"
    if grep -q $'[^\r]$\|^$' "$unpacked/$folder/README.txt"; then
      echo "README.txt in $zip has a line without CR LF" >&2
      exit 1
    fi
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
    winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
    cmake/wine-run.sh cmd /c "$(winpath "$PWD/tests/windows/smoke.cmd")" "$(winpath "$unpacked/$folder")" \
      "$(winpath "$PWD/build/windows/tests/make_samples.exe")" "$(winpath "$PWD/$helper")"
    rm -rf "$unpacked"
  )
fi

# The sanitizer and fuzzing suites need clang 14 with its runtime libraries.
clang_can() {  # clang_can <flags>: whether clang++-14 links a program with them
    local scratch
    scratch="$(mktemp -d)"
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }
          #ifndef FUZZ
          int main() { return 0; }
          #endif' > "$scratch/probe.cpp"
    clang++-14 "$@" "$scratch/probe.cpp" -o "$scratch/probe" > /dev/null 2>&1
    local status=$?
    rm -rf "$scratch"
    return $status
}

echo "== the whole suite under the address and undefined-behaviour sanitizers, leaks on"
if command -v clang++-14 > /dev/null && clang_can -fsanitize=address,undefined; then
    cmake --workflow --preset asan
else
    echo "skipped: clang++-14 with its sanitizer runtime (libclang-rt-14-dev) is not installed"
fi

echo "== the unit, end-to-end and directory-walk tests under the thread sanitizer"
if command -v clang++-14 > /dev/null && clang_can -fsanitize=thread; then
    cmake --workflow --preset tsan
else
    echo "skipped: clang++-14 with its thread sanitizer runtime (libclang-rt-14-dev) is not installed"
fi

echo "== fuzzing, ${FUZZ_SECONDS:=60} s a target"
if command -v clang++-14 > /dev/null && clang_can -DFUZZ -fsanitize=fuzzer,address,undefined; then
    cmake --preset fuzz
    cmake --build --preset fuzz
    cmake --build --preset fuzz --target fuzz_seeds
    for kind in pipeline scan inflate; do
        corpus="build/fuzz/fuzz/corpus-$kind"
        findings="build/fuzz/fuzz/findings-$kind"
        rm -rf "$corpus" "$findings"
        mkdir -p "$corpus" "$findings"
        echo "-- fuzz_$kind"
        "build/fuzz/fuzz/fuzz_$kind" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=30 \
            -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "build/fuzz/fuzz/fuzz-seeds/$kind"
    done
else
    echo "skipped: clang++-14 with libFuzzer (libclang-rt-14-dev) is not installed"
fi

echo "== format and lint (${STYLE_CHECKS})"
style_failed() {  # style_failed <what>: fails the run or only says so
  if [ "$STYLE_CHECKS" = enforce ]; then
    echo "$1" >&2
    exit 1
  fi
  echo "$1 (reported only: STYLE_CHECKS=report)"
}
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if command -v clang-format-14 > /dev/null; then
  if clang-format-14 --dry-run -Werror "${sources[@]}" 2> build/clang-format.log; then
    echo "the sources match .clang-format"
  else
    echo "clang-format-14: $(grep -c 'error:' build/clang-format.log) places differ from .clang-format, see build/clang-format.log"
    style_failed "the sources do not match .clang-format"
  fi
else
  echo "skipped: no clang-format-14 (Debian package clang-format-14)"
fi
if command -v clang-tidy-14 > /dev/null && command -v run-clang-tidy-14 > /dev/null; then
  # Every source as the builds above compiled it: the dev build's, then the
  # benchmarks' and the fuzz targets' where those were built.
  : > build/clang-tidy.log
  run-clang-tidy-14 -quiet -j 4 -extra-arg=-Wno-unknown-warning-option -p build/dev "$PWD/(driver|header|rename|platform|tests)/" >> build/clang-tidy.log 2>&1 || true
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
    style_failed "clang-tidy-14 has findings, see build/clang-tidy.log"
  fi
else
  echo "skipped: no clang-tidy-14 (Debian package clang-tidy-14)"
fi
