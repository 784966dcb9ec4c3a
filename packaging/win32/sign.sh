#!/usr/bin/env bash
# Signs one PE file in place with Authenticode (SHA-256), with an RFC 3161 timestamp when
# MIREL_SIGN_TIMESTAMP_URL is set. The certificate and key come from MIREL_SIGN_CERT and
# MIREL_SIGN_KEY (paths outside the tree), the key's password, if any, from the file named by
# MIREL_SIGN_KEY_PASSWORD_FILE: osslsigncode reads it, so it is never on a command line. Nothing
# about the key is printed; osslsigncode's own output is shown only when it fails.
#
#   packaging/win32/sign.sh <file.exe|file.dll>
set -euo pipefail
file=${1:?usage: sign.sh <file>}
: "${MIREL_SIGN_CERT:?MIREL_SIGN_CERT names the signing certificate}"
: "${MIREL_SIGN_KEY:?MIREL_SIGN_KEY names the signing key}"
args=(sign -h sha256 -certs "$MIREL_SIGN_CERT" -key "$MIREL_SIGN_KEY")
[ -n "${MIREL_SIGN_KEY_PASSWORD_FILE:-}" ] && args+=(-readpass "$MIREL_SIGN_KEY_PASSWORD_FILE")
[ -n "${MIREL_SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$MIREL_SIGN_TIMESTAMP_URL")
signed="$file.signed.$$"
trap 'rm -f "$signed"' EXIT
if ! out=$(osslsigncode "${args[@]}" -in "$file" -out "$signed" 2>&1); then
  echo "sign: signing $(basename "$file") failed:" >&2
  echo "$out" >&2
  exit 1
fi
mv -f "$signed" "$file"
echo "sign: signed $(basename "$file")"
