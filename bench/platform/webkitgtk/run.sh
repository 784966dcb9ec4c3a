#!/usr/bin/env bash
# The WebKitGTK backend's benchmarks are the Linux desktop's, measured against this backend's floors.
exec "$(dirname "${BASH_SOURCE[0]}")/../linux/run.sh" "$@"
