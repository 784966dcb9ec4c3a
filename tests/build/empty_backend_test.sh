#!/bin/sh
# A third backend touches its own folder and one line outside it: a copy of the tree gets an empty
# src/platform/empty/ and the one line that adds it to the root's backend list, and configures
# with it chosen.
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
echo "empty_backend_test: configured with src/platform/empty and one line in CMakeLists.txt"
