#!/usr/bin/python3
# e2e-needs: shell
"""Hand-overs that no real launch sends, made straight on the session bus as any program of the
user can: an activation token as large as the bus carries, a working directory too long and not
UTF-8, more arguments than the limit. The running instance drops the field at fault with one line
on stderr, applies what is left, keeps running, and the next real link is applied as before."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "io.quorvane.desktop"
OBJECT_PATH = "/io/quorvane/desktop"
# The test bus, like dbus-daemon by default, carries messages of up to 32 MiB (a desktop session
# bus up to 128 MiB, which takes half a minute to pass here); the rest of this one is under 1 KiB.
LARGEST_TOKEN = 32 * 1024 * 1024 - 4096


def bytestring(text):
    """A GLib byte string: the bytes and their terminating NUL."""
    return (text.encode() if isinstance(text, str) else text) + b"\0"


def forged_command_line(bus, args, cwd, token):
    """GApplication's CommandLine call as a later launch makes it; returns the exit status."""
    options = {"activation-token": GLib.Variant("s", token)} if token is not None else {}
    platform_data = {"cwd": GLib.Variant("ay", bytestring(cwd)),
                     "options": GLib.Variant("a{sv}", options)}
    reply = bus.call_sync(BUS_NAME, OBJECT_PATH, "org.gtk.Application", "CommandLine",
                          GLib.Variant("(oaaya{sv})", ("/io/quorvane/desktop/forged",
                                                       [bytestring(a) for a in args],
                                                       platform_data)),
                          GLib.VariantType("(i)"), Gio.DBusCallFlags.NONE, 120000, None)
    return reply.unpack()[0]


def main(t):
    primary = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    # name, arguments after the program path, working directory, token, the line, whether the
    # launch's link still moves the window
    rows = [
        ("the largest token the bus carries", ["mirel://cb?code=token"], t.run_dir,
         "x" * LARGEST_TOKEN,
         "the activation token (%d bytes, limit 1024)" % LARGEST_TOKEN, True),
        ("a working directory too long and not UTF-8", ["mirel://cb?code=cwd"],
         b"/" + b"\xff" * 5000, None, "the working directory (5001 bytes, limit 4095)", True),
        ("more arguments than the limit", ["mirel://cb?code=many"] + [""] * 2000, t.run_dir,
         None, "the arguments (2002 of them, limit 1024)", False),
    ]
    for name, args, cwd, token, _, applied in rows:
        status = forged_command_line(bus, [t.shell] + args, cwd, token)
        check_equal(status, 0, "%s: the running instance's answer" % name)
        if applied:
            t.wait_for_load(t.front_end + args[0].split("cb", 1)[1])
        check(primary.running(), "%s: the running instance ended" % name)

    # The next real launch is handled as always.
    status, _, err, _ = t.run("mirel://auth/callback?code=after", timeout=30)
    check_equal(status, 0, "exit status of the real second launch (stderr %r)" % err)
    t.wait_for_load(t.front_end + "?code=after")
    check(primary.running(), "the running instance keeps running")

    hrefs = [r["report"]["href"] for r in t.reports("load")]
    expected = [t.front_end] + [t.front_end + a[0].split("cb", 1)[1]
                                for _, a, _, _, _, applied in rows if applied]
    check_equal(hrefs, expected + [t.front_end + "?code=after"], "pages loaded")
    lines = [line for line in primary.stderr().splitlines() if line.startswith("mirel: dropped")]
    check_equal(lines, ["mirel: dropped from a later launch: " + r[4] for r in rows],
                "what the running instance said it dropped")


run_case(main)
