#!/usr/bin/env bash
# Cost as work grows: requests, notifications and deep links sent to a running shell, beside the
# bare script-message echo (prints, never asserts).
#
# usage: bench/soak_bench.sh [BUILD_DIR] [short|full] [RESULTS_FILE]     (defaults: build full)
#   full:  100,000 requests, 2,000 notifications, 1,000 deep links (a few minutes)
#   short: 10,000 requests, 200 notifications, 100 deep links
#
# Runs in the end-to-end sandbox (root needed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
mode=${2:-full}
results=${3:-}
case "$mode" in
  full) sizes=(--requests 100000 --notifications 2000 --links 1000 --phases 10) ;;
  short) sizes=(--requests 10000 --notifications 200 --links 100 --phases 5 --round-trip-calls 2000) ;;
  *) echo "soak_bench: mode must be short or full, not $mode" >&2; exit 2 ;;
esac
[ -x "$build/mirel" ] || { echo "soak_bench: $build/mirel is not built" >&2; exit 1; }
[ -x "$build/bench/floor/floor_echo" ] || { echo "soak_bench: floor_echo is not built" >&2; exit 1; }
exec "$here/../../../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" --timeout 3000 -- \
  /usr/bin/python3 "$here/soak_bench.py" --shell "$build/mirel" \
  --floor "$build/bench/floor/floor_echo" "${sizes[@]}" ${results:+--results "$results"}
