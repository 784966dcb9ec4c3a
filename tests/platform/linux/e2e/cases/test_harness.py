#!/usr/bin/python3
# e2e-needs: floor
"""The sandbox itself, driven with the floor webview program: pages load over https from the fake
origin, page scripts report and run commands, the recording browser and notification server record."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402


def main(t):
    check(t.floor, "the harness case needs --floor (the floor_webview program)")
    t.launch(t.front_end, program=t.floor)
    window = t.wait_for_window("the floor program's window to map", class_name=None, name="floor")
    load = t.wait_for_load(t.front_end)
    check_equal(load["desktop_type"], "undefined", "a plain webview has no desktop flag")
    t.wait_for_request("the server to log GET / on the app host", host=t.app_host, path="/")

    check_equal(t.page_eval("6 * 7"), 42, "a script run in the page")
    check_equal(t.page_eval("Promise.resolve(location.href)"), t.front_end, "an awaited script")
    try:
        t.page_eval("no_such_name")
        raise AssertionError("a failing page script must fail the case")
    except Exception as e:
        check("no_such_name" in str(e), "the failure names the page error: %s" % e)

    # A page added by the case is served for this run only; navigation is seen by the server.
    t.add_page("other.example", "/case.html", "<!doctype html><title>x</title>"
               "<script src=\"/harness.js\"></script>")
    t.page_eval("location.href = 'https://other.example/case.html?q=1#f'")
    t.wait_for_load("https://other.example/case.html?q=1#f")
    t.wait_for_request("the second origin's page", host="other.example", path="/case.html?q=1")

    subprocess.run(["gio", "open", "https://login.%s/auth/v1/authorize?client_id=c&state=s" %
                    t.idp_suffix], check=True, capture_output=True)
    t.wait_for_browser_url("the recording browser to get the address",
                           lambda u: u.endswith("/auth/v1/authorize?client_id=c&state=s"))

    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                    "--object-path", "/org/freedesktop/Notifications", "--method",
                    "org.freedesktop.Notifications.Notify", "e2e", "0", "", "summary", "body",
                    "[]", "{'urgency': <byte 1>}", "5000"], check=True, capture_output=True)
    note = t.wait_for_notification("the notification server to record Notify")
    check_equal((note["app_name"], note["summary"], note["body"], note["hints"]),
                ("e2e", "summary", "body", {"urgency": 1}), "the recorded notification")

    x, y, width, height = t.geometry(window)
    check(width == 1400 and height == 900, "floor window is 1400x900, got %dx%d" % (width, height))
    shot = t.screenshot(os.path.join(t.run_dir, "floor.png"))
    check(os.path.getsize(shot) > 1000, "a screenshot was written")


run_case(main)
