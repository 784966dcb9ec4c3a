#!/usr/bin/env bash
# Deep-link routing benchmark: from the start of a second launch carrying a link to the main
# window's document reporting the in-app address (prints, never asserts).
#
# usage: bench/deep_link_bench.sh [BUILD_DIR] [LINKS] [RESULTS_FILE]     (defaults: build 50)
#
# Runs in the end-to-end sandbox (root needed): the shell loads its page from the local https
# origin on a private Xvfb and bus.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
links=${2:-50}
results=${3:-}
[ -x "$build/mirel" ] || { echo "deep_link_bench: $build/mirel is not built" >&2; exit 1; }
exec "$here/../../../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" --timeout 1200 -- \
  /usr/bin/python3 "$here/deep_link_bench.py" --shell "$build/mirel" --links "$links" ${results:+--results "$results"}
