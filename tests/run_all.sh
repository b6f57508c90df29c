#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end suites, then each
# further suite whose tools this machine has (a clear message where not).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== unit and end-to-end tests"
cmake --workflow --preset dev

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
