#!/usr/bin/python3
"""Every way the desktop hands a mirel link to the shell, as one table: GIO (`gio open`),
xdg-utils' `xdg-open` (Debian 12's 1.1.3, which runs the first word of Exec as written) and the
desktop portal's OpenURI (what sandboxed browsers call), each on the real xdg-desktop-portal on the
case's session bus.

Imported by cases/test_link_routes.py (the source build's per-user entry, a hostile install path).
Run as a script it walks the routes for the installed package (tests/platform/linux/e2e/install_test.sh):

    link_routes.py --shell /usr/bin/mirel

first through the per-user entry the installed program writes, then through the package's own
entry in /usr/share/applications, as before the program's first run.
"""

import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
PORTAL_CLIENT = os.path.join(HERE, "portal_client.py")
HANDLER_ID = "io.quorvane.desktop.url-handler.desktop"
PACKAGE_ID = "io.quorvane.desktop.desktop"
MIME_TYPE = "x-scheme-handler/mirel"
# The portal and the two services it needs, each with the bus name it owns once ready.
PORTAL_SERVICES = [
    ("/usr/libexec/xdg-permission-store", "org.freedesktop.impl.portal.PermissionStore"),
    ("/usr/libexec/xdg-desktop-portal-gtk", "org.freedesktop.impl.portal.desktop.gtk"),
    ("/usr/libexec/xdg-desktop-portal", "org.freedesktop.portal.Desktop"),
]


def gio_open(t, link):
    return t.run("open", link, program="/usr/bin/gio", timeout=30)


def xdg_open(t, link):
    # X-Generic keeps xdg-open on its own desktop-entry reading; on GNOME it would call gio.
    return t.run(link, program="/usr/bin/xdg-open", env={"XDG_CURRENT_DESKTOP": "X-Generic"},
                 timeout=30)


def portal_open_uri(t, link):
    return t.run(PORTAL_CLIENT, "open-uri", link, program=PYTHON, timeout=90)


ROUTES = [
    ("gio open", gio_open),
    ("xdg-open", xdg_open),
    ("portal OpenURI", portal_open_uri),
]


def entry_path():
    return os.path.join(os.environ["XDG_DATA_HOME"], "applications", HANDLER_ID)


def mimeapps_path():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list")


def entry_exec():
    """The per-user entry's Exec value, as written (None while there is no entry)."""
    try:
        with open(entry_path(), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        if line.startswith("Exec="):
            return line[len("Exec="):]
    return None


def entry_program():
    """The program the per-user entry starts, unquoted as GIO reads it (None while none)."""
    value = entry_exec()
    if value is None:
        return None
    # A string value's own escapes first, then the Exec quoting (close to a POSIX shell's).
    return shlex.split(value.replace("\\\\", "\\"))[0]


def wait_for_registration(t, executable):
    """Waits until the per-user entry starts `executable`; returns the program path it names."""
    real = os.path.realpath(executable)
    return wait_for("the per-user entry to start %s" % executable,
                    lambda: (lambda p: p if p and os.path.realpath(p) == real else None)(
                        entry_program()), timeout=30)


def check_plain_exec():
    """The entry names its program as a plain first word: xdg-utils 1.1.3 runs it as written."""
    program = entry_exec().split(" ")[0]
    check(not any(c in program for c in " \t\"'\\$`;&|<>()*?#~[]%"),
          "the entry names %r, which xdg-utils cannot start as written" % program)
    check(os.access(program, os.X_OK), "the entry's program %r cannot be run" % program)


def start_portal(t):
    """Starts the permission store, the GTK backend (it implements the app chooser, without which
    the portal offers no OpenURI) and the portal itself; returns their processes."""
    started = []
    for program, name in PORTAL_SERVICES:
        check(os.access(program, os.X_OK), "%s is not installed (scripts/install-deps.sh)" % program)
        # The portal's -v log says why it skipped the app chooser, or did not.
        args = ("-v",) if name == "org.freedesktop.portal.Desktop" else ()
        started.append(t.launch(*args, program=program))
        status, _, err, _ = t.run(PORTAL_CLIENT, "wait-name", name, program=PYTHON, timeout=90)
        check_equal(status, 0, "%s owning %s (%s)" % (program, name, err.strip()))
    return started


def stop_all(processes):
    for proc in reversed(processes):
        proc.stop()


def walk_routes(t, label):
    """Opens one link through each route; each must bring its query and fragment into the main
    window of the running instance."""
    for name, route in ROUTES:
        code = "%s-%s" % (label, name.split(" ")[0].replace("-", ""))
        link = "mirel://cb/done?code=%s&state=a%%20b#f-%s" % (code, code)
        expected = "%s?code=%s&state=a%%20b#f-%s" % (t.front_end, code, code)
        status, out, err, _ = route(t, link)
        check_equal(status, 0, "%s %s: exit status (stdout %r, stderr %r)" % (label, name, out, err))
        t.wait_for_report("%s: %s to bring %s into the window" % (label, name, link),
                          lambda r: r.get("href") == expected)
        check_equal(t.page_eval("location.href"), expected, "%s %s: the in-app address" % (label, name))


def start_primary(t, program, env=None):
    primary = t.launch(program=program, env=env)
    t.wait_for_window("the main window of %s to map" % program, class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)
    return primary


def stop_primary(primary):
    primary.stop()
    check(not primary.running(), "the primary instance stopped")


def installed_package(t):
    """The installed program: its per-user entry, then the package's own entry alone."""
    primary = start_primary(t, t.shell)
    wait_for_registration(t, t.shell)

    portal = start_portal(t)
    walk_routes(t, "per-user")
    stop_all(portal)
    check_plain_exec()

    # As before the program's first run: no per-user entry, and nothing in the user's list about
    # the scheme. The running instance stays, and the package's entry (Exec=mirel %u) starts the
    # later launches.
    os.remove(entry_path())
    with open(mimeapps_path(), encoding="utf-8") as f:
        kept = [line for line in f if not line.startswith(MIME_TYPE + "=")]
    with open(mimeapps_path(), "w", encoding="utf-8") as f:
        f.writelines(kept)
    status, out, _, _ = t.run("mime", MIME_TYPE, program="/usr/bin/gio", timeout=30)
    check(status == 0 and PACKAGE_ID in out.splitlines()[0], "GIO's handler of mirel: %r" % out)
    portal = start_portal(t)
    walk_routes(t, "package")
    stop_all(portal)
    check(primary.running(), "the primary instance keeps running")
    stop_primary(primary)


if __name__ == "__main__":
    run_case(installed_package)
