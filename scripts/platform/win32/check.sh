#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64 and runs them under Wine, headless
# under Xvfb. The dependency prefix, the WebView2 SDK and the Wine prefix live in the build tree, so
# a second run reuses them.
#
#   scripts/platform/win32/check.sh [builddir]                 (default build-win)
#   scripts/platform/win32/check.sh --package-only [builddir]  the installer and zip alone
#                                                               (make package-win)
set -euo pipefail
cd "$(dirname "$0")/../../.."
package_only=0
if [ "${1:-}" = "--package-only" ]; then
  package_only=1
  shift
fi
build=${1:-build-win}
scripts/platform/win32/install-deps.sh
start=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMIREL_PLATFORM=win32 \
  -DMIREL_BENCH=OFF >/dev/null
echo "-- configured (dependencies built or reused) in $(( $(date +%s) - start )) s"
if [ $package_only -eq 1 ]; then
  cmake --build "$build" --target package_win
  exit 0
fi
# The installer and zip too: the installer's Wine test installs them.
cmake --build "$build" --target all package_win
echo "-- built in $(( $(date +%s) - start )) s"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
echo "-- Windows stage took $(( $(date +%s) - start )) s"
