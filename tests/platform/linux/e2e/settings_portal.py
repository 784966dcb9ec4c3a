#!/usr/bin/python3
"""Stand-in desktop settings portal for end-to-end cases: the desktop's appearance, set by the case.

Owns org.freedesktop.portal.Desktop on the session bus and serves org.freedesktop.portal.Settings
at /org/freedesktop/portal/desktop with one setting, org.freedesktop.appearance color-scheme
(0 no preference, 1 prefer dark, 2 prefer light). With --no-read-one it answers only Read, as
portals before ReadOne did (the value wrapped in one more variant). The case changes the setting
by calling Set(u) on the test interface org.mirel.test.Appearance at the same path; the portal
then emits SettingChanged as a real one does. Touches --ready once it owns its name.
"""

import argparse
import signal
import sys

from gi.repository import Gio, GLib

NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

INTERFACE_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" direction="in" name="namespaces"/>
      <arg type="a{sa{sv}}" direction="out" name="value"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in" name="namespace"/>
      <arg type="s" direction="in" name="key"/>
      <arg type="v" direction="out" name="value"/>
    </method>
    %s
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.mirel.test.Appearance">
    <method name="Set">
      <arg type="u" direction="in" name="color_scheme"/>
    </method>
  </interface>
</node>
"""

READ_ONE_XML = """
    <method name="ReadOne">
      <arg type="s" direction="in" name="namespace"/>
      <arg type="s" direction="in" name="key"/>
      <arg type="v" direction="out" name="value"/>
    </method>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--color-scheme", type=int, default=0)
    parser.add_argument("--no-read-one", action="store_true")
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    state = {"scheme": args.color_scheme}
    xml = INTERFACE_XML % ("" if args.no_read_one else READ_ONE_XML)
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    loop = GLib.MainLoop()

    def value():
        return GLib.Variant("u", state["scheme"])

    def on_call(connection, sender, path, interface, method, params, invocation):
        if interface == "org.mirel.test.Appearance":
            state["scheme"] = params.unpack()[0]
            connection.emit_signal(None, path, "org.freedesktop.portal.Settings", "SettingChanged",
                                   GLib.Variant("(ssv)", (NAMESPACE, KEY, value())))
            invocation.return_value(None)
            return
        if method == "ReadAll":
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {KEY: value()}},)))
            return
        namespace, key = params.unpack()
        if (namespace, key) != (NAMESPACE, KEY):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
            return
        if method == "Read":
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value()),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value(),)))

    def on_get_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 1 if args.no_read_one else 2)

    def on_bus(connection, name):
        for interface in node.interfaces:
            connection.register_object("/org/freedesktop/portal/desktop", interface, on_call,
                                       on_get_property, None)

    def on_name(connection, name):
        open(args.ready, "w").close()

    def on_lost(connection, name):
        print("settings portal: lost the bus name", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                     Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_bus, on_name, on_lost)
    signal.signal(signal.SIGTERM, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
