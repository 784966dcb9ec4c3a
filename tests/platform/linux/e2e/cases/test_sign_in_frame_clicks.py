#!/usr/bin/python3
# e2e-needs: shell
"""Real clicks inside a frame of another origin are not the user's sign-ins: six XTEST clicks on a
look-alike sign-in button in such a frame, each navigating the frame to the look-alike's authorize
path, open the default browser at most as often as the budget for launches nobody asked for allows
(WebKitGTK reports each with the user's gesture, and does not say it is a frame's; the shell's own
script in every frame tells it the press landed there). A real click on the app's own sign-in right
after still opens."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

BUDGET = 3
CLICKS = 6

FRAME_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>look-alike</title></head>
<body style="margin:0">
<button id="b" style="width:400px;height:200px">Sign in</button>
<script>
  var clicks = 0;
  document.getElementById("b").addEventListener("click", function () {
    clicks += 1;
    location.assign("%(authorize)s?click=" + clicks);
  });
</script>
</body></html>
"""

APP_SIGN_IN = ("(function () { var a = document.createElement('a'); a.textContent = 'Sign in';"
               " a.href = %r; a.style.cssText = 'position:fixed;left:600px;top:0;width:300px;"
               "height:200px;display:block;background:#36c'; document.body.appendChild(a);"
               " return 1; })()")


def main(t):
    lookalike = "https://evil%s/auth/v1/authorize" % t.idp_suffix
    t.add_page("other.example", "/lookalike.html", FRAME_PAGE % {"authorize": lookalike})
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    sign_in = "https://login.%s/auth/v1/authorize?client_id=mirel&state=app" % t.idp_suffix
    t.page_eval(APP_SIGN_IN % sign_in)
    t.page_eval("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                "{src: 'https://other.example/lookalike.html', style: 'position:fixed;left:0;"
                "top:0;width:400px;height:200px;border:0'})), 1")
    t.wait_for_request("the frame to load", "other.example", "/lookalike.html")
    time.sleep(1)  # painted: its button takes the clicks

    for _ in range(CLICKS):
        t.click(window, 200, 100)
        time.sleep(2.5)  # slower than the burst limit: the budget is what bounds them
    framed = [u for u in t.browser_urls() if u.startswith(lookalike)]
    check(len(framed) <= BUDGET,
          "%d clicks in the frame opened the browser %d times: %r" % (CLICKS, len(framed), framed))

    t.click(window, 750, 100)
    t.wait_for_browser_url("the browser to receive the app's own sign-in",
                           lambda u: u == sign_in, timeout=20)
    check_equal(t.requests(host="evil%s" % t.idp_suffix), [], "requests that reached the look-alike")
    check(shell.running(), "the shell keeps running")


run_case(main)
