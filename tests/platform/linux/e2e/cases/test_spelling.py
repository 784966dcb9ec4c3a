#!/usr/bin/python3
# e2e-needs: shell
"""A misspelt word in a text field is marked, and the field's context menu offers the corrections,
in the desktop's language; in the C locale, where the desktop names none, in English, as browsers
check there (hunspell-en-us is installed for tests): a correct English word is not marked."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, run_case, wait_for  # noqa: E402
import accessibility  # noqa: E402

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>spelling</title>
<style>body { margin: 0; font: 16px sans-serif; }</style></head><body>
<textarea id="field" spellcheck="true" cols="30" style="position: absolute; left: 20px; top: 20px"
>%s</textarea>
<script src="/harness.js"></script>
</body></html>
"""

LOCALE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")

# (name, locale variables set (the others unset), the field's word, whether it is marked)
CASES = [
    ("the C locale", {"LANG": "C.UTF-8"}, "speling", True),
    ("the C locale, a correct word", {"LANG": "C.UTF-8"}, "spelling", False),
    ("no locale set", {}, "speling", True),
    ("the desktop's English", {"LANGUAGE": "en_US", "LANG": "C.UTF-8"}, "speling", True),
]
EDITING = ("Cut", "Copy", "Paste", "Select All")
SPELLING = ("spelling", "Ignore Spelling", "Learn Spelling")


def field_menu(t, window):
    """The items of the field's context menu once its editing items are shown."""
    t.page_eval("(document.getElementById('field').focus(), 1)")
    x, y = t.page_eval("(function () { var r = document.getElementById('field')"
                       ".getBoundingClientRect(); return [Math.round(r.left + 8),"
                       " Math.round(r.top + r.height / 2)]; })()")
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "3"],
                   check=True)
    return wait_for("the field's editing items in its context menu",
                    lambda: all(e in accessibility.menu_items() for e in EDITING) and
                    accessibility.menu_items(), timeout=20)


def main(t):
    check(os.path.exists("/usr/share/hunspell/en_US.dic"), "no English dictionary installed")
    for row, (name, variables, word, marked) in enumerate(CASES):
        # Each run's page has its own address: the reports of the last run's stay.
        page = "spelling-%d.html" % row
        t.add_page(t.app_host, page, PAGE % word)
        shell = t.launch(unset=("NO_AT_BRIDGE",) + LOCALE_VARIABLES, env=variables)
        window = t.wait_for_window("the main window (%s)" % name)
        t.page_eval("(setTimeout(function () { location.href = '/%s'; }, 50), 1)" % page)
        t.wait_for_load(t.origin + "/" + page)
        accessibility.wait_for_application()
        items = field_menu(t, window)
        if marked:
            # The suggestions come a moment after the menu's first items.
            items = wait_for("the corrections in the context menu (%s; now %r)" % (name, items),
                             lambda: all(s in accessibility.menu_items() for s in SPELLING) and
                             accessibility.menu_items(), timeout=20)
        else:
            # Give the corrections the time they would take to come.
            time.sleep(1.5)
            items = accessibility.menu_items()
            check(not any(s in items for s in SPELLING),
                  "%s: the word is marked: %r" % (name, items))
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        shell.stop()


run_case(main)
