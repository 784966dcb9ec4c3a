#!/usr/bin/env bash
# The Windows backend's dependency script: installs what the Windows cross-build and its Wine
# tests need (Debian 12), when any is missing, and makes Debian's source packages reachable for the
# URL library's dependencies. The .NET SDK that restores the WebView2 SDK from NuGet
# (restore-webview2.sh here) is no Debian package: the machine brings it.
set -euo pipefail

PACKAGES=(
  cmake ninja-build python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth nsis osslsigncode openssl ca-certificates iproute2
  icu-devtools unicode-data perl dpkg-dev xz-utils googletest nlohmann-json3-dev
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

need_update=0
deb_src=/etc/apt/sources.list.d/mirel-deb-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  $sudo tee "$deb_src" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $need_update -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
