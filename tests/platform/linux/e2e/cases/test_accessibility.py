#!/usr/bin/python3
# e2e-needs: shell
"""Screen readers reach the page: with the web process sandboxed, the page's headings, buttons,
links, fields and text are read over AT-SPI, each with its role and name, as a screen reader
reads them."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402
import accessibility  # noqa: E402

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Account</title></head><body>
<h1>Account overview</h1>
<h2>Recent activity</h2>
<p>Three invoices are waiting.</p>
<button>Pay now</button>
<label for="ref">Reference</label> <input id="ref" value="INV-7">
<a href="/help.html">Read the help</a>
<script src="/harness.js"></script>
</body></html>
"""


def main(t):
    t.add_page(t.app_host, "account.html", PAGE)
    shell = t.launch(unset=("NO_AT_BRIDGE",))
    t.wait_for_window()
    t.wait_for_load(t.front_end)
    t.page_eval("(setTimeout(function () { location.href = '/account.html'; }, 50), 1)")
    t.wait_for_load(t.origin + "/account.html")

    web = t.web_processes(shell)
    check(web, "the shell runs a web process")
    check(os.readlink("/proc/%d/ns/mnt" % web[-1]) != os.readlink("/proc/%d/ns/mnt" % shell.pid),
          "the web process runs in a sandbox of its own (another mount namespace)")

    page = accessibility.wait_for_document("Account")

    def read():
        return [(role, name, accessibility.text_of(node))
                for role, name, node in accessibility.nodes(page)[1:]]
    found = wait_for("the page's nodes over AT-SPI",
                     lambda: (lambda r: r if any(x[0] == "link" for x in r) else None)(read()),
                     timeout=20)
    roles_and_names = [(role, name) for role, name, _ in found]
    for wanted in (("heading", "Account overview"), ("heading", "Recent activity"),
                   ("push button", "Pay now"), ("entry", "Reference"),
                   ("link", "Read the help")):
        check(wanted in roles_and_names, "%r is read over AT-SPI; read: %r" % (wanted, found))
    paragraphs = [text for role, _, text in found if role == "paragraph"]
    check_equal(paragraphs, ["Three invoices are waiting."], "the paragraph's text")
    entry = next(text for role, name, text in found if role == "entry")
    check_equal(entry, "INV-7", "the field's text")
    headings = [name for role, name, _ in found if role == "heading"]
    check_equal(headings, ["Account overview", "Recent activity"], "headings, in page order")


run_case(main)
