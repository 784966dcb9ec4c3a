#!/usr/bin/env bash
# The Linux system layer's packages, which every Linux webview's script adds to its own: GLib and
# GIO, and for the demo and the tests the end-to-end sandbox (private network with a local https
# server, Xvfb, a session bus, clicks and screenshots), the desktop's services the tests talk to,
# the packaging checks, and the introspection the sandbox's own tools draw their windows with (the
# demo's page viewer, the tests' drag source: GTK 3 and WebKitGTK 4.1, whichever webview is under
# test).
#
#   scripts/platform/linux/install-deps.sh [--demo]
set -euo pipefail
cd "$(dirname "$0")/../../.."
PACKAGES=(
  libglib2.0-dev libglib2.0-dev-bin
  at-spi2-core
  xvfb x11-utils xauth xdotool imagemagick dbus openssl iproute2 util-linux procps
  python3-gi gir1.2-glib-2.0 libglib2.0-bin gir1.2-webkit2-4.1
)
TEST_PACKAGES=(
  dbus-x11 openbox python3-pyatspi sway gir1.2-gtk-3.0
  desktop-file-utils appstream dpkg-dev file lintian
  xdg-utils xdg-desktop-portal xdg-desktop-portal-gtk
)
case "${1:-}" in
  --demo) ;;
  "") PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
scripts/install-packages.sh "${PACKAGES[@]}"
