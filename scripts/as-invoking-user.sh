#!/usr/bin/env bash
# Runs a command as the user who ran sudo when it is run as root under sudo, else as it is: so
# `sudo make demo` builds in that user's tree as that user and leaves no root-owned file in it.
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; then
  entry=$(getent passwd "$SUDO_UID") || { echo "as-invoking-user: no user with id $SUDO_UID" >&2; exit 1; }
  IFS=: read -r name _ _ gid _ home _ <<<"$entry"
  exec setpriv --reuid="$SUDO_UID" --regid="${SUDO_GID:-$gid}" --init-groups -- \
    env HOME="$home" USER="$name" LOGNAME="$name" "$@"
fi
exec "$@"
