#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, when any is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config python3 git make
  bubblewrap xdg-dbus-proxy at-spi2-core
  libgtk-3-dev libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev libglib2.0-dev libglib2.0-dev-bin
  libicu-dev libre2-dev nlohmann-json3-dev zlib1g-dev libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  xvfb x11-utils xauth xdotool imagemagick dbus dbus-x11 openssl iproute2 util-linux procps
  python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-webkit2-4.1 libglib2.0-bin openbox
  python3-pyatspi hunspell-en-us
  sway libwayland-dev wayland-protocols
  binutils-mingw-w64-x86-64 desktop-file-utils appstream dpkg-dev file
  xdg-utils xdg-desktop-portal xdg-desktop-portal-gtk
  nodejs
)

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
