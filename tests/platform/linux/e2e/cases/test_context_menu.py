#!/usr/bin/python3
# e2e-needs: shell
"""The context menu holds only what the shell's menu rule allows, read as the user sees it (the
popped-up menu, over AT-SPI): a link offers to copy its address, an image to copy it or its
address, a text field its editing items with spelling suggestions for a misspelt word (checked in
the desktop's language); nothing opens a second window, downloads or saves, nothing inspects in a
release build (developer tools off), and plain text, whose items would all be navigation, shows
no menu (a debug build offers "Inspect Element" there)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402
import accessibility  # noqa: E402

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>menu</title>
<style>body { margin: 0; font: 16px sans-serif; } div { position: absolute; left: 20px; }</style>
</head><body>
<div style="top: 20px"><span id="plain">Plain words here.</span></div>
<div style="top: 80px"><a id="link" href="/elsewhere.html">a link to elsewhere</a></div>
<div style="top: 140px"><img id="image" src="/square.svg" width="64" height="64" alt="square"></div>
<div style="top: 240px"><textarea id="field" spellcheck="true" cols="30">speling</textarea></div>
<div style="top: 340px"><span id="selected">Copy these words.</span></div>
<script src="/harness.js"></script>
</body></html>
"""
SQUARE = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
          '<rect width="64" height="64" fill="teal"/></svg>')

REFUSED = ("Open Link", "Open Link in New Window", "Download Linked File", "Open Image in New Window",
           "Download Image", "Inspect Element", "Back", "Forward", "Stop", "Reload")

# (element, script run first, exact items or None, items that must be there)
CASES = [
    ("plain", None, [], ()),
    ("link", None, ["Copy Link Location"], ()),
    ("image", None, ["Copy Image", "Copy Image Address"], ()),
    ("selected", "getSelection().selectAllChildren(document.getElementById('selected'))",
     ["Copy"], ()),
    ("field", "document.getElementById('field').focus()", None,
     ("spelling", "Ignore Spelling", "Learn Spelling", "Cut", "Copy", "Paste", "Select All")),
]


def main(t):
    t.add_page(t.app_host, "menu.html", PAGE)
    t.add_page(t.app_host, "square.svg", SQUARE)
    # The desktop's language: spelling is checked in it (hunspell-en-us is installed for tests).
    shell = t.launch(unset=("NO_AT_BRIDGE",), env={"LANGUAGE": "en_US"})
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    t.page_eval("(setTimeout(function () { location.href = '/menu.html'; }, 50), 1)")
    t.wait_for_load(t.origin + "/menu.html")
    t.page_eval("new Promise(function (done) { var i = document.getElementById('image');"
                " i.complete ? done(1) : i.onload = function () { done(1); }; })")
    accessibility.wait_for_application()

    devtools = t.devtools_by_default()
    for element, prepare, exact, wanted in CASES:
        if devtools and exact is not None:
            exact = exact + ["Inspect Element"]
        if prepare:
            t.page_eval("(%s, 1)" % prepare)
        x, y = t.page_eval("(function () { var r = document.getElementById(%r)"
                           ".getBoundingClientRect(); return [Math.round(r.left + 8),"
                           " Math.round(r.top + r.height / 2)]; })()" % element)
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                        "click", "3"], check=True)
        if not exact and exact is not None:
            # Nothing is shown: give a menu the time it would take to come up.
            time.sleep(1.5)
            items = accessibility.menu_items()
        else:
            items = wait_for("the context menu of %s" % element,
                             lambda: accessibility.menu_items(), timeout=20)
            if wanted:
                # Spelling suggestions come a moment after the menu's first items.
                wait_for("%r in the context menu of %s (now %r)" % (wanted, element, items),
                         lambda: all(w in accessibility.menu_items() for w in wanted), timeout=20)
                items = accessibility.menu_items()
        if exact is not None:
            check_equal(items, exact, "the context menu of %s" % element)
        for name in [n for n in REFUSED if not (devtools and n == "Inspect Element")]:
            check(name not in items, "the context menu of %s offers %r: %r" % (element, name, items))
        if items:
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            wait_for("the context menu of %s to close" % element,
                     lambda: not accessibility.menu_items(), timeout=10)
    check(shell.running(), "the shell is still running")


run_case(main)
