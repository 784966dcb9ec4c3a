#!/usr/bin/python3
"""Asks the desktop portal on the session bus to open a link, as a sandboxed browser does.

usage: portal_client.py open-uri LINK      calls org.freedesktop.portal.OpenURI.OpenURI("", LINK)
                                           and waits for the request's Response; prints
                                           "response N" and exits 0 for N = 0 (success), 1 else
       portal_client.py wait-name NAME     waits until NAME has an owner on the bus

Every wait is bounded (--timeout, default 60 s) and says what it was waiting for.
"""

import argparse
import sys
import time

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"


def has_owner(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def wait_name(bus, name, timeout):
    deadline = time.monotonic() + timeout
    while not has_owner(bus, name):
        if time.monotonic() > deadline:
            sys.exit("timed out after %.0f s waiting for %s on the session bus" % (timeout, name))
        time.sleep(0.05)


def open_uri(bus, link, timeout):
    wait_name(bus, PORTAL, timeout)
    # The request's object path follows from our unique name and the token we pick, so the
    # Response signal is subscribed to before the call can emit it.
    token = "mirel_e2e_%d" % int(time.monotonic() * 1000)
    sender = bus.get_unique_name()[1:].replace(".", "_")
    request_path = "%s/request/%s/%s" % (PORTAL_PATH, sender, token)
    loop = GLib.MainLoop()
    answer = {}

    def on_response(_bus, _sender, _path, _iface, _signal, params):
        answer["code"] = params.unpack()[0]
        loop.quit()

    bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", request_path, None,
                         Gio.DBusSignalFlags.NONE, on_response)
    options = {"handle_token": GLib.Variant("s", token)}
    reply = bus.call_sync(PORTAL, PORTAL_PATH, "org.freedesktop.portal.OpenURI", "OpenURI",
                          GLib.Variant("(ssa{sv})", ("", link, options)),
                          GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, -1, None)
    handle = reply.unpack()[0]
    if handle != request_path:
        sys.exit("the portal answered with request %s, expected %s" % (handle, request_path))

    def give_up():
        loop.quit()
        return GLib.SOURCE_REMOVE

    GLib.timeout_add_seconds(int(timeout), give_up)
    loop.run()
    if "code" not in answer:
        sys.exit("timed out after %.0f s waiting for the portal's Response to OpenURI (an app "
                 "chooser waiting for a choice answers only then)" % timeout)
    print("response %d" % answer["code"])
    return 0 if answer["code"] == 0 else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("open-uri", "wait-name"))
    parser.add_argument("argument")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if args.command == "wait-name":
        wait_name(bus, args.argument, args.timeout)
        return 0
    return open_uri(bus, args.argument, args.timeout)


if __name__ == "__main__":
    sys.exit(main())
