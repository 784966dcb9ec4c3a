#!/usr/bin/python3
# e2e-needs: shell
"""A frame that points a nested frame at the authorize endpoint every 100 ms, forty times, with a
new address each time, opens the default browser at most once, and the provider's page never loads
in the window."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

STORM_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>storm</title></head>
<body>
<iframe id="nested"></iframe>
<script src="/harness.js"></script>
<script>
  var shots = 0;
  var timer = setInterval(function () {
    shots += 1;
    document.getElementById("nested").src = "%(authorize)s?storm=" + shots;
    if (shots >= 40) {
      clearInterval(timer);
      window.__e2eReport("storm", {shots: shots});
    }
  }, 100);
</script>
</body></html>
"""


def main(t):
    idp = "login.%s" % t.idp_suffix
    authorize = "https://%s/auth/v1/authorize" % idp
    t.add_page("other.example", "/storm.html", STORM_PAGE % {"authorize": authorize})
    shell = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)

    t.page_eval("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                "{src: 'https://other.example/storm.html'})), 'framed'")
    t.wait_for_report("the storm frame to fire forty times", lambda r: r.get("shots") == 40,
                      kind="storm")
    time.sleep(2)  # a late launch would be recorded by now
    opened = t.browser_urls()
    check(len(opened) <= 1, "the browser opened %d times: %r" % (len(opened), opened))
    check(all(u.startswith(authorize + "?storm=") for u in opened), "addresses opened: %r" % opened)
    check_equal([r["path"] for r in t.requests(host=idp)], [], "requests that reached the provider")
    check_equal(t.page_eval("location.href"), t.front_end, "the main window's address")
    check(shell.running(), "the shell keeps running")


run_case(main)
