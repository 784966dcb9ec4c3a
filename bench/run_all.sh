#!/usr/bin/env bash
# Runs every benchmark and prints one table: each figure beside its floor (measured in the same
# run), the ratio, the target and the load average when it was taken.
#
# usage: bench/run_all.sh [BUILD_DIR] [short|full]     (defaults: build short; `make bench` and
#        `make bench BENCH_MODE=full` call this)
#   short: a few minutes; few rounds, so single figures move by several per cent between runs
#   full:  the figures for a report (51 start-up rounds, 150 second-launch pairs, the full soak);
#          most of an hour on a two-core machine
#
# Needs root: the build's backend brings its own benchmarks (bench/platform/<backend>/run.sh), which
# run in its end-to-end sandbox (private namespaces). Each benchmark's own output goes to the
# terminal as it runs; the table comes last.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
mode=${2:-short}
[ "$(id -u)" -eq 0 ] || { echo "run_all: needs root (the benchmarks run in private namespaces)" >&2; exit 1; }
case "$mode" in
  short) min_time=0.2 ;;
  full) min_time=1 ;;
  *) echo "run_all: mode must be short or full, not $mode" >&2; exit 2 ;;
esac
results=$(mktemp /tmp/mirel-bench.XXXXXX.jsonl)
trap 'rm -f "$results"' EXIT
chmod 644 "$results"

section() { printf '\n=== %s (load average %s)\n' "$1" "$(cut -d' ' -f1-3 /proc/loadavg)"; }

backend=$(sed -n 's/^MIREL_PLATFORM:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -x "$here/platform/$backend/run.sh" ]; then
  "$here/platform/$backend/run.sh" "$build" "$mode" "$results"
else
  echo "(the $backend backend brings no benchmarks of its own)"
fi

section "judging page requests"
if [ -x "$build/bench/permission_bench" ]; then
  "$build/bench/permission_bench" --benchmark_min_time="$min_time" --benchmark_format=json \
    >"$results.permission.json"
  /usr/bin/python3 - "$results.permission.json" "$results" "$here" <<'PY'
import json, sys
sys.path.insert(0, sys.argv[3])
import bench_results
# The target is for judging alone; parse_classify_judge adds parsing the address, and
# build_record is the record's one build at start-up: both shown apart.
every = json.load(open(sys.argv[1]))["benchmarks"]
data = [b for b in every if not b["name"].startswith(("parse", "build"))]
scale = {"ns": 1, "us": 1e3, "ms": 1e6}
for b in every:
    if b["name"].startswith("build_record"):
        bench_results.record(sys.argv[2], "building the configuration record",
                             b["cpu_time"] * scale[b["time_unit"]] / 1e3, "us",
                             kind="absolute")
worst = max(data, key=lambda b: b["real_time"] * scale[b["time_unit"]])
ns = worst["real_time"] * scale[worst["time_unit"]]
print("slowest case: %s %.1f ns" % (worst["name"], ns))
bench_results.record(sys.argv[2], "judging a page request (slowest case)", ns, "ns", target=100,
                     kind="absolute", note=worst["name"].split("/")[-1][:24])
PY
  rm -f "$results.permission.json"
else
  echo "(permission_bench is not built: skipped)"
fi

section "URL parsing against Node's URL"
if [ -x "$build/bench/url_bench" ] && command -v node >/dev/null; then
  corpus="$build/bench/url_corpus.txt"
  /usr/bin/python3 "$here/url_corpus.py" "$corpus"
  data="$here/../tests/data/wpt/urltestdata.json"
  "$build/bench/url_bench" --benchmark_format=json --benchmark_min_time="$min_time" "$data" "$corpus" \
    >"$results.url.json"
  node "$here/url_bench_node.js" "$data" "$corpus" >"$results.node.txt"
  /usr/bin/python3 - "$results.url.json" "$results.node.txt" "$results" "$here" <<'PY'
import json, re, sys
sys.path.insert(0, sys.argv[4])
import bench_results
node = {m.group(1): float(m.group(2))
        for m in re.finditer(r"^(\S+) ns_per_url=([\d.]+)", open(sys.argv[2]).read(), re.M)}
scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] in node:
        ours = b["real_time"] * scale[b["time_unit"]] / b["urls"]
        print("%s: ours %.1f ns/URL, node %.1f ns/URL" % (b["name"], ours, node[b["name"]]))
        bench_results.record(sys.argv[3], b["name"], ours, "ns", node[b["name"]],
                             note="floor: Node's URL")
PY
  rm -f "$results.url.json" "$results.node.txt"
else
  echo "(url_bench or node missing: skipped)"
fi

section "table"
/usr/bin/python3 "$here/bench_table.py" "$results"
