#!/usr/bin/env bash
# The GTK 3 + WebKitGTK 4.1 backend's packages, then the Linux system layer's
# (scripts/platform/linux), as the backend's folder includes that layer's.
#
#   scripts/platform/webkitgtk/install-deps.sh [--demo]
set -euo pipefail
cd "$(dirname "$0")/../../.."
# The window module's libraries and the Wayland protocol it speaks; what WebKit runs (its web
# content sandbox and filtered bus).
PACKAGES=(
  libgtk-3-dev libwebkit2gtk-4.1-dev libwayland-dev wayland-protocols
  bubblewrap xdg-dbus-proxy
)
# JavaScriptCore for the page-script tests, and a dictionary for the spelling test.
TEST_PACKAGES=(
  libjavascriptcoregtk-4.1-dev hunspell-en-us
)
case "${1:-}" in
  --demo) ;;
  "") PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
scripts/install-packages.sh "${PACKAGES[@]}"
exec scripts/platform/linux/install-deps.sh "$@"
