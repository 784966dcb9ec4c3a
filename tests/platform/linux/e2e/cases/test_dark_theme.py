#!/usr/bin/python3
# e2e-needs: shell
"""The window follows the desktop's light or dark preference, read from the settings portal
(org.freedesktop.appearance color-scheme): "prefer dark" makes the window ask for GTK's dark
variant (_GTK_THEME_VARIANT, which window managers draw the frame by) and the page's
prefers-color-scheme dark, "prefer light" the light ones, "no preference" what GTK's own settings
ask for; a change on the portal is followed both ways at once. A portal older than ReadOne is read
with Read. Without a portal (every other case runs so, with warnings fatal) GTK's own setting
stays."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402

PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "settings_portal.py")
DARK_QUERY = "matchMedia('(prefers-color-scheme: dark)').matches"
NO_PREFERENCE, PREFER_DARK, PREFER_LIGHT = 0, 1, 2

# (what, portal arguments or None for no portal, GTK's settings.ini asks for dark,
#  [(color-scheme the portal changes to, or None at start; dark expected)])
RUNS = [
    ("no portal", None, False, [(None, False)]),
    ("no portal, GTK set to dark", None, True, [(None, True)]),
    ("ReadOne", ["--color-scheme", str(PREFER_DARK)], False,
     [(None, True), (PREFER_LIGHT, False), (PREFER_DARK, True), (NO_PREFERENCE, False)]),
    ("Read only", ["--color-scheme", str(PREFER_DARK), "--no-read-one"], False,
     [(None, True), (PREFER_LIGHT, False), (PREFER_DARK, True)]),
    ("no preference, GTK set to dark", ["--color-scheme", str(NO_PREFERENCE)], True,
     [(None, True), (PREFER_LIGHT, False), (NO_PREFERENCE, True)]),
]


def set_scheme(value):
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                    "--object-path", "/org/freedesktop/portal/desktop",
                    "--method", "org.mirel.test.Appearance.Set", str(value)],
                   check=True, capture_output=True)


def main(t):
    gtk_config = os.path.join(os.environ["XDG_CONFIG_HOME"], t.backend()["toolkit_config"])
    os.makedirs(gtk_config, exist_ok=True)

    def variant(window):
        return "dark" in (t.xprop(window, "_GTK_THEME_VARIANT") or "")

    for index, (what, portal_args, gtk_dark, steps) in enumerate(RUNS):
        with open(os.path.join(gtk_config, "settings.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=%s\n"
                    % ("true" if gtk_dark else "false"))
        portal = None
        if portal_args is not None:
            ready = os.path.join(t.run_dir, "portal-%d.ready" % index)
            portal = t.launch("--ready", ready, *portal_args, program=PORTAL, as_root=True)
            wait_for("the settings portal to own its name", lambda: os.path.exists(ready),
                     timeout=15)
        shell = t.launch()
        window = t.wait_for_window()
        t.wait_for_load(t.front_end)
        for change, dark in steps:
            step = "%s, %s" % (what, "at start" if change is None else "changed to %d" % change)
            if change is not None:
                set_scheme(change)
            shade = "dark" if dark else "light"
            wait_for("the page to see %s (%s)" % (shade, step),
                     lambda: t.page_eval(DARK_QUERY) == dark, timeout=20)
            wait_for("the window to ask for the %s variant (%s)" % (shade, step),
                     lambda: variant(window) == dark, timeout=10)
        check(shell.running(), "the shell is still running (%s)" % what)
        shell.stop()
        if portal:
            portal.stop()


run_case(main)
