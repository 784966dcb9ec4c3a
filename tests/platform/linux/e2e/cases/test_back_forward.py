#!/usr/bin/python3
# e2e-needs: shell
"""After a link takes the window to another site, the user can come back: Alt+Left and Alt+Right,
and the mouse's back and forward buttons (8 and 9), go back and forward in the window's history,
as WebView2 does on Windows."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import run_case, type_into, wait_for  # noqa: E402

AWAY_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>away</title></head>
<body><p>Another site.</p><script src="/harness.js"></script></body></html>
"""


def main(t):
    away = "https://other.example/away.html"
    t.add_page("other.example", "away.html", AWAY_PAGE)
    t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    t.page_eval("(setTimeout(function () { location.href = %r; }, 50), 1)" % away)
    t.wait_for_load(away)

    def showing(host, address, what):
        # The page there answers, whether it was loaded again or kept in the back-forward cache.
        wait_for(what, lambda: t.page_eval("location.href", host=host, timeout=20) == address,
                 timeout=40)

    type_into(window, "alt+Left")
    showing(t.app_host, t.front_end, "Alt+Left to go back to the app")
    type_into(window, "alt+Right")
    showing("other.example", away, "Alt+Right to go forward to the other site")

    for button, host, address, what in (("8", t.app_host, t.front_end, "button 8 to go back"),
                                        ("9", "other.example", away, "button 9 to go forward")):
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "700", "500",
                        "click", button], check=True)
        showing(host, address, what)


run_case(main)
