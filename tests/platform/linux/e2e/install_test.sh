#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the program installed there.
#
# usage: install_test.sh --build-dir DIR --source-dir DIR
#
# Checks: the package's control fields (name, version, maintainer, Depends from dpkg-shlibdeps,
# Recommends a spelling dictionary);
# the files it installs (executable, desktop entry, metainfo, hicolor icons, manual page,
# copyright file and Debian changelog); that the unpacked
# desktop entry and metainfo validate and name the installed executable and icon; and that the
# unpacked executable opens a window whose WM_CLASS is "mirel", "mirel" and whose _NET_WM_ICON
# holds the 32 x 32 image of icons/icon.ico.
#
# The program runs inside tests/platform/linux/e2e/sandbox.sh (own Xvfb, session bus, HOME, and a network with
# only loopback and the fake origins). Run outside one, the script re-runs itself through it;
# without root the sandbox cannot be made and the test exits 77 (skipped).
set -euo pipefail

build_dir=""
source_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$(cd "$2" && pwd); shift 2 ;;
    --source-dir) source_dir=$(cd "$2" && pwd); shift 2 ;;
    *) echo "install_test: unknown option $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=${source_dir:-$(cd "$here/../../../.." && pwd)}
[ -n "$build_dir" ] || { echo "install_test: --build-dir is required" >&2; exit 2; }

if [ -z "${MIREL_E2E_DIR:-}" ]; then
  exec bash "$here/sandbox.sh" --build-dir "$build_dir" --timeout 280 -- \
    bash "${BASH_SOURCE[0]}" --build-dir "$build_dir" --source-dir "$source_dir"
fi

python=/usr/bin/python3
failures=0
step() { echo "-- $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "$MIREL_E2E_DIR/install.XXXXXX")
identifier=io.quorvane.desktop

# ------------------------------------------------------------------ package
step "cpack -G DEB"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/package" \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; die "cpack failed"; }
shopt -s nullglob
debs=("$scratch"/package/*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || die "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
echo "   $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
expect_field() { # NAME EXPECTED
  local actual
  actual=$(field "$1")
  [ "$actual" = "$2" ] || fail "control field $1 is '$actual', expected '$2'"
}
step "control fields"
expect_field Package mirel
expect_field Version 1.6.4-1
expect_field Maintainer "Brindle Oak Works <packages@quorvane.example>"
expect_field Section net
expect_field Architecture "$(dpkg --print-architecture)"
description=$(field Description)
[ "${description%%$'\n'*}" = "desktop shell for the mirel web application" ] ||
  fail "Description is '$description'"

depends=$(field Depends)
echo "   Depends: $depends"
# Depends is a comma list of "name (constraint)" alternatives; compare whole package names.
depends_names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g')
# The webview's own libraries come from the record the build writes for the cases.
webview_needs=$("$python" -c 'import json, sys; print(" ".join(json.load(open(sys.argv[1]))["package_needs"]))' \
  "$build_dir/e2e-backend.json")
for needed in $webview_needs bubblewrap xdg-dbus-proxy; do
  grep -qx -- "$needed" <<<"$depends_names" || fail "Depends lacks $needed"
done
# A spelling dictionary for the page's text fields.
recommends=$(field Recommends)
echo "   Recommends: $recommends"
grep -q "hunspell-dictionary" <<<"$recommends" || fail "Recommends names no hunspell dictionary"

# ------------------------------------------------------------------ unpacked files
root="$scratch/root"
step "dpkg -x into $root"
dpkg -x "$deb" "$root"

desktop_entry="$root/usr/share/applications/$identifier.desktop"
metainfo="$root/usr/share/metainfo/$identifier.metainfo.xml"
program="$root/usr/bin/mirel"
for f in "$desktop_entry" "$metainfo" "$root/usr/share/man/man1/mirel.1.gz" \
  "$root/usr/share/doc/mirel/copyright" "$root/usr/share/doc/mirel/changelog.Debian.gz"; do
  [ -f "$f" ] || fail "package lacks ${f#"$root"}"
done
[ -x "$program" ] || die "package lacks an executable /usr/bin/mirel"

step "hicolor icons"
for size in 32 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$identifier.png"
  if [ ! -f "$icon" ]; then
    fail "package lacks ${icon#"$root"}"
    continue
  fi
  kind=$(file -b "$icon")
  case "$kind" in
    "PNG image data, $size x $size, 8-bit/color RGBA"*) ;;
    *) fail "${icon#"$root"} is '$kind', expected a $size x $size RGBA PNG" ;;
  esac
done

step "desktop-file-validate"
desktop-file-validate "$desktop_entry" || fail "desktop entry does not validate"
step "appstreamcli validate --no-net"
appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"

# The entry must start what the package installed, with the icon it installed.
desktop_value() { sed -n "s/^$1=//p" "$desktop_entry" | head -n 1; }
exec_line=$(desktop_value Exec)
[ "$exec_line" = "mirel %u" ] || fail "Exec is '$exec_line'"
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec names ${exec_line%% *}, not in /usr/bin"
[ "$(desktop_value Icon)" = "$identifier" ] || fail "Icon is '$(desktop_value Icon)'"
[ "$(desktop_value StartupWMClass)" = mirel ] || fail "StartupWMClass is not mirel"
[ "$(desktop_value MimeType)" = "x-scheme-handler/mirel;" ] || fail "MimeType is not the mirel scheme"
grep -q "<launchable type=\"desktop-id\">$identifier.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $identifier.desktop"
grep -q '<release version="1.6.4"' "$metainfo" || fail "metainfo lacks the 1.6.4 release"

# ------------------------------------------------------------------ the installed program
# The program loads its backend only from the absolute path it was built with, under /usr: show
# the unpacked files there, layered over the system's /usr in this namespace only.
# A writable upper layer (on a tmpfs of this namespace) takes what the package's triggers write.
step "overlay $root/usr on /usr"
layers="$scratch/layers"
mkdir -p "$layers"
mount -t tmpfs tmpfs "$layers" || die "cannot mount a tmpfs for the overlay's upper layer"
mkdir -p "$layers/upper" "$layers/work"
mount -t overlay overlay \
  -o "lowerdir=$root/usr:/usr,upperdir=$layers/upper,workdir=$layers/work" /usr ||
  die "cannot overlay /usr"
# What desktop-file-utils' dpkg trigger does on install: the scheme association of the package's
# entry lands in the desktop database, which xdg-utils and GIO read.
step "update-desktop-database"
update-desktop-database -q /usr/share/applications || fail "update-desktop-database failed"
grep -q "^x-scheme-handler/mirel=.*$identifier.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not associate mirel links with $identifier.desktop"
installed=/usr/bin/mirel
step "start $installed"
# As the sandbox's unprivileged user, as a user starts it from the menu.
setpriv --reuid="$MIREL_E2E_UID" --regid="$MIREL_E2E_GID" --clear-groups -- \
  "$installed" >"$scratch/mirel.out" 2>"$scratch/mirel.err" &
pid=$!
stop_program() {
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
unmount_usr() {
  umount -l /usr 2>/dev/null || true
  umount -l "$layers" 2>/dev/null || true
}
trap 'stop_program; unmount_usr' EXIT

# The program's viewable top-level window: no window manager runs, so top-levels are the root's
# children, and _NET_WM_PID ties one to the process started above.
find_window() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid" || continue
    echo "$w"
    return 0
  done
  return 1
}
window=""
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/mirel.err" >&2; die "the program exited early"; }
  window=$(find_window) && break
  sleep 0.25
done
[ -n "$window" ] || { cat "$scratch/mirel.err" >&2; die "timed out after 60 s waiting for the window"; }
echo "   window $window"

step "WM_CLASS"
wm_class=$(xprop -id "$window" WM_CLASS)
[ "$wm_class" = 'WM_CLASS(STRING) = "mirel", "mirel"' ] || fail "window has $wm_class"

step "_NET_WM_ICON"
# xprop draws icons as text art by default; ask for the plain list of numbers instead.
xprop -id "$window" -f _NET_WM_ICON 32c ' = $0+' _NET_WM_ICON >"$scratch/net_wm_icon.txt"
# _NET_WM_ICON is a list of images, each width, height, then ARGB cardinals; one of them must be
# the 32 x 32 first image of the Windows icon file, pixel for pixel.
"$python" - "$scratch/net_wm_icon.txt" "$source_dir/icons" <<'EOF' || fail "_NET_WM_ICON check failed"
import re, sys
sys.path.insert(0, sys.argv[2])
from decode_ico import decode_png_rgba, first_ico_image

text = open(sys.argv[1]).read()
if "=" not in text:
    sys.exit("window has no _NET_WM_ICON: " + text.strip())
values = [int(v) for v in re.findall(r"\d+", text.split("=", 1)[1])]
images, at = {}, 0
while at + 2 <= len(values):
    w, h = values[at], values[at + 1]
    if w * h == 0 or at + 2 + w * h > len(values):
        sys.exit("malformed _NET_WM_ICON: image %dx%d at value %d of %d" % (w, h, at, len(values)))
    images[(w, h)] = values[at + 2 : at + 2 + w * h]
    at += 2 + w * h
print("   icon sizes: " + ", ".join("%dx%d" % s for s in sorted(images)))
if (32, 32) not in images:
    sys.exit("no 32x32 image in _NET_WM_ICON")
with open(sys.argv[2] + "/icon.ico", "rb") as f:
    _, _, png = first_ico_image(f.read())
_, _, rgba = decode_png_rgba(png)
expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
            for i in range(0, len(rgba), 4)]
wrong = [i for i, (a, b) in enumerate(zip(images[(32, 32)], expected)) if a != b]
if wrong:
    sys.exit("%d of 1024 pixels differ from icon.ico, first at x=%d y=%d"
             % (len(wrong), wrong[0] % 32, wrong[0] // 32))
EOF

stop_program

# Every route by which the desktop hands a mirel link over, to the installed program: through the
# per-user entry it writes, then through the package's own entry.
step "link routes (gio open, xdg-open, portal OpenURI)"
"$python" "$here/link_routes.py" --shell "$installed" --build-dir "$build_dir" ||
  fail "a route did not bring the link into the installed program's window"

unmount_usr
trap - EXIT
if [ "$failures" -ne 0 ]; then
  echo "install_test: $failures check(s) failed" >&2
  exit 1
fi
echo "install_test: all checks passed"
