#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""On a Wayland session (sway, headless): a second launch whose XDG_ACTIVATION_TOKEN is 5 kB, more
than a Wayland message can carry, still has its link applied; the running instance drops the token
with one line on stderr and keeps running, and the next launch with a real token is applied and
brings the window to the front."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402


def main(t):
    t.start_sway(activation="focus")
    shell = t.launch()
    view = t.wait_for_sway_view("the main window to map on sway",
                                lambda v: v.get("pid") == shell.pid)
    app_id = view["app_id"]
    t.wait_for_load(t.front_end)

    def ours():
        views = t.sway_views(app_id)
        return views[0] if views else {}

    status, _, err, _ = t.run("mirel://auth/callback?code=long", timeout=30,
                              env={"XDG_ACTIVATION_TOKEN": "x" * 5000})
    check_equal(status, 0, "exit status of the launch with the long token (stderr %r)" % err)
    t.wait_for_load(t.front_end + "?code=long")
    check(shell.running(), "the running instance ended after the long token")

    # A real launch afterwards: its link is applied and its token brings the window forward.
    t.swaymsg("workspace", "2")
    wait_for("the window to lose the focus", lambda: not ours().get("focused"), timeout=20)
    status, _, err, _ = t.run("mirel://auth/callback?code=after", timeout=30,
                              env={"XDG_ACTIVATION_TOKEN": t.activation_token()})
    check_equal(status, 0, "exit status of the real launch (stderr %r)" % err)
    t.wait_for_load(t.front_end + "?code=after")
    wait_for("the window to take the focus with the real token", lambda: ours().get("focused"),
             timeout=20)
    check(shell.running(), "the running instance keeps running")
    lines = [line for line in shell.stderr().splitlines() if line.startswith("mirel: dropped")]
    check_equal(lines, ["mirel: dropped from a later launch: "
                        "the activation token (5000 bytes, limit 1024)"],
                "what the running instance said it dropped")


run_case(main)
