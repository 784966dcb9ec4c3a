#!/usr/bin/python3
# e2e-needs: shell
"""The main window as the X server sees it: title, class, size, size limits, icon, initial state."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402


def main(t):
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)

    check_equal(t.title(window), "mirel", "window title")
    check_equal(t.wm_class(window), ["mirel", "mirel"], "WM_CLASS (instance, class)")
    # The toolkit may settle the size just after mapping; the settled size is what counts.
    wait_for("the main window to be 1400x900 (now %s)" % (t.geometry(window)[2:],),
             lambda: t.geometry(window)[2:] == (1400, 900), timeout=10)

    hints = t.normal_hints(window)
    check_equal(hints.get("minimum size"), (1024, 700), "WM_NORMAL_HINTS minimum size (%r)" % hints)
    check("maximum size" not in hints, "the window has no maximum size, hints: %r" % hints)

    sizes = t.icon_sizes(window)
    check((32, 32) in sizes, "_NET_WM_ICON holds a 32x32 image, found %r" % sizes)

    state = t.net_wm_state(window)
    for unwanted in ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                     "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"):
        check(unwanted not in state, "the window starts without %s, state %r" % (unwanted, state))

    check_equal(t.windows(class_name=None, pid=shell.pid), [window], "the shell's mapped windows")


run_case(main)
