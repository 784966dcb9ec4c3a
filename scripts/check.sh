#!/usr/bin/env bash
# Runs every test: the main build's unit and end-to-end tests, the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzzing run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)

echo "== unit and end-to-end tests ($build)"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== unit tests under ASan/UBSan (build-asan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIREL_SANITIZE=ON \
  -DMIREL_UNIT_ONLY=ON -DMIREL_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -L unit -j "$jobs"

echo "== fuzzing (build-fuzz)"
CXX=clang++-14 CC=clang-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIREL_FUZZ=ON -DMIREL_UNIT_ONLY=ON -DMIREL_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  echo "-- $f"
  mkdir -p "build-fuzz/corpus/$(basename "$f")"
  "$f" -max_total_time="${MIREL_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 -print_final_stats=1 \
    "build-fuzz/corpus/$(basename "$f")" 2>&1 | tail -n 12
done
echo "== Windows cross-build, tests under Wine (build-win)"
scripts/check-win.sh build-win

echo "== all tests passed"
