#!/usr/bin/python3
# e2e-needs: shell
"""A file dragged from another program and dropped on the window (as from a file manager: a real
X drag and drop, text/uri-list) never replaces the app page with a view of the file: the page saw
the drag come in, and afterwards it is the same document at the same address."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "drag_source.py")

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>drop</title></head><body>
<p>Drop here.</p>
<script>
window.marker = "still here";
window.drags = [];
["dragenter", "dragover", "drop"].forEach(function (kind) {
  addEventListener(kind, function () { if (drags.indexOf(kind) < 0) drags.push(kind); });
});
</script>
<script src="/harness.js"></script>
</body></html>
"""


def main(t):
    t.add_page(t.app_host, "drop.html", PAGE)
    dropped = os.path.join(t.run_dir, "dropped.txt")
    with open(dropped, "w", encoding="utf-8") as f:
        f.write("a file of the user's\n")

    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    t.page_eval("(setTimeout(function () { location.href = '/drop.html'; }, 50), 1)")
    t.wait_for_load(t.origin + "/drop.html")

    # Beside the main window (at 0, 0, 1400 x 900 with no window manager).
    ready = os.path.join(t.run_dir, "drag-source.ready")
    t.launch("--file", dropped, "--x", "1600", "--y", "1000", "--ready", ready, program=SOURCE,
             as_root=True)
    wait_for("the drag source to map", lambda: os.path.exists(ready), timeout=20)
    time.sleep(0.5)

    # Press on the source, move in steps (past the drag threshold, then over the page), release.
    moves = [(1700, 1050), (1690, 1040), (1660, 1020), (1500, 900), (1200, 700), (800, 450),
             (700, 400), (690, 400)]
    subprocess.run(["xdotool", "mousemove", "1700", "1050"], check=True)
    subprocess.run(["xdotool", "mousedown", "1"], check=True)
    for x, y in moves:
        time.sleep(0.15)
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    wait_for("the page to see the drag come in",
             lambda: "dragover" in t.page_eval("drags"), timeout=15)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    time.sleep(2)  # room for a navigation to the file that would follow

    check_equal(t.page_eval("[location.href, window.marker]"),
                [t.origin + "/drop.html", "still here"], "the page after the drop")
    check_equal([r["report"]["href"] for r in t.reports("load")][-1], t.origin + "/drop.html",
                "the last page that loaded")
    check(shell.running(), "the shell is still running")


run_case(main)
