#!/usr/bin/python3
# e2e-needs: shell
"""Links that are not routed: one that starts the shell, and second launches without exactly one
link of our scheme. The window keeps the root address and loads nothing else."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

# name, arguments of a second launch
SECOND_LAUNCHES = [
    ("no argument", []),
    ("two arguments", ["mirel://cb?code=2#y", "extra"]),
    ("another scheme", ["https://%s/?code=3#z"]),
    ("a scheme that begins the same", ["mirel2://cb?code=4"]),
    ("not a URL", ["code=5"]),
]


def main(t):
    primary = t.launch("mirel://auth/callback?code=first#frag")
    t.wait_for_window("the main window to map", class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)
    time.sleep(1.5)  # a late routing of the starting link would have navigated by now
    check_equal(t.page_eval("location.href"), t.front_end, "address after a first launch with a link")

    for name, args in SECOND_LAUNCHES:
        args = [a % t.app_host if "%s" in a else a for a in args]
        status, _, err, _ = t.run(*args, timeout=30)
        check_equal(status, 0, "%s: exit status of the second launch (stderr %r)" % (name, err))
    time.sleep(1.5)
    check_equal([r["report"]["href"] for r in t.reports("load")], [t.front_end], "pages loaded")
    check_equal(t.page_eval("location.href"), t.front_end, "address after the second launches")
    check(primary.running(), "the primary instance keeps running")


run_case(main)
