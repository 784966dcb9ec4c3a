#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""One sign-in end to end: the authorize address leaves the window for the default browser, and the
provider's mirel link, opened through the desktop, brings its query and fragment into the window."""

import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
HANDLER_ID = "io.quorvane.desktop.url-handler.desktop"


def own_children_named(comm):
    """Pids of this process's children (zombies included) whose command name is comm."""
    found = []
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        if ppid == me and name == comm:
            found.append(int(entry))
    return found


def main(t):
    # Processes the desktop starts for us (the second launch, via gio) become our children when
    # their parent exits, so their exit status can be read.
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "cannot become a subreaper")

    primary = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)

    # The setup step registered the scheme for this user, beside the sandbox's browser defaults.
    data_home = os.environ["XDG_DATA_HOME"]
    config_home = os.environ["XDG_CONFIG_HOME"]
    entry = os.path.join(data_home, "applications", HANDLER_ID)
    wait_for("the url-handler entry to be written", lambda: os.path.exists(entry), timeout=20)
    with open(os.path.join(config_home, "mimeapps.list")) as f:
        mimeapps = f.read()
    check("x-scheme-handler/mirel=%s" % HANDLER_ID in mimeapps, "mirel default in %r" % mimeapps)
    check("x-scheme-handler/https=e2e-browser.desktop" in mimeapps, "https default kept")
    query = subprocess.run(["gio", "mime", "x-scheme-handler/mirel"], capture_output=True, text=True)
    check(HANDLER_ID in query.stdout.splitlines()[0], "gio's default for mirel: %r" % query.stdout)

    # 1-2: the web application navigates to the authorize endpoint; the browser gets it.
    authorize = ("https://login.%s/auth/v1/authorize?client_id=mirel&redirect_uri=mirel%%3A%%2F%%2Fcb"
                 "&state=s1#frag" % t.idp_suffix)
    t.page_eval("location.href = %r, 'navigating'" % authorize)
    t.wait_for_browser_url("the default browser to receive the authorize address",
                           lambda u: u == authorize)
    time.sleep(0.5)
    check_equal(t.page_eval("location.href"), t.front_end, "the main window's address")
    check_equal(t.requests(host="login.%s" % t.idp_suffix), [], "requests that reached the provider")
    check_equal(t.browser_urls(), [authorize], "addresses the browser received")

    # 3-5: the browser's redirect is a mirel link, opened through the desktop's handler.
    link = "mirel://cb?code=1#x"
    known = set(own_children_named("mirel"))
    status, _, err, _ = t.run("open", link, program="/usr/bin/gio", timeout=30)
    check_equal(status, 0, "gio open (stderr %r)" % err)
    second = wait_for("the second launch to be started by the desktop",
                      lambda: [p for p in own_children_named("mirel") if p not in known],
                      timeout=20)
    check_equal(len(second), 1, "second launches")
    _, raw = os.waitpid(second[0], 0)
    check_equal(os.waitstatus_to_exitcode(raw), 0, "exit status of the second launch")

    t.wait_for_load(t.front_end + "?code=1#x")
    check_equal(t.page_eval("location.href"), t.front_end + "?code=1#x", "the in-app address")
    check(primary.running(), "the primary instance keeps running")
    check_equal(t.browser_urls(), [authorize], "addresses the browser received")


run_case(main)
