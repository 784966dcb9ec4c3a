#!/usr/bin/python3
# e2e-needs: shell
"""A launch while the shell runs hands over and exits 0, opens no window and leaves the page alone."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

# name, arguments, working directory (under the run folder)
ROWS = [
    ("no arguments", [], "."),
    ("plain arguments from another folder", ["--flag", "some text", "file.txt"], "elsewhere"),
    ("a web address", ["https://other.example/"], "elsewhere"),
    ("a link beside another argument", ["mirel://auth/callback?code=1", "extra"], "elsewhere"),
]


def main(t):
    primary = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)
    os.makedirs(os.path.join(t.run_dir, "elsewhere"), exist_ok=True)

    for name, args, folder in ROWS:
        loads_before = len(t.reports("load"))
        status, out, err, seconds = t.run(*args, cwd=os.path.join(t.run_dir, folder), timeout=30)
        print("%s: exit %d after %.3f s" % (name, status, seconds))
        check_equal(status, 0, "%s: exit status of the second launch (stderr %r)" % (name, err))
        time.sleep(0.5)  # a window or a navigation caused by the hand-off would show by now
        check(primary.running(), "%s: the running instance is still running" % name)
        check_equal(t.windows(class_name=None, name="mirel"), [window],
                    "%s: the windows titled mirel" % name)
        check_equal(t.page_eval("location.href"), t.front_end, "%s: the page's address" % name)
        check_equal(len(t.reports("load")), loads_before, "%s: no page loaded again" % name)


run_case(main)
