#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""On a Wayland session (sway, headless): the window's title and app id match the installed desktop
entry; a second launch with a link and the compositor's activation token brings the window to the
front; __mirelNotify while the window is unfocused marks it urgent, and focusing it clears that."""

import glob
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402


def desktop_entry(build_dir):
    """(file id without .desktop, StartupWMClass) of the desktop entry the build installs."""
    paths = glob.glob(os.path.join(build_dir, "packaging", "linux", "*.desktop"))
    check(len(paths) == 1, "one desktop entry in the build, found %r" % paths)
    wm_class = None
    with open(paths[0], encoding="utf-8") as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                wm_class = line.split("=", 1)[1].strip()
    return os.path.basename(paths[0])[:-len(".desktop")], wm_class


def main(t):
    file_id, wm_class = desktop_entry(t.build_dir)
    t.start_sway(activation="focus")
    shell = t.launch()
    view = t.wait_for_sway_view("the main window to map on sway",
                                lambda v: v.get("pid") == shell.pid)
    check_equal(view.get("name"), "mirel", "window title on sway")
    check(view.get("app_id") in (file_id, wm_class),
          "app id %r matches neither the desktop entry's file id %r nor its StartupWMClass %r"
          % (view.get("app_id"), file_id, wm_class))
    app_id = view["app_id"]
    t.wait_for_load(t.front_end)

    def ours():
        views = t.sway_views(app_id)
        return views[0] if views else {}

    # Another workspace takes the focus: the window is neither focused nor visible.
    t.swaymsg("workspace", "2")
    wait_for("the window to lose the focus", lambda: not ours().get("focused"), timeout=20)

    # The launcher's token travels with the hand-over and the window comes to the front with it.
    token = t.activation_token()
    status, _, err, _ = t.run("mirel://auth/callback?code=wayland", timeout=30,
                              env={"XDG_ACTIVATION_TOKEN": token})
    check_equal(status, 0, "exit status of the second launch (stderr %r)" % err)
    t.wait_for_load(t.front_end + "?code=wayland")
    wait_for("the window to take the focus after the second launch",
             lambda: ours().get("focused"), timeout=20)
    check(not ours().get("urgent"), "a focused window is not urgent")

    # Attention: with sway marking activation requests urgent, an unfocused window asks for it.
    t.swaymsg("focus_on_window_activation", "urgent")
    t.swaymsg("workspace", "2")
    wait_for("the window to lose the focus again", lambda: not ours().get("focused"), timeout=20)
    t.page_eval("__mirelNotify('Signed in', 'Welcome back')")
    t.wait_for_notification("the notification", lambda n: n.get("summary") == "Signed in")
    wait_for("the window to be marked urgent", lambda: ours().get("urgent"), timeout=20)
    check(not ours().get("focused"), "asking for attention does not take the focus")

    t.swaymsg("[app_id=%s]" % app_id, "focus")
    wait_for("focus to clear the urgency", lambda: ours().get("focused") and not ours().get("urgent"),
             timeout=20)

    # A focused window asks for nothing: no urgency comes back.
    t.page_eval("__mirelNotify('Again', '')")
    t.wait_for_notification("the second notification", lambda n: n.get("summary") == "Again")
    time.sleep(1)  # an activation request would have been answered by now
    check(not ours().get("urgent"), "a focused window was marked urgent")


run_case(main)
