#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end suites, then each
# further suite whose tools this machine has (a clear message where not).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== unit and end-to-end tests"
cmake --workflow --preset dev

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
    ctest --preset windows
    # The end-to-end tests of this host drive the Windows executable.
    cmake --build --preset dev --target e2e_tests
    MGXRENAME_TEST_HOST=windows \
    MGXRENAME_TEST_EXE="$PWD/build/windows/mgxrename.exe" \
    MGXRENAME_TEST_RUNNER="$PWD/cmake/wine-run.sh" \
      ./build/dev/tests/e2e_tests --gtest_brief=1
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
