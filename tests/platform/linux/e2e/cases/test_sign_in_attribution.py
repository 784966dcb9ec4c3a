#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""Which sign-ins open the default browser, with real input through XTEST. A sign-in library's
click handler makes its PKCE challenge (`await crypto.subtle.digest`) and then assigns the
authorization address; WebKitGTK forgets the click's gesture across that await, so the window's
own record of the press is what makes it the user's. Rows, in one shell, in this order:

- `element.click()` from script, five times, with no input to the window: at most the budget for
  launches nobody asked for opens (three a minute);
- five sign-ins within a minute, each a real click: all five open;
- a cross-origin frame's storm of navigations to a look-alike authorize address, after one real
  click in the app (not on any sign-in button): at most one opens after the click."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

BUDGET = 3

# A button over the top left of the app page, whose handler does what oidc-client-ts's
# signinRedirect does before it navigates.
SIGN_IN_BUTTON = """(function () {
  var b = document.createElement('button');
  b.id = 'sign-in';
  b.textContent = 'Sign in';
  b.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:200px;z-index:10';
  window.__signIns = 0;
  b.addEventListener('click', async function () {
    var n = ++window.__signIns;
    var verifier = new TextEncoder().encode('verifier-' + n + '-' + Math.random());
    var digest = await crypto.subtle.digest('SHA-256', verifier);
    var challenge = btoa(String.fromCharCode.apply(null, new Uint8Array(digest)));
    location.assign(%r + '&state=' + window.__stateTag + n +
                    '&code_challenge=' + encodeURIComponent(challenge));
  });
  document.body.appendChild(b);
  return 1;
})()"""

STORM_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>storm</title></head>
<body>
<iframe id="nested"></iframe>
<script>
  var shots = 0;
  setInterval(function () {
    shots += 1;
    document.getElementById("nested").src = "%(authorize)s?storm=" + shots;
  }, 250);
</script>
</body></html>
"""


def main(t):
    sign_in = "https://login.%s/auth/v1/authorize?client_id=mirel&response_type=code" % t.idp_suffix
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    t.page_eval(SIGN_IN_BUTTON % sign_in)

    def opened(tag):
        return [u for u in t.browser_urls() if "&state=%s" % tag in u]

    # Script clicks, no input: slower than the burst limit, so the budget is what bounds them.
    t.page_eval("window.__stateTag = 'script', 1")
    for _ in range(5):
        t.page_eval("document.getElementById('sign-in').click(), 1")
        time.sleep(2.3)
    scripted = opened("script")
    check(1 <= len(scripted) <= BUDGET,
          "script clicks opened the browser %d times: %r" % (len(scripted), scripted))

    # Five real clicks a few seconds apart, well within a minute and past the page's budget.
    t.page_eval("window.__stateTag = 'user', window.__signIns = 0, 1")
    for n in range(1, 6):
        t.click(window, 200, 100)
        t.wait_for_browser_url("the browser to receive sign-in %d" % n,
                               lambda u, n=n: "&state=user%d&" % n in u, timeout=20)
        time.sleep(1.5)
    check_equal(len(opened("user")), 5, "real sign-ins the browser received")
    check_equal(t.page_eval("window.__signIns"), 5, "clicks the page's handler saw")

    # One real click in the app, away from the button, while a frame of another origin storms.
    time.sleep(5)  # the last sign-in's press has run out
    lookalike = "https://evil%s/auth/v1/authorize" % t.idp_suffix
    t.add_page("other.example", "/storm.html", STORM_PAGE % {"authorize": lookalike})
    t.page_eval("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                "{src: 'https://other.example/storm.html', style: 'margin-top:220px'})), 1")
    t.wait_for_request("the frame to load", "other.example", "/storm.html")
    time.sleep(3)

    def storm():
        return [u for u in t.browser_urls() if u.startswith(lookalike)]

    before = len(storm())
    t.click(window, 900, 100)
    time.sleep(8)  # past the press's span, the storm still going
    after_click = storm()[before:]
    check(len(after_click) <= 1,
          "the frame's storm opened the browser %d times after one click: %r"
          % (len(after_click), after_click))
    check_equal(t.requests(host="evil%s" % t.idp_suffix), [], "requests that reached the look-alike")
    check_equal(t.page_eval("location.href"), t.front_end, "the main window's address")
    check(shell.running(), "the shell keeps running")


run_case(main)
