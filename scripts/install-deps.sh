#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, for one of two sets:
#
#   scripts/install-deps.sh          everything: the build, every test, the benchmarks and the demo
#   scripts/install-deps.sh --demo   only what `make demo` needs: the shell's build and the demo's
#                                    sandbox (virtual display, session bus, local https server)
set -euo pipefail

# The shell itself: compiler, build tools and the libraries it links.
BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config python3 make
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libglib2.0-dev-bin
  libicu-dev libre2-dev nlohmann-json3-dev libwayland-dev wayland-protocols
)
# The demo's sandbox and walk: what the shell runs with (web sandbox, accessibility bus), a private
# network with a local https server, Xvfb, a session bus, clicks and screenshots, the sign-in
# parts (Node.js and npm: demo/CMakeLists.txt) and the page that shows the provider's login.
DEMO_PACKAGES=(
  bubblewrap xdg-dbus-proxy at-spi2-core
  xvfb x11-utils xauth xdotool imagemagick dbus openssl iproute2 util-linux procps
  python3-gi gir1.2-glib-2.0 gir1.2-webkit2-4.1 libglib2.0-bin
  nodejs
)
# Tests, sanitizers, fuzzers, benchmarks, formatting and packaging checks.
TEST_PACKAGES=(
  git
  libjavascriptcoregtk-4.1-dev zlib1g-dev libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  dbus-x11 gir1.2-gtk-3.0 openbox
  python3-pyatspi hunspell-en-us
  sway
  binutils-mingw-w64-x86-64 desktop-file-utils appstream dpkg-dev file lintian
  xdg-utils xdg-desktop-portal xdg-desktop-portal-gtk
)

PACKAGES=("${BUILD_PACKAGES[@]}" "${DEMO_PACKAGES[@]}")
case "${1:-}" in
  --demo) ;;
  "") PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm installs the demo's sign-in parts into the build tree (demo/CMakeLists.txt). Debian's npm
# goes with Debian's nodejs; a Node.js from elsewhere that brings its own npm is kept as it is.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
