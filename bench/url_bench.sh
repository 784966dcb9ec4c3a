#!/usr/bin/env bash
# Runs the URL parser benchmark and Node's URL over the same inputs and prints ours, Node's and
# the ratio (ours / Node's; below 1 means we are faster) per input set.
# Usage: bench/url_bench.sh [BUILD_DIR]   (default: build-url-bench, configured Release if missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-url-bench}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DMIREL_UNIT_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j2 url_bench >/dev/null
data="$root/tests/data/wpt/urltestdata.json"
corpus="$build/bench/url_corpus.txt"
python3 "$root/bench/url_corpus.py" "$corpus"

ours_json="$(mktemp)"
trap 'rm -f "$ours_json"' EXIT
"$build/bench/url_bench" --benchmark_format=json --benchmark_min_time=2 "$data" "$corpus" \
  >"$ours_json"
node_out="$(node "$root/bench/url_bench_node.js" "$data" "$corpus")"

python3 - "$ours_json" "$node_out" <<'PY'
import json, re, sys
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    ours[b["name"]] = b["real_time"] * scale / b["urls"]
node = {m.group(1): float(m.group(2))
        for m in re.finditer(r"^(\S+) ns_per_url=([\d.]+)", sys.argv[2], re.M)}
print(f"{'input set':<24}{'ours ns/URL':>14}{'node ns/URL':>14}{'ratio':>8}")
for name in ("url_parse/urltestdata", "url_parse/corpus"):
    print(f"{name:<24}{ours[name]:>14.1f}{node[name]:>14.1f}{ours[name] / node[name]:>8.2f}")
PY
