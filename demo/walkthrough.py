#!/usr/bin/python3
"""The demo's walk through one sign-in, inside the end-to-end sandbox: start the shell with the demo
app, click Sign in, see the app's oidc-client-ts request reach the default browser (a scripted one,
which signs in at oidc-provider's own login and consent pages), see the provider's mirel: answer
come back through the desktop to the running shell and the app finish the sign-in. Takes pictures
of the app signed out, the provider's login page and the app signed in. Prints each step and what
it saw."""

import argparse
import json
import os
import subprocess
import sys
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "platform", "linux", "e2e"))
import harness  # noqa: E402

CLIENT_ID = "mirel-desktop"
REDIRECT_URI = "mirel://auth/callback"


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

    def picture_of_page(self, page, url, name):
        """A picture of a page the scripted browser kept, drawn by WebKit in a window of its own."""
        # In the run user's own folder: the viewer is a browser engine, so it runs as that user.
        ready = os.path.join(os.environ["XDG_RUNTIME_DIR"], name + ".ready")
        viewer = self.t.launch(os.path.join(here, "show_page.py"), page, url, "the provider's page",
                               ready, program="/usr/bin/python3")
        try:
            window = harness.wait_for("the page's window", lambda: self.t.windows(
                pid=viewer.pid, class_name=None), 20)[0]
            harness.wait_for("the page to load", lambda: os.path.exists(ready), 20)
            time.sleep(0.5)  # let the loaded page paint
            self.saw("the login page the browser was shown, drawn again by WebKit:")
            self.screenshot(window, name)
        except harness.failure as e:
            self.missed("a picture of the provider's login page (%s)" % e)
        finally:
            viewer.stop()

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
    parser.add_argument("--build-dir", required=True, help="the build, with its sign-in parts")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    parser.add_argument("--stay", action="store_true",
                        help="leave the window open at the end, until the user closes it")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    args.floor = None
    t = harness.case(args)
    w = walk(t, args.out)

    w.step("start the identity provider (oidc-provider) and make the scripted browser the default")
    issuer = t.start_identity_provider(redirect_uri=REDIRECT_URI, client_id=CLIENT_ID)
    w.saw("issuer %s, authorization endpoint %s/auth/v1/authorize" % (issuer, issuer))
    t.add_page(t.app_host, "/demo-config.js", "window.DEMO_CONFIG = %s;\n" % json.dumps(
        {"authority": issuer, "clientId": CLIENT_ID, "redirectUri": REDIRECT_URI}))
    pages = os.path.join(t.run_dir, "provider-pages")
    t.use_scripted_browser(login="ada", password="demo", pages=pages)
    w.saw("the default browser for https signs in as \"ada\" and opens the answer with gio open")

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

    w.step("click \"Sign in\": oidc-client-ts builds the request and assigns the address")
    box = t.page_eval("(() => { const r = document.getElementById('sign-in')"
                      ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()",
                      timeout=20)
    x, y = int(box[0] + box[2] / 2), int(box[1] + box[3] / 2)
    t.click(window, x, y)
    w.saw("left click at (%d, %d) in the window" % (x, y))
    is_authorize = lambda u: u.startswith(issuer + "/auth/v1/authorize?")  # noqa: E731
    url = w.try_wait("the default browser to receive the address", lambda: next(
        (u for u in t.browser_urls() if is_authorize(u)), None), 20)
    if url:
        sent = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))
        w.saw("the default browser received %s/auth/v1/authorize with" % issuer)
        for name in ("client_id", "redirect_uri", "response_type", "scope", "state", "nonce",
                     "code_challenge", "code_challenge_method"):
            w.saw("  %s=%s" % (name, sent.get(name, "(none)")))
    else:
        w.missed("the authorize address in the default browser")
    if [r for r in t.reports("load") if is_authorize(r["report"]["href"])]:
        w.missed("the main window staying on the app (it showed the provider's page)")

    w.step("the browser signs the user in at the provider's own pages")
    opened = w.try_wait("the browser to open the provider's answer",
                        lambda: t.scripted_browser_log("opened"), 30)
    for r in t.scripted_browser_log("page"):
        w.saw("page %r at %s: filled in and submitted" % (r["heading"], r["url"]))
    if opened:
        w.saw("the provider redirected to %s" % opened[0]["link"])
        w.saw("gio open -> exit %d %s" % (opened[0]["status"], opened[0]["stderr"]))
    else:
        w.missed("the provider's mirel: answer (%s)" % (
            t.scripted_browser_log("failed") or "nothing logged"))
    login = next((r for r in t.scripted_browser_log("page") if r["kept"]), None)
    if login:
        w.picture_of_page(login["kept"], login["url"], "02-provider-login.png")

    w.step("the running shell takes the link; the app finishes the sign-in")
    shows = w.try_wait("the app to finish the sign-in", lambda: t.page_eval(
        "document.body.dataset.signIn === 'signed-out' ? '' : document.body.dataset.signIn"), 30)
    if shows == "signed-in":
        who = t.page_eval("document.getElementById('who').textContent")
        detail = t.page_eval("document.getElementById('detail').textContent")
        w.saw("it shows: Signed in as %s. %s" % (who, detail))
        w.saw("address now %s (the spent code is out of it)" % t.page_eval("location.href"))
    elif shows == "failed":
        w.missed("the sign-in (%s)" % t.page_eval("document.getElementById('error').textContent"))
    else:
        w.missed("the signed-in page")
    note = w.try_wait("the page's notification", lambda: t.notifications(), 8)
    if note:
        n = note[-1]
        w.saw("notification: app %r, summary %r, body %r" % (n["app_name"], n["summary"], n["body"]))
        w.saw("urgency hint on the window: %s" % ("set" if t.urgent(window) else "not set"))
    else:
        w.missed("a desktop notification from the signed-in page")
    time.sleep(0.5)
    w.screenshot(window, "03-signed-in.png")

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
    return 1 if w.problems else 0


if __name__ == "__main__":
    sys.exit(main())
