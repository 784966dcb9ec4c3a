#!/usr/bin/env bash
# Makes the Debian package into a scratch folder and runs lintian over it, pedantic tags included:
# fails on any error or warning (informational and pedantic tags are printed, not held against it).
#
# usage: lintian_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "${1:?usage: lintian_test.sh BUILD_DIR}" && pwd)
command -v lintian >/dev/null || { echo "lintian is missing: run scripts/install-deps.sh" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
shopt -s nullglob
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one .deb, found ${#debs[@]}" >&2; exit 1; }
echo "lintian --pedantic $(basename "${debs[0]}")"
# lintian warns on stderr that it runs as root (as CI does); its tags go to stdout.
status=0
lintian --pedantic --display-info --fail-on error,warning "${debs[0]}" 2>"$scratch/lintian.err" ||
  status=$?
grep -v 'running with root privileges is not recommended' "$scratch/lintian.err" >&2 || true
[ $status -eq 0 ] || { echo "FAIL: lintian reported errors or warnings (status $status)" >&2; exit 1; }
echo "lintian: no errors or warnings"
