#!/usr/bin/python3
# e2e-needs: shell
"""The navigation guard in the real window: only web addresses of the authorize endpoint go to the
browser; the same host and path under another scheme is cancelled and opened by nothing."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check_equal, run_case  # noqa: E402


def install_recording_handler(t, scheme):
    """Makes the recording browser the desktop's handler for scheme too, so anything the shell
    hands to the desktop for it would be seen."""
    apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    with open(os.path.join(apps, "e2e-%s.desktop" % scheme), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                "Exec=%s %%u\nMimeType=x-scheme-handler/%s;\n"
                % (os.path.join(t.run_dir, "browser.sh"), scheme))
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
        f.write("x-scheme-handler/%s=e2e-%s.desktop\n" % (scheme, scheme))


def main(t):
    install_recording_handler(t, "someproto")
    # The recorder is live: anything handed to the desktop for the scheme shows up.
    probe = "someproto://probe/"
    status, _, err, _ = t.run("open", probe, program="/usr/bin/gio", timeout=30)
    check_equal(status, 0, "gio open of the probe (stderr %r)" % err)
    t.wait_for_browser_url("the recorder to receive the probe", lambda u: u == probe)
    shell = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    idp = "login.%s" % t.idp_suffix

    for target in ["someproto://%s/auth/v1/authorize?x=1" % idp,
                   "mirel://%s/auth/v1/authorize?code=1" % idp]:
        t.page_eval("location.href = %r, 'navigating'" % target)
        time.sleep(1.5)  # an opened address would be recorded by now
        check_equal(t.browser_urls(), [probe], "addresses opened after navigating to %s" % target)
        check_equal(t.page_eval("location.href"), t.front_end, "the main window's address")

    # The same endpoint over plain http still goes to the browser, exactly as written.
    target = "http://%s/auth/v1/authorize?client_id=mirel#f" % idp
    t.page_eval("location.href = %r, 'navigating'" % target)
    t.wait_for_browser_url("the browser to receive the http address", lambda u: u == target)
    check_equal(t.browser_urls(), [probe, target], "addresses opened")
    check_equal(t.page_eval("location.href"), t.front_end, "the main window's address")
    check_equal(t.requests(host=idp), [], "requests that reached the provider")


run_case(main)
