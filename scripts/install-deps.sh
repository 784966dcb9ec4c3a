#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, for one of two sets:
#
#   scripts/install-deps.sh          everything: the build, every test, the benchmarks and the demo
#   scripts/install-deps.sh --demo   only what `make demo` needs: the shell's build and the demo's
#                                    sandbox
#
# The neutral layers' packages are listed here; the backend's come from its own script,
# scripts/platform/<backend>/install-deps.sh, given the same argument. The backend is the one the
# build makes by default, the first of the root CMakeLists.txt's list, or the one MIREL_PLATFORM
# names. (A cross build's backend installs its own when its stage runs.)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --demo | "") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac

# The neutral layers: compiler, build tools and the libraries they link; the demo's sign-in parts
# come from npm (demo/CMakeLists.txt).
PACKAGES=(
  cmake ninja-build g++ pkg-config python3 make
  libicu-dev libre2-dev nlohmann-json3-dev
  nodejs
)
# Tests, sanitizers, fuzzers, benchmarks and formatting.
TEST_PACKAGES=(
  git zlib1g-dev libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
)
[ "${1:-}" = --demo ] || PACKAGES+=("${TEST_PACKAGES[@]}")
# Debian's npm goes with Debian's nodejs; a Node.js from elsewhere that brings its own npm is kept
# as it is.
command -v npm >/dev/null || PACKAGES+=(npm)
scripts/install-packages.sh "${PACKAGES[@]}"

backend=${MIREL_PLATFORM:-$(sed -n 's/^set(MIREL_BACKENDS \([A-Za-z0-9_]*\).*/\1/p' CMakeLists.txt)}
if [ -x "scripts/platform/$backend/install-deps.sh" ]; then
  exec "scripts/platform/$backend/install-deps.sh" "$@"
fi
