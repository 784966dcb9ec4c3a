#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64 and runs them under Wine, headless
# under Xvfb. The dependency prefix, the WebView2 SDK and the Wine prefix live in the build tree, so
# a second run reuses them.
#
#   scripts/check-win.sh [builddir]       (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
scripts/install-win-deps.sh
start=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMIREL_PLATFORM=win32 \
  -DMIREL_BENCH=OFF >/dev/null
echo "-- configured (dependencies built or reused) in $(( $(date +%s) - start )) s"
cmake --build "$build"
echo "-- built in $(( $(date +%s) - start )) s"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
echo "-- Windows stage took $(( $(date +%s) - start )) s"
