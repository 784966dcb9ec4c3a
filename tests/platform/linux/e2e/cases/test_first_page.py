#!/usr/bin/python3
# e2e-needs: shell
"""The main window's first page is exactly the front-end address: the app origin and "/"."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402


def main(t):
    t.launch()
    load = t.wait_for_load(t.front_end)
    check_equal(load["href"], "https://app.mirel.example/" if t.app_host == "app.mirel.example"
                else t.front_end, "the page's location.href")

    first = t.requests()[0]
    check_equal((first["method"], first["host"], first["path"]), ("GET", t.app_host, "/"),
                "the first request the shell made")
    time.sleep(1)  # give a stray second navigation the chance to show itself
    pages = [r["report"]["href"] for r in t.reports("load")]
    check_equal(pages, [t.front_end], "pages that loaded")
    check(not t.requests(path="/index.html"), "no index.html is appended to the address")


run_case(main)
