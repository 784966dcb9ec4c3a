#!/usr/bin/python3
# e2e-needs: shell
"""A nested frame of another origin that points at the authorize path of a look-alike host just
slower than the opener's burst limit opens the default browser at most three times (WebKitGTK
cannot say the navigation is a frame's, so its budget is what stops it), while a sign-in the user
clicks still opens, and again right after, amid the same frame's storm."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

BUDGET = 3  # launches no user asked for, per minute
SLOW_SHOTS = 5  # each 2.3 s after the last: none falls in the burst of the one before

# Slow shots, then a report, then a fast storm (every 300 ms) that keeps a burst going while the
# user signs in.
STORM_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>storm</title></head>
<body>
<iframe id="nested"></iframe>
<script src="/harness.js"></script>
<script>
  var shots = 0;
  function shoot() {
    shots += 1;
    document.getElementById("nested").src = "%(authorize)s?storm=" + shots;
  }
  function slow() {
    shoot();
    if (shots < %(slow)d) { setTimeout(slow, 2300); return; }
    window.__e2eReport("storm", {slow: shots});
    setInterval(shoot, 300);
  }
  slow();
</script>
</body></html>
"""

SIGN_IN_LINK = ("(function () { var a = document.createElement('a'); a.id = 'sign-in';"
                " a.textContent = 'Sign in'; a.href = %r;"
                " a.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:200px;"
                "display:block;background:#36c;z-index:10';"
                " document.body.appendChild(a); return 1; })()")


def main(t):
    lookalike = "evil%s" % t.idp_suffix
    storm_target = "https://%s/auth/v1/authorize" % lookalike
    t.add_page("other.example", "/storm.html",
               STORM_PAGE % {"authorize": storm_target, "slow": SLOW_SHOTS})
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)

    t.page_eval("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                "{src: 'https://other.example/storm.html', style: 'margin-top:220px'})), 'framed'")
    t.wait_for_report("the frame's slow shots", lambda r: r.get("slow") == SLOW_SHOTS,
                      kind="storm")
    time.sleep(1.5)  # a late launch would be recorded by now

    def storm_opened():
        return [u for u in t.browser_urls() if u.startswith(storm_target)]

    check(1 <= len(storm_opened()) <= BUDGET,
          "the frame opened the browser %d times: %r" % (len(storm_opened()), storm_opened()))

    # The user signs in twice, the second time just after the first opened, while the frame's
    # storm goes on and its budget is spent.
    sign_in = "https://login.%s/auth/v1/authorize?client_id=mirel&state=" % t.idp_suffix
    t.page_eval(SIGN_IN_LINK % (sign_in + "click1"))
    t.click(window, 100, 100)
    t.wait_for_browser_url("the browser to receive the first sign-in",
                           lambda u: u == sign_in + "click1")
    # Nothing in a second is taken as one action; only the first launch has been seen so far.
    time.sleep(1.1)
    t.page_eval("document.getElementById('sign-in').href = %r, 1" % (sign_in + "click2"))
    t.click(window, 100, 100)
    t.wait_for_browser_url("the browser to receive the second sign-in",
                           lambda u: u == sign_in + "click2")
    time.sleep(1)

    check_equal([u for u in t.browser_urls() if u.startswith(sign_in)],
                [sign_in + "click1", sign_in + "click2"], "sign-ins the browser received")
    check(len(storm_opened()) <= BUDGET, "the frame's launches: %r" % storm_opened())
    check_equal(t.requests(host=lookalike), [], "requests that reached the look-alike host")
    check_equal(t.requests(host="login.%s" % t.idp_suffix), [], "requests that reached the provider")
    check_equal(t.page_eval("location.href"), t.front_end, "the main window's address")
    check(shell.running(), "the shell keeps running")


run_case(main)
