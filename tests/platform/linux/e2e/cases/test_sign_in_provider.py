#!/usr/bin/python3
# e2e-needs: shell
"""Sign-in with parts nobody here wrote: the demo app signs in with oidc-client-ts against
oidc-provider. A click on "Sign in" sends the authorization request to the default browser, a
scripted browser that signs in at the provider's own login and consent pages and opens the
provider's mirel: answer through the desktop; the second launch hands it to the running shell,
and the app completes the sign-in with the library's own state, nonce and PKCE checks. A link
whose state was changed leaves the app signed out, with the library's error."""

import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402

CLIENT_ID = "mirel-desktop"
REDIRECT_URI = "mirel://auth/callback"
SCRIPTED_AGENT = "mirel-e2e-scripted-browser"
# The sign-in states oidc-client-ts keeps in the app's storage until an answer spends them.
STORED_STATES = "Object.keys(localStorage).filter((k) => k.startsWith('oidc.')).length"

ROWS = [
    {"name": "a user signs in", "plan": {"login": "ada", "password": "correct horse"},
     "shows": "signed-in", "who": "Ada Lovelace"},
    {"name": "a callback whose state was changed",
     "plan": {"login": "grace", "password": "correct horse", "callback": "wrong-state"},
     "shows": "failed", "error": "Sign-in failed: No matching state found in storage"},
]


def query_of(url):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query, keep_blank_values=True))


def walk(t, row, issuer):
    idp_host = urllib.parse.urlsplit(issuer).hostname
    t.use_scripted_browser(**row["plan"])
    requests_before = len(t.requests(host=idp_host))
    reports_before = len(t.reports())
    # The scripted browser's log holds the earlier rows too: this row reads what follows them.
    asked_before = len(t.scripted_browser_log("asked"))
    answers_before = len(t.scripted_browser_log("answer"))
    opened_before = len(t.scripted_browser_log("opened"))
    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    wait_for("the app's page to load in this shell", lambda: [
        r for r in t.reports()[reports_before:] if r["report"].get("kind") == "load"
        and r["report"]["href"] == t.front_end])
    check_equal(t.page_eval("document.body.dataset.signIn", timeout=20), "signed-out",
                "the app before signing in")
    stored_before = t.page_eval(STORED_STATES)

    # A real click on the button; the library builds the request (PKCE S256, state, nonce) and
    # assigns the address, which the shell hands to the default browser.
    box = t.page_eval("(() => { const r = document.getElementById('sign-in')"
                      ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
    t.click(window, int(box[0] + box[2] / 2), int(box[1] + box[3] / 2))
    asked = wait_for("the scripted browser to be asked for the authorization address", lambda: [
        r for r in t.scripted_browser_log("asked")[asked_before:]
        if r["url"].startswith(issuer + "/auth/v1/authorize?")])[0]["url"]
    sent = query_of(asked)
    for name, value in (("client_id", CLIENT_ID), ("redirect_uri", REDIRECT_URI),
                        ("response_type", "code"), ("code_challenge_method", "S256")):
        check_equal(sent.get(name), value, "%s of the authorization request" % name)
    for name in ("code_challenge", "state", "nonce"):
        check(len(sent.get(name, "")) >= 16, "the request's %s is the library's: %r" % (name, sent))

    opened = wait_for("the scripted browser to open the provider's answer", lambda:
                      t.scripted_browser_log("opened")[opened_before:], timeout=60)[0]
    answers = t.scripted_browser_log("answer")[answers_before:]
    check_equal(len(answers), 1, "the provider's answers to this sign-in")
    answer = answers[0]["link"]
    check(answer.startswith(REDIRECT_URI + "?code="), "the provider's answer: %r" % answer)
    check_equal(query_of(answer)["state"], sent["state"], "the state the provider sent back")
    check_equal(query_of(answer)["iss"], issuer, "the issuer named in the answer")
    check_equal(opened["status"], 0, "gio open's exit status (stderr %r)" % opened["stderr"])

    shows = wait_for("the app to finish the sign-in", lambda: t.page_eval(
        "document.body.dataset.signIn === 'signed-out' ? '' : document.body.dataset.signIn"),
        timeout=60)
    check_equal(shows, row["shows"], "what the app shows")
    # Only the scripted browser went to the provider's pages; the window stayed on the app.
    pages = [r for r in t.requests(host=idp_host)[requests_before:]
             if not r["path"].startswith(("/token", "/.well-known/", "/jwks"))]
    check(pages and all(r["user_agent"] == SCRIPTED_AGENT for r in pages),
          "requests for the provider's pages: %r" % [(r["path"], r["user_agent"]) for r in pages])
    redeemed = [r for r in t.requests(host=idp_host)[requests_before:]
                if r["path"] == "/token" and r["method"] == "POST"]
    stored = t.page_eval(STORED_STATES)
    if row["shows"] == "signed-in":
        check_equal(t.page_eval("document.getElementById('who').textContent"), row["who"],
                    "the user's name")
        profile = t.page_eval("manager.getUser().then((u) => u && u.profile)")
        check_equal((profile["iss"], profile["aud"], profile["name"]),
                    (issuer, CLIENT_ID, row["who"]), "the ID token's issuer, audience and name")
        check_equal([r["status"] for r in redeemed], [200], "the app's code redemptions")
        check_equal(stored, stored_before, "sign-in states left in the app's storage")
        check_equal(t.page_eval("location.href"), t.front_end, "the address after the sign-in")
        note = t.wait_for_notification("the app's notification", lambda n:
                                       n["summary"] == "Signed in")
        check_equal(note["body"], "Welcome, %s." % row["who"], "the notification's body")
    else:
        check_equal(t.page_eval("document.getElementById('error').textContent"), row["error"],
                    "the library's error")
        check_equal(t.page_eval("manager.getUser()"), None, "the signed-in user")
        check_equal(redeemed, [], "the app's code redemptions")
        check_equal(stored, stored_before + 1, "the sign-in state the forged answer did not match")
    check(shell.running(), "the shell keeps running")
    shell.stop()


def cors_origin_of_token_endpoint(t, issuer, origin):
    """The Access-Control-Allow-Origin the token endpoint answers a page of origin with."""
    request = urllib.request.Request(issuer + "/token", method="POST", data=urllib.parse.urlencode(
        {"grant_type": "authorization_code", "code": "spent", "client_id": CLIENT_ID,
         "redirect_uri": REDIRECT_URI, "code_verifier": "v" * 43}).encode(),
        headers={"Origin": origin, "Content-Type": "application/x-www-form-urlencoded"})
    try:
        response = urllib.request.urlopen(request, context=ssl.create_default_context(cafile=t.ca),
                                          timeout=10)
    except urllib.error.HTTPError as e:
        response = e
    with response:
        return response.headers.get("Access-Control-Allow-Origin")


def main(t):
    issuer = t.start_identity_provider(redirect_uri=REDIRECT_URI, client_id=CLIENT_ID)
    t.serve_demo_app(clientId=CLIENT_ID, redirectUri=REDIRECT_URI)
    for row in ROWS:
        print("row: %s" % row["name"], flush=True)
        walk(t, row, issuer)
    # The token endpoint lets the app's pages read its answers, and no other origin's.
    for origin, allowed in ((t.origin, t.origin), ("https://other.example", None)):
        check_equal(cors_origin_of_token_endpoint(t, issuer, origin), allowed,
                    "the token endpoint's CORS answer to %s" % origin)


run_case(main)
