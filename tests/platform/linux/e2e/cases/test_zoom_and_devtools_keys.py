#!/usr/bin/python3
# e2e-needs: shell
"""The window record leaves zoom keys off and developer tools unset (off in a release build):
Ctrl+Plus, Ctrl+Minus, Ctrl+0 and Ctrl+wheel leave the page's scale and size as they were, and in
a release build F12 and Ctrl+Shift+I open no inspector. The keys and the wheel still reach the
page, which sees them."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>keys</title></head>
<body style="height: 3000px">
<p>Zoom me.</p>
<script>
window.seen = [];
addEventListener("keydown", function (e) { if (e.ctrlKey || e.key === "F12") seen.push(e.key); });
addEventListener("wheel", function (e) { if (e.ctrlKey) seen.push("wheel"); }, {passive: true});
</script>
<script src="/harness.js"></script>
</body></html>
"""

VIEW = "[window.devicePixelRatio, visualViewport.scale, innerWidth, innerHeight]"


def main(t):
    t.add_page(t.app_host, "keys.html", PAGE)
    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    t.page_eval("(setTimeout(function () { location.href = '/keys.html'; }, 50), 1)")
    t.wait_for_load(t.origin + "/keys.html")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    t.click(window, 700, 500)
    before = t.page_eval(VIEW)
    check_equal(before[:2], [1, 1], "device pixel ratio and scale before")

    keys_pressed = ["ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0"]
    if not t.devtools_by_default():
        keys_pressed += ["F12", "ctrl+shift+i"]
    for keys in keys_pressed:
        subprocess.run(["xdotool", "key", keys], check=True)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), "700", "500",
                    "keydown", "ctrl", "click", "4", "click", "4", "click", "5", "click", "4",
                    "keyup", "ctrl"], check=True)
    seen = wait_for("the page to see the keys and the wheel", lambda: (
        lambda s: s if len([k for k in s if k != "wheel"]) >= len(keys_pressed) and "wheel" in s else None)(
            t.page_eval("seen")), timeout=15)
    time.sleep(1)  # room for a zoom or an inspector that would follow
    check_equal(t.page_eval(VIEW), before, "device pixel ratio, scale and size after the keys "
                "and the wheel (the page saw %r)" % seen)
    check_equal(t.windows(class_name=None, pid=shell.pid), [window], "the shell's windows")
    check(shell.running(), "the shell is still running")


run_case(main)
