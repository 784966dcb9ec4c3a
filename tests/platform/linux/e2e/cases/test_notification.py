#!/usr/bin/python3
# e2e-needs: shell
"""__mirelNotify reaches the desktop notification server as exact text and marks the unfocused
window urgent until it gets the focus."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402


def pointer_to(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)


def main(t):
    # No window manager runs, so the focus follows the pointer: parked outside the window (which
    # opens at the top left, 1400x900 on a 1920x1200 screen) it leaves the window unfocused.
    pointer_to(1910, 1190)
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    check(not t.urgent(window), "the window starts without the urgency hint")

    # The sandbox's server advertises body-markup, so the body arrives escaped.
    check_equal(t.page_eval("__mirelNotify('Hello', 'World <b>x</b>')"), None,
                "__mirelNotify's return value")
    n = t.wait_for_notification("the Notify call for 'Hello'", lambda n: n["summary"] == "Hello")
    check_equal(n["app_name"], "mirel", "app_name")
    check_equal(n["body"], "World &lt;b&gt;x&lt;/b&gt;", "body (escaped for a markup server)")
    check_equal(n["replaces_id"], 0, "replaces_id")
    check_equal(n["actions"], [], "actions")
    check_equal(n["expire_timeout"], -1, "expire_timeout")
    wait_for("the urgency hint on the unfocused window", lambda: t.urgent(window), timeout=15)

    # Links and images in a message stay text, and no body is sent as an empty one.
    t.page_eval("__mirelNotify('Link', '<a href=\"https://other.example/\">go</a> & <img src=x>')")
    n = t.wait_for_notification("the Notify call for 'Link'", lambda n: n["summary"] == "Link")
    check_equal(n["body"], "&lt;a href=\"https://other.example/\"&gt;go&lt;/a&gt; &amp; "
                           "&lt;img src=x&gt;", "body with a link and an image")
    t.page_eval("__mirelNotify()")
    n = t.wait_for_notification("the Notify call with the default title",
                                lambda n: n["summary"] == "mirel")
    check_equal(n["body"], "", "body of a call without one")

    # The page's own operations answer through the bridge.
    ipc = "window.__MIREL_IPC__.invoke"
    nid = t.page_eval("%s('plugin:notification|notify', {options: {title: 'Shown', id: 77}})" % ipc)
    check_equal(nid, 77, "the id notify answers")
    active = t.page_eval("%s('plugin:notification|get_active', {})" % ipc)
    check(any(a["id"] == 77 and a["title"] == "Shown" for a in active),
          "get_active lists notification 77: %r" % active)
    check_equal(t.page_eval("%s('plugin:notification|cancel', {notifications: [77]})" % ipc), None,
                "cancel's answer")
    shown = t.wait_for_notification("the Notify call for 'Shown'", lambda n: n["summary"] == "Shown")
    closes = t.notifications("CloseNotification")
    check_equal([c["id"] for c in closes], [shown["id"]], "CloseNotification calls")
    wait_for("notification 77 to leave get_active",
             lambda: all(a["id"] != 77 for a in t.page_eval(
                 "%s('plugin:notification|get_active', {})" % ipc)), timeout=10)
    check_equal(t.page_eval("%s('plugin:notification|create_channel', {id: 'x'}).then(() => 'ok', "
                            "e => String(e))" % ipc),
                "create_channel: not supported on this platform", "a mobile-only operation")

    # The focus clears the hint: the pointer moves into the window.
    check(t.urgent(window), "the window is still urgent before it has the focus")
    pointer_to(700, 450)
    wait_for("the urgency hint to clear once the window has the focus",
             lambda: not t.urgent(window), timeout=15)
    check(shell.running(), "the shell keeps running")


run_case(main)
