#!/usr/bin/python3
# e2e-needs: shell
"""The window follows the desktop's light or dark preference, read from the settings portal
(org.freedesktop.appearance color-scheme): "prefer dark" at start makes the window ask for GTK's
dark variant (_GTK_THEME_VARIANT, which window managers draw the frame by) and the page's
prefers-color-scheme dark; a change on the portal is followed both ways at once. A portal older
than ReadOne is read with Read. Without a portal (every other case runs so, with warnings fatal)
the window keeps GTK's default, light."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "settings_portal.py")
DARK_QUERY = "matchMedia('(prefers-color-scheme: dark)').matches"
PREFER_DARK, PREFER_LIGHT, NO_PREFERENCE = 1, 2, 0


def set_scheme(value):
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                    "--object-path", "/org/freedesktop/portal/desktop",
                    "--method", "org.mirel.test.Appearance.Set", str(value)],
                   check=True, capture_output=True)


def main(t):
    def variant(window):
        return "dark" in (t.xprop(window, "_GTK_THEME_VARIANT") or "")

    def follows(window, dark, what):
        wait_for("the page to see %s (%s)" % ("dark" if dark else "light", what),
                 lambda: t.page_eval(DARK_QUERY) == dark, timeout=20)
        wait_for("the window to ask for the %s variant (%s)" % ("dark" if dark else "light", what),
                 lambda: variant(window) == dark, timeout=10)

    # No portal: GTK's default.
    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    check_equal(t.page_eval(DARK_QUERY), False, "prefers-color-scheme dark without a portal")
    check(not variant(window), "no dark variant without a portal")
    shell.stop()

    # (portal arguments, what it stands for)
    for extra, what in (([], "ReadOne"), (["--no-read-one"], "Read only")):
        ready = os.path.join(t.run_dir, "portal-%d.ready" % len(extra))
        portal = t.launch("--color-scheme", str(PREFER_DARK), "--ready", ready, *extra,
                          program=PORTAL)
        wait_for("the settings portal to own its name", lambda: os.path.exists(ready), timeout=15)
        shell = t.launch()
        window = t.wait_for_window()
        t.wait_for_load(t.front_end)
        follows(window, True, "%s, dark at start" % what)
        set_scheme(PREFER_LIGHT)
        follows(window, False, "%s, changed to light" % what)
        set_scheme(PREFER_DARK)
        follows(window, True, "%s, changed back to dark" % what)
        set_scheme(NO_PREFERENCE)
        follows(window, False, "%s, no preference" % what)
        check(shell.running(), "the shell is still running")
        shell.stop()
        portal.stop()


run_case(main)
