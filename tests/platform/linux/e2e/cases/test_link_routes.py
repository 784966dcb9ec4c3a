#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 240
"""A mirel link comes back into the running shell however the desktop hands it over (gio open,
xdg-open, the portal's OpenURI), from the per-user entry a source build writes, and from one an
install whose path needs quoting writes."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402
import link_routes  # noqa: E402

# Every character the desktop-entry rules reserve that a file name can hold, and a glob.
HOSTILE_FOLDER = "it's my \"app\"; $HOME & `id` (x) [1] #2 ~ 100%u"


def hostile_install(t):
    """The same executable copied under a path that needs quoting: the entry names it through a
    plain link of the shell's own."""
    folder = os.path.join(t.run_dir, HOSTILE_FOLDER)
    os.makedirs(folder)
    program = os.path.join(folder, "mirel")
    shutil.copy2(t.shell, program)
    return program


def main(t):
    installs = [
        ("source build", lambda: t.shell, lambda program: check_equal(
            link_routes.entry_program(), program, "the entry names the executable itself")),
        ("hostile", lambda: hostile_install(t), lambda program: check(
            os.path.islink(link_routes.entry_program())
            and os.readlink(link_routes.entry_program()) == program,
            "the entry names a link to %r: %r" % (program, link_routes.entry_program()))),
    ]
    for label, place, check_entry in installs:
        program = place()
        # A GLib or GTK warning of the shell is a fault, wherever it is installed.
        primary = link_routes.start_primary(t, program, env={"G_DEBUG": "fatal-warnings"})
        link_routes.wait_for_registration(t, program)
        # A fresh portal for each install: it reads the desktop entries once and then follows them.
        portal = link_routes.start_portal(t)
        link_routes.walk_routes(t, label.split(" ")[0])
        link_routes.stop_all(portal)
        link_routes.check_plain_exec()
        check_entry(program)
        check(primary.running(), "%s: the primary instance keeps running" % label)
        link_routes.stop_primary(primary)


run_case(main)
