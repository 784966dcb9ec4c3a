#!/usr/bin/python3
# e2e-needs: shell
"""A link handed over the moment the first launch owns the application's bus name, long before its
window and link listener exist, is still applied once they do. The first launch's own link is not."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

BUS_NAME = "io.quorvane.desktop"

# Watches the session bus for the name and starts the second launch the instant it has an owner:
# a tight loop of NameHasOwner calls, no sleeping, so the hand-over goes out within a millisecond
# or so of the claim. Prints how long after the claim the second launch started.
WATCHER = r"""
import subprocess, sys, time
from gi.repository import Gio, GLib
name, program, link = sys.argv[1:4]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def owned():
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]
print("ready", flush=True)
deadline = time.monotonic() + 60
while not owned():
    if time.monotonic() > deadline:
        sys.exit("the name never got an owner")
second = subprocess.run([program, link], capture_output=True, text=True, timeout=60)
print("status", second.returncode, flush=True)
sys.stderr.write(second.stderr)
"""


def main(t):
    watcher_path = os.path.join(t.run_dir, "watch_and_hand_over.py")
    with open(watcher_path, "w") as f:
        f.write(WATCHER)
    early = "mirel://auth/callback?code=early&state=s#frag"
    watcher = subprocess.Popen(["/usr/bin/python3", watcher_path, BUS_NAME, t.shell, early],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        check_equal(watcher.stdout.readline().strip(), "ready", "the watcher's first line")
        primary = t.launch("mirel://auth/callback?code=own")
        out, err = watcher.communicate(timeout=90)
    finally:
        if watcher.poll() is None:
            watcher.kill()
    check_equal(watcher.returncode, 0, "watcher exit status (stderr %r)" % err)
    check_equal(out.split(), ["status", "0"], "exit status of the second launch (stderr %r)" % err)
    t.wait_for_window("the primary's main window to map", class_name=None, pid=primary.pid)
    target = t.front_end + "?code=early&state=s#frag"
    t.wait_for_load(target)
    check(primary.running(), "the primary keeps running")
    time.sleep(1)
    hrefs = [r["report"]["href"] for r in t.reports("load")]
    check(t.front_end + "?code=own" not in hrefs, "the first launch's own link was applied: %r" % hrefs)
    check_equal(hrefs[-1], target, "the last page loaded")
    wait_for("the main window to hold the early link's address",
             lambda: t.page_eval("location.href") == target)


run_case(main)
