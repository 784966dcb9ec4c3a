#!/usr/bin/env bash
# Shows the shell with the bundled sample app and identity provider, walking one sign-in end to end.
#
# usage: demo/run-demo.sh [--error-page] [BUILD_DIR]     (default: build)
#
# --error-page shows the shell's built-in error page instead: the app's server is down when the
# shell starts, then comes up, and the app loads by itself (screenshots error-page-*.png).
#
# Runs inside the end-to-end sandbox (tests/platform/linux/e2e/sandbox.sh, needs root): the sample app is served
# from demo/sites on a local https server, under the build's app origin, with its sign-in library
# (oidc-client-ts) from the build's npm parts; the identity provider is oidc-provider from the same
# parts (demo/sign-in), and the default browser a scripted one that signs in there as "ada".
# The shell and the programs the demo starts run as an unprivileged user: the one who ran sudo,
# else the build tree's owner, else the account mirel-sandbox (made when missing). What the demo
# writes into the build tree is given to the tree's owner.
# Screenshots go to BUILD_DIR/demo/. With a real display (DISPLAY set, CI unset) the window opens
# there and stays open until you close it; its pages still come from the sandbox's local server,
# which lives as long as the window. Otherwise it runs on a private Xvfb and ends by itself.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
error_page=0
if [ "${1:-}" = --error-page ]; then
  error_page=1
  shift
fi
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "demo: no build folder ${1:-build}" >&2; exit 1; }
shell="$build/mirel"
[ -x "$shell" ] || { echo "demo: $shell is not built (make build)" >&2; exit 1; }
out="$build/demo"
mkdir -p "$out"
# The screenshots are taken as root; they belong to whoever owns the build tree.
trap 'chown -R --reference="$build" "$out"' EXIT
export PYTHONDONTWRITEBYTECODE=1

stay=()
timeout=170
if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ] && [ -z "${MIREL_DEMO_HEADLESS:-}" ]; then
  export MIREL_E2E_DISPLAY="$DISPLAY"
  stay=(--stay)
  timeout=86400
  echo "demo: using your display $DISPLAY; close the mirel window to end the demo"
fi
unset DISPLAY

set +e
if [ $error_page = 1 ]; then
  echo "demo: starting $shell with the app's server down, then bringing the server up"
  "$here/../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" \
    --sites "$here/sites" --timeout 170 -- /usr/bin/python3 \
    "$here/../tests/platform/linux/e2e/cases/test_unreachable_origin.py" --shell "$shell" --build-dir "$build"
  status=$?
  [ $status -eq 0 ] && echo "demo: error page screenshot: $out/error-page-unreachable.png"
else
  echo "demo: walking the sign-in road with $shell"
  # The app's client library comes from the build's sign-in parts (npm), beside the app itself.
  "$here/../tests/platform/linux/e2e/sandbox.sh" --build-dir "$build" --sites "$build/sign-in/sites" \
    --sites "$here/sites" --timeout "$timeout" -- /usr/bin/python3 "$here/walkthrough.py" \
    --shell "$shell" --build-dir "$build" --out "$out" "${stay[@]}"
  status=$?
fi
set -e
if [ $status -eq 77 ]; then
  echo "demo: the sandbox could not be set up here (it needs root, unshare, Xvfb and dbus)" >&2
  exit 1
fi
exit $status
