#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""A web process that dies is replaced: killed once, the window shows the page of the app origin it
showed within seconds. A page whose process dies each time it loads, as a page that ends its
process on purpose does, is reloaded three times in all: then the error page shows and stays, with
no reload after the minute is over either."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402

# Three reloads in a row that do not stay up a minute, and the shell reloads no more.
RELOADS = 3
# How long after the first kill the case watches: past the minute, when a back-off that only
# limited reloads to three a minute would reload again.
WATCH_SECONDS = 66


def main(t):
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    shown = t.front_end + "?shown=1"
    t.page_eval("location.href = %r" % shown)
    t.wait_for_load(shown)

    def loads():
        return [r for r in t.reports("load") if r["report"].get("href") == shown]

    def kill_page_process():
        # The oldest web process is the one showing the page: a newer one may be a spare WebKit
        # is still launching, and killing that before it has reported to the shell makes WebKit
        # abort the shell, which is not what this case is about.
        pids = wait_for("a web process of the shell", lambda: t.web_processes(shell), timeout=20)
        os.kill(pids[0], signal.SIGKILL)
        return pids[0]

    before = len(loads())
    killed_at = time.monotonic()
    kill_page_process()
    wait_for("the page the window showed to load again after its process was killed",
             lambda: len(loads()) > before, timeout=20)
    print("reloaded %.1f s after the kill" % (time.monotonic() - killed_at))
    check(shell.running(), "the shell keeps running when its web process dies")

    # Now every load of the page ends its process at once, as the page had stayed up only
    # seconds after the reload above.
    seen = len(loads())
    kill_page_process()
    reload_times = []
    while time.monotonic() - killed_at < WATCH_SECONDS:
        if len(loads()) > seen:
            seen = len(loads())
            reload_times.append(time.monotonic() - killed_at)
            kill_page_process()
        time.sleep(0.1)
    print("reloads of a crashing page at %s s after the first kill"
          % ["%.1f" % x for x in reload_times])
    # The single kill above used one of the three reloads already.
    check(len(reload_times) >= 1, "the crashing page was never reloaded")
    check(len(reload_times) <= RELOADS - 1,
          "%d more reloads within %d s of a page that crashes at once"
          % (len(reload_times), WATCH_SECONDS))
    # The window says so instead of staying blank, and stays there.
    t.wait_for_error_page(window, "the error page once the reloads stopped", timeout=20)
    check(shell.running(), "the shell keeps running through the crashes")


run_case(main)
