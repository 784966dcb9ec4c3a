#!/usr/bin/env bash
# Builds the URL library's dependencies for MinGW-w64 from Debian's source packages, and the test
# libraries, into a prefix in the build tree: ICU's common library with only the data the URL
# library loads, RE2, GoogleTest, and nlohmann/json's headers. Pinned versions; a prefix that is
# already complete for these versions is left as it is.
#
#   scripts/platform/win32/build-deps.sh <prefix>
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
prefix=$(realpath -m "${1:?usage: build-deps.sh <prefix>}")

ICU_VERSION=72.1-3+deb12u1
ICU_MAJOR=72
RE2_VERSION=20220601+dfsg-1
UNICODE_DATA_VERSION=15.0.0-1
if [ "$(dpkg-query -W -f='${Version}' unicode-data 2>/dev/null)" != "$UNICODE_DATA_VERSION" ]; then
  echo "build-win-deps: unicode-data $UNICODE_DATA_VERSION is needed (scripts/platform/win32/install-deps.sh)" >&2
  exit 1
fi
stamp_text="icu=$ICU_VERSION re2=$RE2_VERSION gtest=$(dpkg-query -W -f='${Version}' googletest) json=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev) $(sha1sum "$0" "$root/scripts/platform/win32/icu/CMakeLists.txt" "$root/cmake/mingw-w64-x86_64.cmake" | cut -c1-12 | tr '\n' ' ')"
stamp="$prefix/.complete"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
  echo "windows dependencies: cached in $prefix"
  exit 0
fi

start=$(date +%s)
work="$prefix.work"
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" "$@" >/dev/null
}

cd "$work"
echo "windows dependencies: fetching icu $ICU_VERSION and re2 $RE2_VERSION sources"
apt-get source -qq --download-only "icu=$ICU_VERSION" "re2=$RE2_VERSION" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
# apt-get checked both source packages against the signed archive index; dpkg-source cannot check
# the uploaders' signatures without the Debian keyring, so its warnings are dropped.
dpkg-source -x "icu_$ICU_VERSION.dsc" icu >/dev/null 2>&1
dpkg-source -x "re2_$RE2_VERSION.dsc" re2 >/dev/null 2>&1

# ICU data: the UTS #46 normalization data, regenerated from its Unicode text sources with the
# build machine's ICU tools of the same version, packed and turned into C.
mkdir -p icudata
norm2="$work/icu/source/data/unidata/norm2"
gennorm2 -s "$norm2" nfc.txt uts46.txt -o icudata/uts46.nrm >/dev/null
echo uts46.nrm >icudata/list.txt
icupkg -tl new "icudata/icudt${ICU_MAJOR}l.dat" -s icudata -a icudata/list.txt
genccode -q -d icudata "icudata/icudt${ICU_MAJOR}l.dat"
sed -i "s/icudt${ICU_MAJOR}l_dat/icudt${ICU_MAJOR}_dat/" "icudata/icudt${ICU_MAJOR}l_dat.c"

echo "windows dependencies: building icu (common library)"
cmake_cross -S "$root/scripts/platform/win32/icu" -B icu-build -DICU_SOURCE="$work/icu/source" \
  -DICU_DATA_C="$work/icudata/icudt${ICU_MAJOR}l_dat.c"
cmake --build icu-build -j "$jobs" >/dev/null
cmake --install icu-build >/dev/null

echo "windows dependencies: building re2"
# Debian's source leaves out RE2's generated Unicode tables; it regenerates them from the
# unicode-data package at build time, as this does (Debian's libre2-9 was built with 15.0.0-1).
(cd re2/re2 && perl make_perl_groups.pl >perl_groups.cc &&
  python3 make_unicode_groups.py >unicode_groups.cc &&
  python3 make_unicode_casefold.py >unicode_casefold.cc)
cmake_cross -S re2 -B re2-build -DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF
cmake --build re2-build -j "$jobs" >/dev/null
cmake --install re2-build >/dev/null

echo "windows dependencies: building googletest"
cmake_cross -S /usr/src/googletest -B gtest-build -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON
cmake --build gtest-build -j "$jobs" >/dev/null
cmake --install gtest-build >/dev/null

# nlohmann/json is header-only: its headers and CMake package, with the prefix as their home.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
sed -i "s|/usr/include|$prefix/include|g" "$prefix"/share/cmake/nlohmann_json/*.cmake

rm -rf "$work"
echo "$stamp_text" >"$stamp"
echo "windows dependencies: built in $(( $(date +%s) - start )) s into $prefix"
