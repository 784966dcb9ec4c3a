#!/usr/bin/env bash
# stage: Windows cross-build, tests under Wine (build-win)
# The Windows backend's stage of `make check` (scripts/check.sh): its cross-build and every test of
# it under Wine. MIREL_CHECK_WINDOWS=0 leaves it out.
set -euo pipefail
if [ "${MIREL_CHECK_WINDOWS:-1}" = 0 ]; then
  echo "(left out: MIREL_CHECK_WINDOWS=0)"
  exit 0
fi
exec "$(dirname "$0")/check.sh" build-win
