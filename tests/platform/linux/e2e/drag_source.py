#!/usr/bin/python3
"""A drag source for end-to-end cases: a small window that offers files as a file manager does.

Shows a 200 x 100 window titled "drag source" at --x, --y; a drag started on it carries the
--file paths as text/uri-list (file: addresses), with the copy action. Touches --ready once it
is mapped.
"""

import argparse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--file", action="append", required=True)
    parser.add_argument("--x", type=int, default=0)
    parser.add_argument("--y", type=int, default=0)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    uris = [GLib.filename_to_uri(path) for path in args.file]

    window = Gtk.Window(title="drag source")
    window.set_default_size(200, 100)
    window.move(args.x, args.y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *a: open(args.ready, "w").close())
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
