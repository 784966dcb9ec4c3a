#!/usr/bin/python3
"""A scripted default browser: signs in at the identity provider as a user would, then hands the
provider's answer back to the desktop.

usage: scripted_browser.py --plan PLAN.json URL...

For each address it is asked to open it fetches the page, fills in and submits each form the
provider shows (the login form with the plan's name and password, then the consent form), keeps
the provider's cookies, and follows redirects until one leaves http(s): the provider's answer, a
link of the app's own scheme. It then opens that link the way the desktop does, with the plan's
opener (`gio open` by default). Standard library only.

The plan (JSON) may hold:
  login, password   what the user types into the login form
  callback          "as-is" (default), or "wrong-state": the state in the link is replaced,
                    as an attacker's or a stale link would carry
  opener            the command that opens the link, the link appended (default ["gio", "open"])
  log               JSON-lines file of what happened (pages, the link, the opener's status)
  record            a file each address asked for is appended to, as the recording browser does
  pages             a folder to keep each page the provider showed, as NN-title.html
  ca                the CA file to trust (default: the system's)
  connect           {"host": "127.0.0.1:port"}: reach host over plain http at that address,
                    telling it (X-Forwarded-Proto/Host) that the client used https and host
"""

import argparse
import html.parser
import http.client
import http.cookiejar
import json
import os
import re
import ssl
import subprocess
import sys
import time
import urllib.parse
import urllib.request

MAX_STEPS = 20


class form_reader(html.parser.HTMLParser):
    """The page's title, first heading and forms: action, method, the inputs with their values."""

    def __init__(self):
        super().__init__()
        self.title = ""
        self.heading = ""
        self.forms = []
        self.m_in = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("title", "h1"):
            self.m_in = tag
        elif tag == "form":
            self.forms.append({"action": a.get("action") or "", "method":
                               (a.get("method") or "get").lower(), "inputs": []})
        elif tag == "input" and self.forms and a.get("name"):
            self.forms[-1]["inputs"].append((a["name"], (a.get("type") or "text").lower(),
                                             a.get("value") or ""))

    def handle_endtag(self, tag):
        if tag == self.m_in:
            self.m_in = None

    def handle_data(self, data):
        if self.m_in == "title":
            self.title += data
        elif self.m_in == "h1" and not self.heading:
            self.heading = data.strip()


class browser:
    def __init__(self, plan):
        self.plan = plan
        self.cookies = http.cookiejar.CookieJar()
        self.ssl = ssl.create_default_context(cafile=plan.get("ca") or None)
        self.page_count = 0

    def log(self, **record):
        if not self.plan.get("log"):
            return
        record["time"] = time.time()
        with open(self.plan["log"], "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")

    def request(self, method, url, body=None, referer=None):
        """One request without following redirects: (status, headers, body bytes)."""
        parts = urllib.parse.urlsplit(url)
        carrier = urllib.request.Request(url, method=method)
        self.cookies.add_cookie_header(carrier)
        headers = {"User-Agent": "mirel-e2e-scripted-browser", "Accept": "text/html,*/*"}
        headers.update(carrier.header_items())
        if referer:
            headers["Referer"] = referer
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            # A form's post names the origin of the page that sent it, as a browser's does.
            sender = urllib.parse.urlsplit(referer or url)
            headers["Origin"] = "%s://%s" % (sender.scheme, sender.netloc)
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        via = (self.plan.get("connect") or {}).get(parts.hostname)
        if via:
            host, _, port = via.rpartition(":")
            connection = http.client.HTTPConnection(host, int(port), timeout=30)
            headers["X-Forwarded-Proto"] = parts.scheme
            headers["X-Forwarded-Host"] = parts.netloc
        elif parts.scheme == "https":
            connection = http.client.HTTPSConnection(parts.hostname, parts.port or 443,
                                                     context=self.ssl, timeout=30)
        else:
            connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=30)
        headers["Host"] = parts.netloc
        connection.request(method, target, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        self.cookies.extract_cookies(response, carrier)
        connection.close()
        return response.status, response, data

    def keep_page(self, title, data):
        folder = self.plan.get("pages")
        if not folder:
            return None
        os.makedirs(folder, exist_ok=True)
        self.page_count += 1
        name = "%02d-%s.html" % (self.page_count, re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-"))
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def fill_in(self, form):
        """The form's fields as a user would send them: name and password typed in, the rest as
        the page set them."""
        fields = []
        for name, kind, value in form["inputs"]:
            if kind == "password":
                value = self.plan.get("password", "")
            elif kind in ("text", "email") and name in ("login", "username", "email"):
                value = self.plan.get("login", "")
            fields.append((name, value))
        return urllib.parse.urlencode(fields)

    def sign_in(self, url):
        """Walks the provider's pages from url; returns the first address that leaves http(s)."""
        method, body, referer = "GET", None, None
        for _ in range(MAX_STEPS):
            status, response, data = self.request(method, url, body, referer)
            self.log(event="response", method=method, url=url, status=status)
            location = response.getheader("Location")
            if status in (301, 302, 303, 307, 308) and location:
                target = urllib.parse.urljoin(url, location)
                if urllib.parse.urlsplit(target).scheme not in ("http", "https"):
                    return target
                if status in (301, 302, 303):
                    method, body = "GET", None
                referer, url = url, target
                continue
            page = form_reader()
            page.feed(data.decode("utf-8", "replace"))
            name = page.heading or page.title.strip() or "page"
            kept = self.keep_page(name, data)
            self.log(event="page", url=url, status=status, title=page.title.strip(),
                     heading=page.heading, forms=len(page.forms), kept=kept)
            if status != 200 or not page.forms:
                raise RuntimeError("the provider's page at %s (status %d) has no form to go on "
                                   "with: %s" % (url, status, data[:300]))
            form = page.forms[0]
            referer, url = url, urllib.parse.urljoin(url, form["action"] or url)
            if form["method"] == "post":
                method, body = "POST", self.fill_in(form)
            else:
                method, body = "GET", None
                url = url.split("?", 1)[0] + "?" + self.fill_in(form)
        raise RuntimeError("no answer for the app after %d steps" % MAX_STEPS)

    def hand_back(self, link):
        """Opens the app's link with the desktop's opener; returns the opener's exit status."""
        if self.plan.get("callback") == "wrong-state":
            parts = urllib.parse.urlsplit(link)
            query = [(k, "forged-" + v if k == "state" else v)
                     for k, v in urllib.parse.parse_qsl(parts.query, keep_blank_values=True)]
            link = urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query)))
        opener = self.plan.get("opener") or ["gio", "open"]
        env = dict(os.environ)
        # The desktop's environment, not the test's setting for the shell that started us.
        env.pop("G_DEBUG", None)
        done = subprocess.run(opener + [link], env=env, capture_output=True, text=True,
                              timeout=60)
        self.log(event="opened", link=link, opener=opener, status=done.returncode,
                 stderr=done.stderr.strip())
        return done.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plan", required=True)
    parser.add_argument("urls", nargs="+")
    args = parser.parse_args()
    with open(args.plan, encoding="utf-8") as f:
        plan = json.load(f)
    status = 0
    for url in args.urls:
        if plan.get("record"):
            with open(plan["record"], "a", encoding="utf-8") as f:
                f.write(url + "\n")
        b = browser(plan)
        b.log(event="asked", url=url)
        try:
            link = b.sign_in(url)
        except Exception as e:  # the log says why; the exit status says that it failed
            b.log(event="failed", url=url, error=str(e))
            print("scripted browser: %s" % e, file=sys.stderr)
            status = 1
            continue
        b.log(event="answer", link=link)
        status = max(status, 1 if b.hand_back(link) else 0)
    return status


if __name__ == "__main__":
    sys.exit(main())
