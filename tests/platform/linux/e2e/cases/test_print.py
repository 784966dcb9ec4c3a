#!/usr/bin/python3
# e2e-needs: shell
"""Ctrl+P and the page's own window.print() open the GTK print dialog over the window; Esc cancels
it and the shell goes on."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402

# No harness here: WebKit holds window.print() back while any request of the page is still open,
# and the harness keeps one open to take commands.
PRINT_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>print</title></head><body style="margin: 0">
<button id="print" style="position: fixed; left: 10px; top: 10px; width: 120px; height: 40px"
        onclick="window.print()">Print</button>
</body></html>
"""


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), check=True)


def main(t):
    t.add_page(t.app_host, "print.html", PRINT_PAGE)
    # This machine has no printing system (no CUPS, no system bus): the dialog offers printing to
    # a file only.
    gtk_config = os.path.join(os.environ["XDG_CONFIG_HOME"], t.backend()["toolkit_config"])
    os.makedirs(gtk_config, exist_ok=True)
    with open(os.path.join(gtk_config, "settings.ini"), "w", encoding="utf-8") as f:
        f.write("[Settings]\ngtk-print-backends=file\n")

    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    t.click(window, 700, 600)

    # Print: Ctrl+P, then the page's own window.print() from a click.
    def print_dialog(what):
        return wait_for("%s to open the print dialog" % what,
                        lambda: t.windows(name="Print", class_name=None, pid=shell.pid),
                        timeout=30)[0]

    def cancel(dialog):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], check=True)
        key("Escape")
        wait_for("the print dialog to close",
                 lambda: dialog not in t.windows(class_name=None, pid=shell.pid), timeout=15)

    key("ctrl+p")
    cancel(print_dialog("Ctrl+P"))

    t.page_eval("(setTimeout(function () { location.href = '/print.html'; }, 50), 1)")
    wait_for("the print page to load", lambda: t.requests(host=t.app_host, path="/print.html"),
             timeout=20)
    time.sleep(1)  # the page painted: its button takes the click
    t.click(window, 60, 30)
    cancel(print_dialog("window.print()"))
    check(shell.running(), "the shell is still running")


run_case(main)
