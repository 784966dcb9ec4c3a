#!/usr/bin/env bash
# Runs every test: the format check, the main build's unit and end-to-end tests, the unit tests
# again under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing
# run of each fuzzer, and the stage each cross-built backend brings (scripts/platform/*/stage.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)
# MIREL_CHECK_FAST=1 (make check-fast) runs the everyday loop alone: format, unit tests and the
# neutral stage.
fast=${MIREL_CHECK_FAST:-0}

# Each stage's time, printed at the end, so a slow stage shows before CI's limit does.
stage_names=()
stage_seconds=()
stage_start=$(date +%s)
stage_name=""
stage() {
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((now - stage_start)))
  fi
  stage_name=$1
  stage_start=$now
  [ -n "$stage_name" ] && echo "== $stage_name"
  return 0
}
print_stage_times() {
  stage ""
  echo "== stage times"
  local i total=0
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
    total=$((total + stage_seconds[i]))
  done
  printf '%6d s  total\n' "$total"
}

stage "format (clang-format-14, .clang-format)"
scripts/format-sources.sh | xargs clang-format-14 --dry-run --Werror

if [ "$fast" = 1 ]; then
  stage "unit tests ($build)"
  ctest --test-dir "$build" --output-on-failure -L unit -j "$jobs"
else
  stage "unit and end-to-end tests ($build)"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi

stage "neutral layers with every backend folder removed (build-neutral)"
# Nothing above src/platform may need a backend: a copy of the tree without any backend's folder
# (every folder under src/platform, with the parts they share, the seam header staying; the
# backends' packaging, tests, benchmarks and scripts) configures, builds every neutral library and
# its tests, and passes them. The copy is made afresh; its build folder stays, so that files the copy keeps with
# their times are not compiled again.
rm -rf build-neutral/source && mkdir -p build-neutral/source
backend_folders=()
for dir in src/platform/*/ packaging/*/ {tests,bench,fuzz,scripts}/platform/*/; do
  backend_folders+=("--exclude=./${dir%/}")
done
tar -c --exclude=./.git --exclude='./build*' "${backend_folders[@]}" . |
  tar -x -C build-neutral/source
cmake -S build-neutral/source -B build-neutral/build -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DMIREL_PLATFORM=none -DMIREL_UNIT_ONLY=ON -DMIREL_BENCH=OFF >/dev/null
cmake --build build-neutral/build
ctest --test-dir build-neutral/build --output-on-failure -L unit -j "$jobs"

if [ "$fast" = 1 ]; then
  print_stage_times
  echo "== fast checks passed"
  exit 0
fi

stage "unit tests under ASan/UBSan (build-asan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIREL_SANITIZE=ON \
  -DMIREL_UNIT_ONLY=ON -DMIREL_BENCH=OFF >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -L unit -j "$jobs"

stage "fuzzing (build-fuzz)"
CXX=clang++-14 CC=clang-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIREL_FUZZ=ON -DMIREL_UNIT_ONLY=ON -DMIREL_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
# The fuzzers run side by side, at most one per core, so each gets the whole of its time on a core
# of its own; their reports are printed in order once all have ended.
fuzzers=()
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  fuzzers+=("$f")
  name=$(basename "$f")
  mkdir -p "build-fuzz/corpus/$name"
  seeds=()  # a target's seed inputs, read but never written
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  rm -f "build-fuzz/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (
    status=0
    "$f" -max_total_time="${MIREL_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 -print_final_stats=1 \
      "build-fuzz/corpus/$name" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1 || status=$?
    echo "$status" >"build-fuzz/$name.status"
  ) &
done
wait
fuzz_failed=0
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  echo "-- $f"
  tail -n 12 "build-fuzz/$name.log"
  status=$(cat "build-fuzz/$name.status" 2>/dev/null || echo 1)
  [ "$status" = 0 ] || { echo "-- $name failed (status $status)"; fuzz_failed=1; }
done
[ $fuzz_failed -eq 0 ]
# A backend built apart from this machine's own build (a cross build, with its tests under an
# emulator) brings a stage of its own, scripts/platform/<backend>/stage.sh, which its "# stage:"
# line names and which says how to leave it out.
for stage_script in scripts/platform/*/stage.sh; do
  stage "$(sed -n 's/^# stage: //p' "$stage_script")"
  "$stage_script"
done

print_stage_times
echo "== all tests passed"
