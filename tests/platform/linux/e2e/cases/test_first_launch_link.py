#!/usr/bin/python3
# e2e-needs: shell
"""A mirel link that starts the shell is not applied: the main window opens the front-end address."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402


def main(t):
    shell = t.launch("mirel://auth/callback?code=first&state=s#frag")
    t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    time.sleep(2)  # a late routing of the link would navigate by now
    check(shell.running(), "the shell keeps running")
    check_equal([r["report"]["href"] for r in t.reports("load")], [t.front_end], "pages loaded")
    check_equal([r["path"] for r in t.requests(host=t.app_host) if r["path"].startswith("/?")],
                [], "requests for a query on the app host")


run_case(main)
