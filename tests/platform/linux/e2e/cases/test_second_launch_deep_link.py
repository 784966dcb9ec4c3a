#!/usr/bin/python3
# e2e-needs: shell
"""A mirel link given to a second launch moves the running main window to origin/?query#fragment."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check_equal, run_case  # noqa: E402

# name, link, in-app address it leads to (relative to the front-end address)
ROWS = [
    ("sign-in callback", "mirel://auth/callback?code=abc&state=xyz", "?code=abc&state=xyz"),
    ("query and fragment", "mirel://x/y?a=1#part", "?a=1#part"),
]


def main(t):
    primary = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)

    for name, link, tail in ROWS:
        status, out, err, seconds = t.run(link, timeout=30)
        check_equal(status, 0, "%s: exit status of the second launch (stderr %r)" % (name, err))
        target = t.front_end + tail
        t.wait_for_load(target)
        query = tail.split("#", 1)[0]
        t.wait_for_request("%s: GET /%s on the app host" % (name, query), host=t.app_host,
                           path="/" + query)
        check_equal(t.windows(class_name=None, name="mirel"), [window],
                    "%s: the windows titled mirel" % name)
        # location.replace leaves no history entry behind.
        check_equal(t.page_eval("history.length"), 1, "%s: history length" % name)


run_case(main)
