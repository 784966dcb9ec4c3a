#!/usr/bin/python3
# e2e-needs: shell
"""Without a notification server a page's notification fails as a rejected request and the shell
keeps running; a server that turns up later, one that shows plain text, gets the body unescaped."""

import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

NOTIFY = ("window.__MIREL_IPC__.invoke('plugin:notification|notify', {options: %s})"
          ".then(v => ({ok: true, value: v}), e => ({ok: false, error: String(e)}))")


def bus_has_server(t):
    status, out, _, _ = t.run("call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus",
                              "--method", "org.freedesktop.DBus.NameHasOwner",
                              "org.freedesktop.Notifications", program="gdbus", timeout=10)
    return status == 0 and "true" in out


def main(t):
    # The sandbox's server wrote its pid when it took the bus name; stopping it frees the name.
    with open(os.path.join(t.run_dir, "notify.ready")) as f:
        os.kill(int(f.read().strip()), signal.SIGTERM)
    wait_for("the notification server to leave the bus", lambda: not bus_has_server(t), timeout=15)

    shell = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)

    answer = t.page_eval(NOTIFY % "{title: 'Hello', body: 'World'}")
    check_equal(answer, {"ok": False, "error": "notify: no desktop notification server is running"},
                "the page's answer without a server")
    check_equal(t.page_eval("__mirelNotify('Hello', 'World <b>x</b>')"), None,
                "__mirelNotify without a server")
    check_equal(t.page_eval("document.title !== undefined"), True, "the page still answers")
    check(shell.running(), "the shell keeps running without a notification server")

    # A plain-text server arrives: the next notification reaches it, body as the page wrote it.
    server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "notification_server.py")
    ready = os.path.join(t.run_dir, "notify-plain.ready")
    t.launch(server, "--log", t.notify_log, "--capabilities", "body", "--ready", ready,
             program="/usr/bin/python3", as_root=True)
    wait_for("the plain-text notification server to own its name",
             lambda: os.path.exists(ready), timeout=15)
    answer = t.page_eval(NOTIFY % "{title: 'Later', body: 'World <b>x</b>'}")
    check(answer.get("ok") is True, "notify succeeds once a server runs: %r" % answer)
    n = t.wait_for_notification("the Notify call for 'Later'", lambda n: n["summary"] == "Later")
    check_equal(n["body"], "World <b>x</b>", "body for a server without body-markup")
    check_equal(n["app_name"], "mirel", "app_name")
    check_equal([m["summary"] for m in t.notifications()], ["Later"],
                "nothing reached a server before one ran")
    check(shell.running(), "the shell keeps running")


run_case(main)
