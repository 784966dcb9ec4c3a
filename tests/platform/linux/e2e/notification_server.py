#!/usr/bin/python3
"""Fake desktop notification server for the end-to-end sandbox: records every call it receives.

Owns org.freedesktop.Notifications on the session bus and writes one JSON line per call
(Notify's app_name, replaces_id, icon, summary, body, actions, hints, timeout; CloseNotification),
so a test checks the exact request the shell made, as a real server would have received it.
"""

import argparse
import json
import os
import signal
import sys
import time

from gi.repository import Gio, GLib

INTERFACE_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities">
      <arg type="as" direction="out" name="capabilities"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in" name="app_name"/>
      <arg type="u" direction="in" name="replaces_id"/>
      <arg type="s" direction="in" name="app_icon"/>
      <arg type="s" direction="in" name="summary"/>
      <arg type="s" direction="in" name="body"/>
      <arg type="as" direction="in" name="actions"/>
      <arg type="a{sv}" direction="in" name="hints"/>
      <arg type="i" direction="in" name="expire_timeout"/>
      <arg type="u" direction="out" name="id"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" direction="in" name="id"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out" name="name"/>
      <arg type="s" direction="out" name="vendor"/>
      <arg type="s" direction="out" name="version"/>
      <arg type="s" direction="out" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>
"""

OBJECT_PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
CLOSED_BY_CALL = 3  # reason code: closed by a call to CloseNotification


def json_safe(value):
    """Hints hold variants of any type; image data would swamp the log, so bytes keep their size."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, dict):
        return {str(k): json_safe(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        items = [json_safe(v) for v in value]
        # Raw pixel data (image-data's last member) arrives as a list of ints.
        if len(items) > 64 and all(isinstance(v, int) for v in items):
            return {"bytes": len(items)}
        return items
    return value


class server:
    def __init__(self, log_path, capabilities):
        self.m_log = open(log_path, "a", encoding="utf-8", buffering=1) if log_path else None
        self.m_capabilities = capabilities
        self.m_next_id = 1
        self.m_connection = None

    def record(self, entry):
        entry["time"] = time.time()
        entry["mono"] = time.monotonic()
        if self.m_log:
            self.m_log.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.m_log.flush()

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            self.record({"call": method, "sender": sender})
            invocation.return_value(GLib.Variant("(as)", (self.m_capabilities,)))
        elif method == "GetServerInformation":
            self.record({"call": method, "sender": sender})
            invocation.return_value(GLib.Variant("(ssss)", ("mirel-e2e", "mirel", "1.0", "1.2")))
        elif method == "Notify":
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = params.unpack()
            notification_id = replaces_id if replaces_id else self.m_next_id
            if not replaces_id:
                self.m_next_id += 1
            self.record({
                "call": method, "sender": sender, "id": notification_id,
                "app_name": app_name, "replaces_id": replaces_id, "app_icon": icon,
                "summary": summary, "body": body, "actions": list(actions),
                "hints": json_safe(hints), "expire_timeout": timeout,
            })
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = params.unpack()
            self.record({"call": method, "sender": sender, "id": notification_id})
            invocation.return_value(None)
            connection.emit_signal(None, OBJECT_PATH, INTERFACE, "NotificationClosed",
                                   GLib.Variant("(uu)", (notification_id, CLOSED_BY_CALL)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--log", help="JSON-lines file of the calls received")
    parser.add_argument("--capabilities", default="body,body-markup",
                        help="comma-separated list GetCapabilities returns")
    parser.add_argument("--ready", help="file written once the bus name is owned")
    args = parser.parse_args()

    caps = [c for c in args.capabilities.split(",") if c]
    state = server(args.log, caps)
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    state.m_connection = connection
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML)
    connection.register_object(OBJECT_PATH, info.interfaces[0], state.on_call, None, None)

    def acquired(_connection, _name):
        if args.ready:
            with open(args.ready, "w") as f:
                f.write("%d\n" % os.getpid())

    def lost(_connection, name):
        print("notification server: lost or could not own %s" % name, file=sys.stderr)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, INTERFACE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
