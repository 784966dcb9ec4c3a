#!/usr/bin/python3
# e2e-needs: shell
"""Start-up without the desktop it needs ends with exit status 101 and a message, and shows nothing."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

# name, variables to set, variables to remove
ROWS = [
    ("no display", {}, ("DISPLAY", "WAYLAND_DISPLAY")),
    ("no session bus", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/mirel-e2e-bus"}, ()),
]


def main(t):
    for name, env, unset in ROWS:
        status, out, err, seconds = t.run(env=env, unset=unset, timeout=30)
        print("%s: exit %d after %.2f s, stderr: %s" % (name, status, seconds, err.strip()))
        check_equal(status, 101, "%s: exit status" % name)
        check(err.strip(), "%s: a message on the standard error stream" % name)
        check_equal(t.windows(class_name=None, name="mirel"), [], "%s: windows" % name)
        check_equal(t.requests(), [], "%s: requests to the app origin" % name)


run_case(main)
