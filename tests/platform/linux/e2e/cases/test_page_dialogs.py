#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 240
"""A frame cannot keep the window under dialogs. A cross-origin frame's alert() loop and then its
print() loop, with no input to the window, each put up at most the bound of dialogs (three; each
dismissed as a user would), after which the app page answers script while the loop goes on and no
further dialog shows. The app's own confirm() and print(), from real clicks, still work.
WebKitGTK does not say which frame asks, so the bound is what holds the frame back here."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, type_into, wait_for  # noqa: E402

BOUND = 3
MESSAGE = "Message from the page"

LOOP_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>loop</title></head><body>
<script>
  setInterval(function () { %s; }, 300);
</script>
</body></html>
"""

# No harness: WebKit holds a page's print() back while any of its requests is open, and the
# harness keeps one open to take commands.
OWN_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>own dialogs</title></head><body style="margin:0">
<button id="confirm" style="position:fixed;left:10px;top:10px;width:200px;height:60px">Confirm</button>
<button id="print" style="position:fixed;left:10px;top:100px;width:200px;height:60px"
        onclick="window.print()">Print</button>
<script>
  document.getElementById("confirm").addEventListener("click", function () {
    var answer = confirm("Delete the draft?");
    fetch("/__report", {method: "POST", headers: {"Content-Type": "text/plain"},
                        body: JSON.stringify({kind: "confirm", href: location.href,
                                              answer: answer})});
  });
</script>
</body></html>
"""


def main(t):
    gtk_config = os.path.join(os.environ["XDG_CONFIG_HOME"], t.backend()["toolkit_config"])
    os.makedirs(gtk_config, exist_ok=True)
    with open(os.path.join(gtk_config, "settings.ini"), "w", encoding="utf-8") as f:
        f.write("[Settings]\ngtk-print-backends=file\n")  # no printing system here
    t.add_page("other.example", "alerts.html", LOOP_PAGE % "alert('from the frame')")
    t.add_page("other.example", "prints.html", LOOP_PAGE % "print()")
    t.add_page(t.app_host, "own.html", OWN_PAGE)

    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)

    def dialogs(name):
        return [w for w in t.windows(name=name, class_name=None, pid=shell.pid) if w != window]

    def dismiss_while_they_come(name, key, quiet=8):
        """Dismisses each dialog called `name` as it shows, until none has shown for `quiet`
        seconds; returns how many showed."""
        seen = []
        last = time.time()
        while time.time() - last < quiet:
            for w in dialogs(name):
                if w not in seen:
                    seen.append(w)
                    type_into(w, key)
                    last = time.time()
            time.sleep(0.1)
        return len(seen)

    for page, name, key in (("alerts.html", MESSAGE, "Return"), ("prints.html", "Print", "Escape")):
        t.page_eval("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                    "{id: 'loop', src: 'https://other.example/%s'})), 1" % page)
        wait_for("the frame's first dialog", lambda: dialogs(name), timeout=30)
        shown = dismiss_while_they_come(name, key)
        print("the frame's %s loop showed %d dialogs" % (page, shown))
        check(1 <= shown <= BOUND, "the frame's %s loop showed %d dialogs" % (page, shown))
        check_equal(t.page_eval("document.getElementById('loop') !== null && 6 * 7"), 42,
                    "the app page's answer while the %s loop goes on" % page)
        check_equal(dialogs(name), [], "dialogs showing after the %s loop's bound" % page)
        t.page_eval("document.getElementById('loop').remove(), 1")
        # A real press in the app: the user is using the page again.
        t.click(window, 700, 600)

    # The app's own dialogs, from real clicks.
    t.page_eval("(setTimeout(function () { location.href = '/own.html'; }, 50), 1)")
    wait_for("the own page to load", lambda: t.requests(host=t.app_host, path="/own.html"),
             timeout=20)
    time.sleep(1)  # painted: its buttons take the clicks
    t.click(window, 100, 40)
    confirm = wait_for("the app's confirm() dialog", lambda: dialogs(MESSAGE), timeout=20)[0]
    type_into(confirm, "Return")
    answer = wait_for("the page to report the answer", lambda: t.reports("confirm"), timeout=20)
    check_equal(answer[0]["report"]["answer"], True, "confirm()'s answer after OK")
    t.click(window, 100, 130)
    printing = wait_for("the app's print() dialog", lambda: dialogs("Print"), timeout=20)[0]
    type_into(printing, "Escape")
    wait_for("the print dialog to close", lambda: not dialogs("Print"), timeout=15)
    check(shell.running(), "the shell keeps running")
    refusals = [line for line in shell.stderr().splitlines() if "refused (" in line]
    check(refusals, "the refusals reported on stderr: %s" % json.dumps(refusals))


run_case(main)
