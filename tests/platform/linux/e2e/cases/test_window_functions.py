#!/usr/bin/python3
# e2e-needs: shell
"""The window record's frame keys, as a window manager (openbox) sees them: decorated, and
resizable, maximizable, minimizable and closable (its allowed actions); not kept above others, not
left out of the taskbar; placed by the window manager (no position asked for, not centred)."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402


def main(t):
    t.start_window_manager()
    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)

    def allowed():
        return set(re.findall(r"_NET_WM_ACTION_[A-Z_]+",
                              t.xprop(window, "_NET_WM_ALLOWED_ACTIONS") or ""))
    actions = wait_for("openbox to list the window's allowed actions", allowed, timeout=20)
    for action in ("RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "MINIMIZE", "CLOSE"):
        check("_NET_WM_ACTION_" + action in actions,
              "the window manager offers %s: %r" % (action, sorted(actions)))

    extents = wait_for("openbox to frame the window", lambda: t.xprop(
        window, "_NET_FRAME_EXTENTS"), timeout=20)
    numbers = [int(n) for n in extents.split("=", 1)[1].split(",")]
    check(numbers[2] > 0, "the window has a title bar (frame extents %r)" % numbers)

    state = t.net_wm_state(window)
    for unwanted in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                     "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_BELOW"):
        check(unwanted not in state, "the window is without %s, state %r" % (unwanted, state))

    hints = t.xprop(window, "WM_NORMAL_HINTS") or ""
    check("specified location" not in hints,
          "the shell asks for no position (x, y unset, not centred): %s" % hints)
    check("window gravity: Center" not in hints, "the shell does not centre the window: %s" % hints)
    check(shell.running(), "the shell is still running")


run_case(main)
