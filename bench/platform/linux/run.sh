#!/usr/bin/env bash
# The Linux desktop's benchmarks, for bench/run_all.sh: start-up, round trip, deep links and soak,
# each in the end-to-end sandbox (private network and mount namespaces, Xvfb, session bus; see
# tests/platform/linux/e2e/README.md), each beside its floor.
#
# usage: bench/platform/linux/run.sh BUILD_DIR short|full RESULTS
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
mode=$2
results=$3
case "$mode" in
  short) startup=(5 40) bridge=(3000 2) links=20 ;;
  full) startup=(51 150) bridge=(10000 3) links=50 ;;
  *) echo "run: mode must be short or full, not $mode" >&2; exit 2 ;;
esac

section() { printf '\n=== %s (load average %s)\n' "$1" "$(cut -d' ' -f1-3 /proc/loadavg)"; }

section "start-up, memory and second launch"
"$here/startup_bench.sh" "$build" "${startup[0]}" "${startup[1]}" "$results"
section "page request round trip"
"$here/bridge_bench.sh" "$build" "${bridge[0]}" "${bridge[1]}" "$results"
section "deep links"
"$here/deep_link_bench.sh" "$build" "$links" "$results"
section "soak ($mode)"
"$here/soak_bench.sh" "$build" "$mode" "$results"
