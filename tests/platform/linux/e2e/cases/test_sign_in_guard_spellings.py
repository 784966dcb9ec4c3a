#!/usr/bin/python3
# e2e-needs: shell
"""Every spelling of the authorize path that a server reads as the endpoint (percent-encoded
letters or digits, runs of slashes) goes to the browser exactly as written, and the provider sees
no request from the window; a path that differs once decoded stays in the window."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

# name, path and query as the page writes them
HANDED_OVER = [
    ("an encoded letter", "/auth/v1/%61uthorize?client_id=mirel&n=1"),
    ("runs of slashes", "//auth///v1/authorize?n=2"),
    ("encoded digit and letters, either hex case", "/auth//v%31/%61uthoriz%65?n=3#f"),
]
# Decoding %41 gives "A": the path differs from the endpoint's, so it loads in the window.
STAYS = ("an encoded upper-case letter", "/auth/v1/%41uthorize")

QUIET = 2.5  # the opener opens one address per burst; let each row's burst end


def main(t):
    shell = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    idp = "login.%s" % t.idp_suffix

    opened = []
    for name, tail in HANDED_OVER:
        target = "https://%s%s" % (idp, tail)
        t.page_eval("location.href = %r, 'navigating'" % target)
        t.wait_for_browser_url("%s: the browser to receive %s" % (name, target),
                               lambda u, target=target: u == target)
        opened.append(target)
        check_equal(t.browser_urls(), opened, "%s: addresses opened" % name)
        check_equal(t.page_eval("location.href"), t.front_end, "%s: the main window's address" % name)
        time.sleep(QUIET)
    check_equal(t.requests(host=idp), [], "requests that reached the provider")

    name, tail = STAYS
    target = "https://%s%s" % (idp, tail)
    t.page_eval("location.href = %r, 'navigating'" % target)
    # WebKit's network layer sends unreserved characters decoded, as the guard reads them.
    wait_for("%s: the window to request %s" % (name, tail),
             lambda: [r for r in t.requests(host=idp)
                      if r["path"] in (tail, tail.replace("%41", "A"))])
    time.sleep(1)
    check_equal(t.browser_urls(), opened, "%s: addresses opened" % name)
    check(shell.running(), "the shell keeps running")


run_case(main)
