#!/usr/bin/env bash
# Where one second launch spends its time (strace -c -f, perf stat, ldd), beside the floor.
#
# usage: bench/second_launch_trace.sh [BUILD_DIR] [LABEL=PROGRAM]...
#        (default: build; the build's own shell is always traced, first)
#
# Runs in the end-to-end sandbox (root needed): a primary idle with its page loaded receives each
# hand-over. Another build's executable may be traced against the same primary, to compare.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
shift || true
programs=(--program "shell=$build/mirel")
for p in "$@"; do programs+=(--program "$p"); done
exec "$here/../../../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" --timeout 600 -- \
  /usr/bin/python3 "$here/second_launch_trace.py" --shell "$build/mirel" \
  --floor "$build/bench/floor/floor_handoff" "${programs[@]}"
