#!/bin/sh
# A third backend touches its own folder and one line outside it: a copy of the tree gets an empty
# src/platform/empty/ and the one line that adds it to the root's backend list, and configures
# with it chosen; the tests it lists are the neutral layers' alone.
# Usage: empty_backend_test.sh <source tree> <scratch folder>
set -eu
source=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/source"
(cd "$source" && tar -c --exclude=./.git --exclude='./build*' .) | tar -x -C "$scratch/source"
tree="$scratch/source"

mkdir "$tree/src/platform/empty"
cat >"$tree/src/platform/empty/CMakeLists.txt" <<'LISTS'
# A backend with nothing in it yet.
message(STATUS "the empty backend is configured")
LISTS

cp "$tree/CMakeLists.txt" "$scratch/CMakeLists.txt.before"
# The one line: after the line that names the backends.
sed -i '/^set(MIREL_BACKENDS /a list(APPEND MIREL_BACKENDS empty)' "$tree/CMakeLists.txt"
added=$(diff "$scratch/CMakeLists.txt.before" "$tree/CMakeLists.txt" | grep -c '^>' || true)
removed=$(diff "$scratch/CMakeLists.txt.before" "$tree/CMakeLists.txt" | grep -c '^<' || true)
if [ "$added" != 1 ] || [ "$removed" != 0 ]; then
  echo "empty_backend_test: expected one added line in CMakeLists.txt, got +$added -$removed" >&2
  exit 1
fi

cmake -S "$tree" -B "$scratch/build" -G Ninja -DMIREL_PLATFORM=empty -DMIREL_BENCH=OFF \
  >"$scratch/configure.log" 2>&1 || {
  cat "$scratch/configure.log" >&2
  echo "empty_backend_test: the tree does not configure with the empty backend" >&2
  exit 1
}
grep -q "the empty backend is configured" "$scratch/configure.log" || {
  echo "empty_backend_test: the empty backend's folder was not read" >&2
  exit 1
}
# Nothing of another backend comes with it: every test the build lists is defined outside every
# backend's folders and runs nothing from them.
ctest --test-dir "$scratch/build" --show-only=json-v1 >"$scratch/tests.json"
python3 - "$scratch/tests.json" "$tree" <<'PY' || exit 1
import json, pathlib, re, sys
listing = json.load(open(sys.argv[1]))
tree = pathlib.Path(sys.argv[2])
others = sorted(p.name for p in (tree / "src" / "platform").iterdir()
                if p.is_dir() and p.name != "empty")
folders = [tree / "src" / "platform" / name for name in others]
for area in ("packaging", "tests/platform", "bench/platform", "fuzz/platform", "scripts/platform"):
    folders += [tree / area / name for name in others]
names = "|".join(map(re.escape, others))
backend_path = re.compile(r"(^|/)((src|tests|bench|fuzz|scripts)/platform|packaging)/(" + names
                          + r")(/|$)")
files = listing["backtraceGraph"]["files"]
nodes = listing["backtraceGraph"]["nodes"]
leaks = []
for test in listing["tests"]:
    defined = []
    node = test.get("backtrace")
    while node is not None:
        defined.append(pathlib.Path(files[nodes[node]["file"]]))
        node = nodes[node].get("parent")
    where = [f for f in defined if any(d == f or d in f.parents for d in folders)]
    runs = [word for word in test.get("command", []) if backend_path.search(word)]
    if where or runs:
        leaks.append("%s (%s)" % (test["name"], ", ".join(map(str, where + runs))))
for leak in leaks:
    print("empty_backend_test: another backend's test is listed:", leak, file=sys.stderr)
if not listing["tests"]:
    print("empty_backend_test: the build lists no tests at all", file=sys.stderr)
    sys.exit(1)
sys.exit(1 if leaks else 0)
PY
echo "empty_backend_test: configured with src/platform/empty and one line in CMakeLists.txt," \
  "listing no other backend's tests"
