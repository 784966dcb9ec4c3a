#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""The app origin unreachable at start-up: the window shows the shell's own error page, asks no
other host for anything, and loads the app by itself once the server answers."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402


def main(t):
    server = t.stop_https_server()
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_error_page(window, "the error page while the server is down")
    t.save_demo_picture(window, "error-page-unreachable.png")
    check_equal(t.requests(internal=True), [], "requests while the server was down")

    t.start_https_server(server)
    # No user action: the shell's own retries bring the app in.
    t.wait_for_load(t.front_end, timeout=90)
    hosts = sorted({r["host"] for r in t.requests(internal=True)})
    check_equal(hosts, [t.app_host], "hosts the window asked for anything")
    check(t.error_page_share(window) < 0.1, "the error page is gone once the app loaded")


run_case(main)
