#!/usr/bin/env bash
# Runs one command in a private world for end-to-end tests: own network, fake https origins, X display, session bus.
#
# usage: sandbox.sh [--build-dir DIR] [--sites DIR]... [--keep] [--timeout SECONDS] -- COMMAND [ARG]...
#
# Needs root (it makes a network and mount namespace). Inside, the app origin's host, the identity
# provider's hosts and a few other test hosts resolve to 127.0.0.1, where an https server with a
# certificate from a per-run test CA serves tests/platform/linux/e2e/sites (and any --sites roots, searched first).
# The command gets a fresh HOME and XDG directories, an Xvfb display (or MIREL_E2E_DISPLAY), a
# private session bus with a recording notification server, and a recording default browser.
# Everything started here is ended when the command ends. Exit status: the command's; 77 when the
# machine cannot make the sandbox (not root, no unshare), so CTest reports a skip.
#
# The command's environment: MIREL_E2E_DIR (the run's folder), MIREL_E2E_SERVER_LOG,
# MIREL_E2E_REPORTS, MIREL_E2E_BROWSER_LOG, MIREL_E2E_NOTIFY_LOG, MIREL_E2E_CA, MIREL_E2E_SITES
# (a site root of the run's own, searched before all others), MIREL_E2E_HOSTS, MIREL_APP_ORIGIN,
# MIREL_IDP_HOST_SUFFIX, DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME, XDG_*_HOME, XDG_RUNTIME_DIR,
# MIREL_E2E_UID and MIREL_E2E_GID (the unprivileged user that the shell and the programs a case
# launches run as, who owns HOME and XDG_RUNTIME_DIR; see below).
#
# Settings read from the environment: MIREL_APP_ORIGIN and MIREL_IDP_HOST_SUFFIX (override the
# build's values), MIREL_E2E_DISPLAY (use this X display instead of starting Xvfb),
# MIREL_E2E_NOTIFY_CAPS (comma list; "none" starts no notification server), MIREL_E2E_EXTRA_HOSTS
# (space-separated host names to add), MIREL_E2E_KEEP=1 (keep the run's folder).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3 # Debian's, which has python3-gi; not whatever python3 is first on PATH

fail_setup() {
  echo "sandbox: $*" >&2
  exit 77
}

if [ -z "${MIREL_E2E_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || fail_setup "needs root to make a network namespace (run as root)"
  command -v unshare >/dev/null || fail_setup "unshare (util-linux) is missing"
  export MIREL_E2E_IN_NAMESPACE=1
  exec unshare -nm --propagation private -- bash "${BASH_SOURCE[0]}" "$@"
fi

build_dir=""
keep=${MIREL_E2E_KEEP:-0}
timeout_seconds=${MIREL_E2E_TIMEOUT:-170}
site_roots=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --sites) site_roots+=("$(cd "$2" && pwd)"); shift 2 ;;
    --keep) keep=1; shift ;;
    --timeout) timeout_seconds=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "sandbox: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "sandbox: no command given (usage: sandbox.sh [options] -- COMMAND...)" >&2; exit 2; }

cache_value() { # NAME: the value of a CMake cache entry of the build, empty if unknown
  [ -n "$build_dir" ] && [ -f "$build_dir/CMakeCache.txt" ] || return 0
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" | head -n 1
}
app_origin=${MIREL_APP_ORIGIN:-$(cache_value MIREL_APP_ORIGIN)}
app_origin=${app_origin:-https://app.mirel.example}
idp_suffix=${MIREL_IDP_HOST_SUFFIX:-$(cache_value MIREL_IDP_HOST_SUFFIX)}
idp_suffix=${idp_suffix:-idp.example}
app_host=${app_origin#https://}
app_host=${app_host%%/*}
app_host=${app_host%%:*}

run_dir=$(mktemp -d /tmp/mirel-e2e.XXXXXX)
chmod 755 "$run_dir"
our_netns=$(readlink /proc/self/ns/net)
status=1

# Ends every process of this network namespace but this script: all of them were started here,
# directly or by the command, and none may outlive the run.
stop_everything() {
  local pids=() p
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = "$$" ] && continue
    [ "$(readlink "/proc/$p/ns/net" 2>/dev/null)" = "$our_netns" ] || continue
    pids+=("$p")
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 20); do
    local alive=0
    for p in "${pids[@]}"; do
      if [ -d "/proc/$p" ] && ! grep -q '^State:.*Z' "/proc/$p/status" 2>/dev/null; then alive=1; fi
    done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

cleanup() {
  trap - EXIT INT TERM
  stop_everything
  if [ "$keep" = 1 ] || [ "$status" -ne 0 ]; then
    echo "sandbox: run folder kept: $run_dir" >&2
  else
    rm -rf "$run_dir"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'status=143; cleanup' INT TERM

# The bounds are generous: on a loaded two-core machine a case's set-up waits its turn, and a
# bound that runs out turns the case into a skip.
wait_for_file() { # FILE SECONDS WHAT
  local deadline=$((SECONDS + $2))
  while [ ! -s "$1" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "sandbox: timed out after $2 s waiting for $3" >&2
      status=77
      exit 77
    fi
    sleep 0.05
  done
}

# 1. Network: loopback up plus a non-loopback address, since name lookups with AI_ADDRCONFIG fail
#    when the only address is a loopback one.
ip link set lo up
ip addr add 192.0.2.1/32 dev lo

# 2. Names: the app origin, the identity provider (its suffix, a sub-domain, and a host that only
#    ends in the same characters), and other origins for cross-origin cases.
hosts=("$app_host" "login.$idp_suffix" "$idp_suffix" "accounts.$idp_suffix" "evil$idp_suffix"
  "other.example" "www.other.example" "sub.$app_host")
# shellcheck disable=SC2206
hosts+=(${MIREL_E2E_EXTRA_HOSTS:-})
{
  cat /etc/hosts
  echo "# mirel end-to-end sandbox"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; done
} >"$run_dir/hosts"
mount --bind "$run_dir/hosts" /etc/hosts

# 3. Certificates: a test CA, one server certificate for every test host, and the CA added to the
#    system bundle that glib-networking (and so WebKitGTK) trusts.
san=""
for h in "${hosts[@]}"; do san+="DNS:$h,"; done
san+="IP:127.0.0.1"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=mirel e2e test CA" -keyout "$run_dir/ca.key" -out "$run_dir/ca.pem" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>"$run_dir/openssl.log"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=$app_host" -keyout "$run_dir/server.key" -out "$run_dir/server.csr" 2>>"$run_dir/openssl.log"
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
  "$san" >"$run_dir/server.ext"
openssl x509 -req -in "$run_dir/server.csr" -CA "$run_dir/ca.pem" -CAkey "$run_dir/ca.key" \
  -CAcreateserial -days 2 -extfile "$run_dir/server.ext" -out "$run_dir/server.pem" 2>>"$run_dir/openssl.log"
bundle=/etc/ssl/certs/ca-certificates.crt
{
  [ -f "$bundle" ] && cat "$bundle"
  cat "$run_dir/ca.pem"
} >"$run_dir/ca-bundle.crt"
[ -f "$bundle" ] || { mkdir -p "$(dirname "$bundle")"; : >"$bundle"; }
mount --bind "$run_dir/ca-bundle.crt" "$bundle"

# The user the shell and every program a case launches run as: no browser engine runs as root.
# The user who ran sudo; else the owner of the build tree when that is not root (the shell loads
# only modules that root or its own user owns); else a dedicated account, made when missing.
run_user_account=mirel-sandbox
if [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; then
  run_uid=$SUDO_UID
elif [ -n "$build_dir" ] && [ "$(stat -c %u "$build_dir")" != 0 ]; then
  run_uid=$(stat -c %u "$build_dir")
else
  if ! id -u "$run_user_account" >/dev/null 2>&1; then
    # Parallel runs may race to make it: the loser finds it made.
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin --comment "mirel demo and end-to-end tests" "$run_user_account" \
      2>/dev/null || id -u "$run_user_account" >/dev/null 2>&1 ||
      { echo "sandbox: cannot make the account $run_user_account (useradd)" >&2; exit 1; }
  fi
  run_uid=$(id -u "$run_user_account")
fi
run_gid=$(getent passwd "$run_uid" | cut -d: -f4)
[ -n "$run_gid" ] || run_gid=${SUDO_GID:-$run_uid}
as_run_user() { setpriv --reuid="$run_uid" --regid="$run_gid" --clear-groups -- "$@"; }
if [ -n "$build_dir" ] && ! as_run_user test -r "$build_dir" -a -x "$build_dir"; then
  echo "sandbox: user id $run_uid cannot reach $build_dir: every folder above the build tree" \
    "must be searchable by it" >&2
  exit 1
fi

# Daemons die with this script even when it is killed outright (a CTest timeout).
daemon() { setpriv --pdeathsig KILL -- "$@"; }

# 4. The https server on 127.0.0.1:443.
mkdir -p "$run_dir/sites"
server_args=(--root "$run_dir/sites")
for r in "${site_roots[@]}"; do server_args+=(--root "$r"); done
server_args+=(--root "$here/sites")
# Site folders carry the default host names; a build for other hosts is served the same pages.
[ "$app_host" = app.mirel.example ] || server_args+=(--alias "$app_host=app.mirel.example" --alias "sub.$app_host=sub.app.mirel.example")
if [ "$idp_suffix" != idp.example ]; then
  for prefix in "" login. accounts. evil; do
    server_args+=(--alias "$prefix$idp_suffix=${prefix}idp.example")
  done
fi
daemon "$python" "$here/https_server.py" "${server_args[@]}" --cert "$run_dir/server.pem" \
  --key "$run_dir/server.key" --bind 127.0.0.1 --port 443 --log "$run_dir/server.log" \
  --reports "$run_dir/reports.jsonl" --ready "$run_dir/server.ready" 2>"$run_dir/server.stderr" &
wait_for_file "$run_dir/server.ready" 60 "the https server to listen"

# 5. The X display.
if [ -n "${MIREL_E2E_DISPLAY:-}" ]; then
  display=$MIREL_E2E_DISPLAY
  # The home changes below; the display's credentials must stay reachable.
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
  # Under sudo the display is the user's, and so is its cookie.
  run_user_home=$(getent passwd "$run_uid" | cut -d: -f6)
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$run_user_home/.Xauthority" ]; then
    export XAUTHORITY="$run_user_home/.Xauthority"
  fi
else
  unset XAUTHORITY
  # A socket folder of our own: other runs' servers come and go beside ours, and one that ends
  # must not take our socket with it (the sandboxed web process reaches the display only there).
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  daemon Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset \
    3>"$run_dir/xvfb.display" 2>"$run_dir/xvfb.log" &
  wait_for_file "$run_dir/xvfb.display" 60 "Xvfb to report its display"
  display=":$(head -n 1 "$run_dir/xvfb.display")"
fi

# 6. Home and XDG folders, fresh for this run.
export HOME="$run_dir/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$run_dir/runtime"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# 7. A private session bus with no service activation: nothing starts on it that the test did not.
cat >"$run_dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$run_dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <!-- Wayland cases run the shell as an unprivileged user; the bus lives in this run only. -->
    <allow user="*"/>
  </policy>
</busconfig>
EOF
daemon dbus-daemon --config-file="$run_dir/bus.conf" --nofork --nopidfile --print-address=3 \
  3>"$run_dir/bus.address" 2>"$run_dir/dbus.log" &
wait_for_file "$run_dir/bus.address" 60 "the session bus to start"
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$run_dir/bus.address")
export DISPLAY="$display"
unset WAYLAND_DISPLAY SESSION_MANAGER DESKTOP_AUTOSTART_ID 2>/dev/null || true
# No accessibility bus exists here; without this GTK waits for one at start-up.
export NO_AT_BRIDGE=1
# Nor a dconf service: settings GTK writes (the file chooser's) stay in memory.
export GSETTINGS_BACKEND=memory

# The run user's home and runtime folder, and its way onto the session bus, which is root's (its
# socket was made under root's umask).
chown -R "$run_uid:$run_gid" "$HOME" "$XDG_RUNTIME_DIR"
chmod 666 "$run_dir/bus"

# The accessibility bus every desktop session has: the sandboxed web process reaches it through a
# filtering proxy and warns when there is none. It is the run user's, as in a desktop session (its
# bus admits that user and root).
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  setpriv --pdeathsig KILL --reuid="$run_uid" --regid="$run_gid" --clear-groups -- \
    /usr/libexec/at-spi-bus-launcher >"$run_dir/a11y.log" 2>&1 &
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
      string:org.a11y.Bus >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

# 8. The recording notification server, owning its name before anything else runs.
caps=${MIREL_E2E_NOTIFY_CAPS:-body,body-markup}
if [ "$caps" != none ]; then
  daemon "$python" "$here/notification_server.py" --log "$run_dir/notifications.jsonl" \
    --capabilities "$caps" --ready "$run_dir/notify.ready" 2>"$run_dir/notify.stderr" &
  wait_for_file "$run_dir/notify.ready" 60 "the notification server to own its bus name"
fi
: >"$run_dir/notifications.jsonl"

# 9. The recording default browser for http and https.
: >"$run_dir/browser.log"
printf '#!/bin/sh\n# Stands in for the default browser: records each address it is asked to open.\nfor url in "$@"; do printf "%%s\\n" "$url" >>%q; done\n' \
  "$run_dir/browser.log" >"$run_dir/browser.sh"
chmod 755 "$run_dir/browser.sh"
cat >"$XDG_DATA_HOME/applications/e2e-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Recording browser
Exec=$run_dir/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/https=e2e-browser.desktop
x-scheme-handler/http=e2e-browser.desktop
EOF

# What the run user writes besides: the files above in its home, the browser's log.
chown -R "$run_uid:$run_gid" "$HOME" "$run_dir/browser.log"

export MIREL_E2E_DIR="$run_dir"
export MIREL_E2E_UID="$run_uid" MIREL_E2E_GID="$run_gid"
# A case's imports leave no compiled files in the source tree (it may be another user's).
export PYTHONDONTWRITEBYTECODE=1
export MIREL_E2E_SERVER_LOG="$run_dir/server.log" MIREL_E2E_REPORTS="$run_dir/reports.jsonl"
export MIREL_E2E_BROWSER_LOG="$run_dir/browser.log" MIREL_E2E_NOTIFY_LOG="$run_dir/notifications.jsonl"
export MIREL_E2E_CA="$run_dir/ca.pem" MIREL_E2E_SITES="$run_dir/sites"
export MIREL_E2E_HOSTS="${hosts[*]}"
export MIREL_APP_ORIGIN="https://$app_host" MIREL_IDP_HOST_SUFFIX="$idp_suffix"
unset MIREL_E2E_IN_NAMESPACE

set +e
timeout --kill-after=5 "$timeout_seconds" "$@"
status=$?
set -e
[ $status -eq 124 ] && echo "sandbox: the command ran longer than $timeout_seconds s and was stopped" >&2
exit $status
