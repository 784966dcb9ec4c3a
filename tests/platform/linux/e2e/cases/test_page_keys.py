#!/usr/bin/python3
# e2e-needs: shell
"""The everyday keys of a desktop browser work in the window: F5 and Ctrl+R reload the page;
Ctrl+F opens a find bar over the page whose matches the page sees selected, stepped with Enter and
F3 (forwards) and Shift+Enter and Shift+F3 (backwards), wrapping around, with their count shown,
closed by Esc."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402
import accessibility  # noqa: E402

FIND_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>find</title></head><body>
<p><span id="first">apple</span> banana <span id="second">Apple</span> cherry
<span id="third">apple</span> damson</p>
<script src="/harness.js"></script>
</body></html>
"""

# Which span holds the page's selection (the find bar's match), or null.
SELECTED = ("(function () { var s = getSelection(); if (!s.rangeCount) return null;"
            " var n = s.anchorNode; while (n && !n.id) n = n.parentNode;"
            " return [n ? n.id : null, s.toString()]; })()")


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), check=True)


def main(t):
    t.add_page(t.app_host, "find.html", FIND_PAGE)
    shell = t.launch(unset=("NO_AT_BRIDGE",))
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    t.click(window, 700, 600)

    # Reload.
    for keys in (["F5"], ["ctrl+r"]):
        loads = len([r for r in t.reports("load") if r["report"]["href"] == t.front_end])
        key(*keys)
        wait_for("%s to reload the page" % "+".join(keys), lambda: len(
            [r for r in t.reports("load") if r["report"]["href"] == t.front_end]) > loads,
            timeout=20)

    # Find in page.
    t.page_eval("(setTimeout(function () { location.href = '/find.html'; }, 50), 1)")
    t.wait_for_load(t.origin + "/find.html")
    accessibility.wait_for_application()

    def find_field():
        app = accessibility.application()
        return next((node for role, name, node in accessibility.nodes(
            app, skip_roles=("document web",)) if role == "text" and name == "Find in page"),
            None) if app else None
    field = wait_for("the find bar's field in the accessibility tree", find_field, timeout=20)
    check(not accessibility.showing(field), "the find bar is hidden before Ctrl+F")
    key("ctrl+f")
    wait_for("Ctrl+F to show the find bar", lambda: accessibility.showing(field), timeout=10)
    subprocess.run(["xdotool", "type", "--delay", "30", "apple"], check=True)

    def selected(span):
        return wait_for("the match in #%s to be selected (now %r)" % (span, t.page_eval(SELECTED)),
                        lambda: t.page_eval(SELECTED) == [span, "apple" if span != "second"
                                                          else "Apple"], timeout=15)
    selected("first")

    def count_label():
        app = accessibility.application()
        return [accessibility.text_of(node) or name for role, name, node in accessibility.nodes(
            app, skip_roles=("document web",)) if role == "label"]
    wait_for("the find bar to show the count (labels %r)" % count_label(),
             lambda: "3 matches" in count_label(), timeout=10)
    for keys, span in ((["Return"], "second"), (["F3"], "third"), (["Return"], "first"),
                       (["shift+F3"], "third"), (["shift+Return"], "second"),
                       (["shift+Return"], "first")):
        key(*keys)
        selected(span)
    key("Escape")
    wait_for("Esc to close the find bar", lambda: not accessibility.showing(field), timeout=10)
    # Keys reach the page again once the bar is closed.
    check(t.page_eval("document.hasFocus()"), "the page has the focus back")

    check(shell.running(), "the shell is still running")


run_case(main)
