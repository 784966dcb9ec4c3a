#!/usr/bin/python3
# e2e-needs: shell
"""Single instance under stress: two launches racing from nothing leave one primary with one window,
and a primary killed outright leaves nothing stale behind, so the next launch becomes primary."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402


def main(t):
    first = t.launch()
    second = t.launch()
    wait_for("one of the two racing launches to exit",
             lambda: not first.running() or not second.running(), timeout=60)
    loser, winner = (first, second) if not first.running() else (second, first)
    check_equal(loser.wait(), 0, "exit status of the launch that lost the race (stderr %r)" %
                loser.stderr())
    window = t.wait_for_window("the winner's main window to map", class_name=None, pid=winner.pid)
    t.wait_for_load(t.front_end)
    time.sleep(1)
    check(winner.running(), "the winner keeps running")
    check_equal(t.windows(class_name=None, name="mirel"), [window], "windows titled mirel")

    # SIGKILL gives the primary no chance to clean up; the bus releases its name by itself.
    winner.stop(signal.SIGKILL)
    wait_for("the killed primary's window to go away",
             lambda: not t.windows(class_name=None, name="mirel"), timeout=30)
    loads = len(t.reports("load"))
    successor = t.launch()
    window = t.wait_for_window("the new primary's window to map", class_name=None,
                               pid=successor.pid)
    wait_for("the new primary to load the front-end address",
             lambda: any(r["report"]["href"] == t.front_end for r in t.reports("load")[loads:]))
    check(successor.running(), "the launch after the kill stays running as the primary")
    check_equal(t.windows(class_name=None, name="mirel"), [window], "windows titled mirel")


run_case(main)
