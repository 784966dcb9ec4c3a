#!/usr/bin/python3
# e2e-needs: shell
"""Focus on a second launch: a mirel link brings the main window to the front, with the launch's
startup notification id; a launch without a link leaves the focus where it is."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check_equal, run_case, wait_for  # noqa: E402


def main(t):
    t.start_window_manager()
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)

    other = t.launch("-geometry", "300x100+0+0", "another application", program="xmessage")
    other_window = t.wait_for_window("another application's window to map", class_name=None,
                                     pid=None, name="xmessage")
    wait_for("the other application to have the focus",
             lambda: t.active_window() == other_window, timeout=20)

    status, _, err, _ = t.run("--not-a-link", timeout=30)
    check_equal(status, 0, "exit status of a launch without a link (stderr %r)" % err)
    time.sleep(1)  # a focus request would have been answered by now
    check_equal(t.active_window(), other_window, "active window after a launch without a link")

    # The launcher's startup notification id travels with the hand-over to the window.
    status, _, err, _ = t.run("mirel://auth/callback?code=focus", timeout=30,
                              env={"DESKTOP_STARTUP_ID": "mirel-e2e-launch-7"})
    check_equal(status, 0, "exit status of a launch with a link (stderr %r)" % err)
    t.wait_for_load(t.front_end + "?code=focus")
    wait_for("the main window to take the focus", lambda: t.active_window() == window, timeout=20)
    check_equal(t.xprop(window, "_NET_STARTUP_ID"), '_NET_STARTUP_ID(UTF8_STRING) = "mirel-e2e-launch-7"',
                "the window's startup notification id")
    check_equal(other.running(), True, "the other application is untouched")


run_case(main)
