#!/usr/bin/python3
"""Draws a page the demo's scripted browser kept, in a WebKitGTK window of its own, so the demo can
take a picture of what the provider showed the user.

usage: show_page.py FILE BASE_URL TITLE READY_FILE

The page is drawn as it came from the provider, with BASE_URL as its address (its forms and links
resolve against it; nothing is submitted). READY_FILE is written once the page has loaded."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    path, base, title, ready = sys.argv[1:]
    with open(path, encoding="utf-8") as f:
        page = f.read()
    window = Gtk.Window(title=title)
    window.set_default_size(900, 720)
    view = WebKit2.WebView()
    window.add(view)
    window.connect("destroy", Gtk.main_quit)

    def loaded(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            with open(ready, "w") as f:
                f.write("loaded\n")

    view.connect("load-changed", loaded)
    view.load_html(page, base)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
