#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""A web process that dies is replaced: killed once, the window shows the page of the app origin it
showed within seconds; a page whose process dies each time it loads is not reloaded more than a
few times a minute."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402

# The reload back-off allows three reloads in any minute.
RELOADS_PER_MINUTE = 3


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

    # Now every load of the page ends its process at once, for 40 seconds.
    start = time.monotonic()
    seen = len(loads())
    kill_page_process()
    reload_times = []
    while time.monotonic() - start < 40:
        if len(loads()) > seen:
            seen = len(loads())
            reload_times.append(time.monotonic() - start)
            kill_page_process()
        time.sleep(0.1)
    print("reloads of a crashing page at %s s" % ["%.1f" % x for x in reload_times])
    # The single kill above used one of the minute's reloads already.
    check(len(reload_times) <= RELOADS_PER_MINUTE,
          "%d reloads within 40 s of a page that crashes at once" % len(reload_times))
    check(len(reload_times) >= 1, "the crashing page was never reloaded")
    # While it waits, the window says so instead of staying blank.
    t.wait_for_error_page(window, "the error page while the reload waits", timeout=20)
    check(shell.running(), "the shell keeps running through the crashes")


run_case(main)
