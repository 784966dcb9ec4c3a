#!/usr/bin/env bash
# Page-request round trip: the shell's page bridge beside a bare WebKit message handler echo
# (prints, never asserts).
#
# usage: bench/bridge_bench.sh [BUILD_DIR] [CALLS] [ROUNDS] [RESULTS_FILE]   (defaults: build 10000 3)
#
# Runs in the end-to-end sandbox (root needed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
calls=${2:-10000}
rounds=${3:-3}
results=${4:-}
[ -x "$build/mirel" ] || { echo "bridge_bench: $build/mirel is not built" >&2; exit 1; }
[ -x "$build/bench/floor/floor_echo" ] || { echo "bridge_bench: floor_echo is not built" >&2; exit 1; }
exec "$here/../../../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" --timeout 1200 -- \
  /usr/bin/python3 "$here/bridge_bench.py" --shell "$build/mirel" \
  --floor "$build/bench/floor/floor_echo" --calls "$calls" --rounds "$rounds" ${results:+--results "$results"}
