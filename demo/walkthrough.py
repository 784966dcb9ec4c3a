#!/usr/bin/python3
"""The demo's walk through one sign-in, inside the end-to-end sandbox: start the shell, click Sign in,
see the address reach the default browser, play the provider's redirect back as a mirel: link, and
take a screenshot before and after. Prints each step and what it saw."""

import argparse
import json
import os
import subprocess
import sys
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import harness  # noqa: E402


class walk:
    def __init__(self, t, out_dir):
        self.t = t
        self.out_dir = out_dir
        self.step_number = 0
        self.problems = []

    def step(self, text):
        self.step_number += 1
        print("%2d. %s" % (self.step_number, text), flush=True)

    def saw(self, text):
        print("    %s" % text, flush=True)

    def missed(self, text):
        print("    NOT SEEN: %s" % text, flush=True)
        self.problems.append(text)

    def try_wait(self, what, predicate, timeout):
        try:
            return harness.wait_for(what, predicate, timeout)
        except harness.failure:
            return None

    def screenshot(self, window, name):
        path = os.path.join(self.out_dir, name)
        try:
            self.t.screenshot(path, window=window)
            self.saw("screenshot: %s" % path)
        except subprocess.CalledProcessError as e:
            self.missed("screenshot %s (%s)" % (path, e.stderr.decode(errors="replace").strip()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    parser.add_argument("--stay", action="store_true",
                        help="leave the window open at the end, until the user closes it")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    args.floor = None
    args.build_dir = None
    t = harness.case(args)
    w = walk(t, args.out)
    idp_host = "login." + t.idp_suffix
    t.add_page("app.mirel.example", "/demo-config.js",
               "window.DEMO_CONFIG = %s;\n" % json.dumps({"idpHost": idp_host}))

    w.step("start %s (no instance running)" % args.shell)
    shell = t.launch()
    try:
        window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    except harness.failure as e:
        print("    the shell did not show its window: %s" % e)
        print("    its stderr: %s" % (shell.stderr().strip() or "(empty)"))
        return 1
    w.saw("main window 0x%x, title %r, %dx%d" % ((window, t.title(window)) + t.geometry(window)[2:]))
    try:
        load = t.wait_for_load(t.front_end)
    except harness.failure as e:
        print("    the demo page did not load: %s" % e)
        return 1
    w.saw("page loaded: %s (window.__MIREL_DESKTOP__ is %s)" %
          (load["href"], "true" if load["desktop"] else load["desktop_type"]))
    time.sleep(0.5)  # let the first frame paint
    w.screenshot(window, "01-signed-out.png")

    w.step("click \"Sign in\"")
    box = t.page_eval("(() => { const r = document.getElementById('sign-in')"
                      ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()",
                      timeout=20)
    x, y = int(box[0] + box[2] / 2), int(box[1] + box[3] / 2)
    t.click(window, x, y)
    w.saw("left click at (%d, %d) in the window" % (x, y))
    is_authorize = lambda u: u.startswith("https://%s/auth/v1/authorize" % idp_host)
    url = w.try_wait("the default browser to receive the address", lambda: next(
        (u for u in t.browser_urls() if is_authorize(u)), None), 8)
    if url is None and not t.requests(host=idp_host):
        w.saw("the click had no visible effect; clicking the button from the page instead")
        t.page_eval("document.getElementById('sign-in').click()")
        url = w.try_wait("the default browser to receive the address", lambda: next(
            (u for u in t.browser_urls() if is_authorize(u)), None), 10)
    if url:
        w.saw("the default browser received: %s" % url)
    else:
        w.missed("the authorize address in the default browser")
        shown = t.requests(host=idp_host)
        if shown:
            w.saw("instead the main window itself loaded %s%s" % (idp_host, shown[-1]["path"]))
    stayed = [r for r in t.reports("load") if is_authorize(r["report"]["href"])]
    if stayed:
        w.missed("the main window staying on the app (it showed the provider's page)")

    w.step("the browser signs the user in; the provider redirects to a mirel: link")
    # The state the page sent, from the browser's address or else from the request the server saw.
    sent = url or next(("https://%s%s" % (idp_host, r["path"]) for r in t.requests(host=idp_host)
                        if r["path"].startswith("/auth/v1/authorize")), "")
    state = (urllib.parse.parse_qs(urllib.parse.urlsplit(sent).query).get("state") or [""])[0]
    link = "mirel://auth/callback?code=demo-code&state=" + urllib.parse.quote(state)
    registered = os.path.join(os.environ["XDG_DATA_HOME"], "applications",
                              "io.quorvane.desktop.url-handler.desktop")
    handler = subprocess.run(["gio", "mime", "x-scheme-handler/mirel"], capture_output=True,
                             text=True).stdout.strip().splitlines()
    w.saw("mirel: handler: %s" % (handler[0] if handler else "none"))
    if os.path.exists(registered):
        result = subprocess.run(["gio", "open", link], capture_output=True, text=True, timeout=30)
        w.saw("gio open %s -> exit %d %s" % (link, result.returncode, result.stderr.strip()))
        delivered = result.returncode == 0
    else:
        w.missed("the shell's scheme registration (%s)" % registered)
        delivered = False
    if not delivered:
        status, _, err, seconds = t.run(link, timeout=30)
        w.saw("%s %s -> exit %d after %.2f s %s" % (args.shell, link, status, seconds, err.strip()))

    w.step("the running shell takes the link into its window")
    signed_in = w.try_wait("the signed-in page to load", lambda: next(
        (r["report"] for r in t.reports("load") if "code=demo-code" in r["report"]["href"]), None), 20)
    if signed_in:
        w.saw("page now at %s" % signed_in["href"])
        try:
            who = t.page_eval("document.getElementById('who').textContent", timeout=10)
            detail = t.page_eval("document.getElementById('detail').textContent", timeout=10)
            w.saw("it shows: Signed in as %s. %s" % (who, detail))
        except harness.failure as e:
            w.missed("the signed-in page's text (%s)" % e)
    else:
        w.missed("the page at %s?code=demo-code..." % t.front_end)
    note = w.try_wait("the page's notification", lambda: t.notifications(), 8)
    if note:
        n = note[-1]
        w.saw("notification: app %r, summary %r, body %r" % (n["app_name"], n["summary"], n["body"]))
        w.saw("urgency hint on the window: %s" % ("set" if t.urgent(window) else "not set"))
    else:
        w.missed("a desktop notification from the signed-in page")
    time.sleep(0.5)
    w.screenshot(window, "02-signed-in.png")

    print()
    if w.problems:
        print("The demo ran; %d step(s) did not show the expected effect:" % len(w.problems))
        for p in w.problems:
            print("  - %s" % p)
    else:
        print("The demo ran every step of the sign-in road.")
    print("Screenshots: %s" % args.out)
    if args.stay and shell.running():
        print("\nThe window stays open. Its pages come from the demo's local server inside the")
        print("sandbox, so links to anything else go nowhere. Close the window to end the demo.")
        shell.popen.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
