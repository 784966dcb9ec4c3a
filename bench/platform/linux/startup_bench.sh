#!/usr/bin/env bash
# Start-up, memory and second-launch benchmarks of the shell beside its floor programs (prints, never asserts).
#
# usage: bench/startup_bench.sh [BUILD_DIR] [RUNS] [HANDOFF_RUNS] [RESULTS_FILE]
#        (defaults: build 10 150; RUNS 0 measures only the second launch)
#
# The shell starts as built and, for comparison, with WebKit's web process sandbox switched off
# (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS, set for this benchmark only). More programs to
# compare, as "LABEL[@PROGRAM]:VAR=VALUE,..." words in MIREL_BENCH_VARIANTS (a label starting with
# "floor" starts the floor; PROGRAM, another build of the shell), e.g.
# MIREL_BENCH_VARIANTS="no-compositing:WEBKIT_DISABLE_COMPOSITING_MODE=1 other@/tmp/b/mirel:".
#
# Runs in the end-to-end sandbox (root needed): both programs load the same page from the same
# local https origin on the same private Xvfb, alternately, so they see the same conditions.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
handoff_runs=${3:-150}
results=${4:-}
for program in "$build/mirel" "$build/bench/floor/floor_webview" "$build/bench/floor/floor_handoff"; do
  [ -x "$program" ] || { echo "startup_bench: $program is not built" >&2; exit 1; }
done
exec "$here/../../../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" --timeout 3600 -- \
  /usr/bin/python3 "$here/startup_bench.py" --shell "$build/mirel" \
  --floor "$build/bench/floor/floor_webview" --handoff "$build/bench/floor/floor_handoff" \
  $(for v in ${MIREL_BENCH_VARIANTS:-}; do printf -- '--variant %s ' "$v"; done) \
  --runs "$runs" --handoff-runs "$handoff_runs" --sandbox-compare ${results:+--results "$results"}
