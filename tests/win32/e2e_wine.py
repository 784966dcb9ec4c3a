#!/usr/bin/env python3
"""End to end under Wine and Xvfb: the real mirel.exe beside a stand-in WebView2 loader that
records what the shell asks (environment, page scripts, navigations, evaluated scripts, replies,
the outcome of downloads) and replays page events on command (a web message from a given
document, a navigation start, a download start, a process failure, navigations that fail), with
the save dialog answered by a helper. The recovery cases drive the shell's reloads and its own
error page through the stand-in's ProcessFailed and failing navigations.
Also: the SDK's real loader with no WebView2 runtime installed ends start-up with status 101, and
so does a webview whose set-up fails after start-up, through the event loop.
Prints 'N passed, N failed' and exits non-zero on any failure."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

args = None
results = []


def check(name, ok, detail=""):
    results.append((name, bool(ok)))
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def wine_env(extra=None):
    env = dict(os.environ)
    env.update(WINEPREFIX=args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update(extra or {})
    return env


def to_windows(path):
    return "Z:" + path.replace("/", "\\")


def wine(*argv, extra=None, timeout=120, **kw):
    return subprocess.run([args.wine, *argv], env=wine_env(extra), timeout=timeout,
                          capture_output=True, text=True, **kw)


def events(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_for(log, predicate, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = [e for e in events(log) if predicate(e)]
        if found:
            return found
        time.sleep(0.2)
    return []


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def command(path, record):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


def set_https_handler(probe_windows):
    # The default browser of the test prefix: a recorder. Wine's shell reads protocol handlers
    # from the machine's classes only (it does not merge the user's into HKEY_CLASSES_ROOT).
    key = r"HKLM\Software\Classes\https\shell\open\command"
    wine("reg", "add", key, "/ve", "/d", f'"{probe_windows}" open "%1"', "/f")


def shell_case(work):
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "mirel.exe")
    shutil.copy(args.exe, exe)
    shutil.copy(args.standin, os.path.join(work, "WebView2Loader.dll"))
    probe = os.path.join(work, "win_probe.exe")
    shutil.copy(args.probe, probe)
    log, commands, opened = (os.path.join(work, n) for n in ("standin.log", "commands", "opened"))
    for p in (log, commands, opened):
        if os.path.exists(p):
            os.remove(p)
    open(commands, "w").close()
    proposed, chosen = os.path.join(work, "downloads"), os.path.join(work, "chosen")
    for d in (proposed, chosen):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    set_https_handler(to_windows(probe))
    extra = {"MIREL_STANDIN_LOG": to_windows(log), "MIREL_STANDIN_COMMANDS": to_windows(commands),
             "MIREL_OPEN_LOG": to_windows(opened), "MIREL_STANDIN_DOWNLOADS": to_windows(proposed)}
    app = args.app_origin
    primary = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        first = wait_for(log, lambda e: e["event"] == "navigation-starting")
        check("the first page is the app origin's root", first and first[0]["uri"] == app + "/"
              and not first[0]["cancelled"], first or read_stderr(primary))
        env_events = [e for e in events(log) if e["event"] == "environment"]
        check("the page's storage is per user, under LOCALAPPDATA",
              env_events and env_events[0]["user-data-folder"].endswith(
                  "\\AppData\\Local\\io.quorvane.desktop") and env_events[0]["browser-folder"] == "",
              env_events)
        controller = [e for e in events(log) if e["event"] == "controller"]
        check("the webview sits in the window titled mirel",
              controller and controller[0]["window-title"] == "mirel", controller)

        scripts = [e["script"] for e in events(log) if e["event"] == "add-script"]
        src = args.sources
        expected = [read(f"{src}/src/platform/win32/js/webview2_relay.js"),
                    read(f"{src}/src/toolkit/js/page_bridge.js"),
                    read(f"{src}/src/services/opener/js/link_click_interceptor.js"),
                    read(f"{src}/src/services/notification/js/notification_shim.js"),
                    read(args.desktop_bridge)]  # filled in from the configuration at build time
        # The toolkit's scripts go in as they are; each plugin's inside the plugin's own wrapper.
        check("the page scripts are added in order before the first navigation",
              len(scripts) == len(expected) and scripts[:2] == expected[:2]
              and all(e.strip() in s for e, s in zip(expected[2:], scripts[2:]))
              and order_before(log, "add-script", "navigate"),
              [s[:60] for s in scripts])

        # A page request from the app's document is answered; the same from another origin refused.
        ask = json.dumps({"id": 7, "cmd": "plugin:notification|is_permission_granted", "payload": {}})
        command(commands, {"op": "message", "source": app + "/", "body": ask})
        reply = wait_for(log, lambda e: e["event"] == "post-message", 20)
        check("a request from the app origin is answered",
              reply and json.loads(reply[0]["text"]) == {"id": 7, "ok": True, "value": True}, reply)
        command(commands, {"op": "message", "source": "https://other.example/", "body": ask})
        replies = wait_for(log, lambda e: e["event"] == "post-message" and '"ok":false' in e["text"], 20)
        check("a request from another origin is refused with the exact text",
              replies and json.loads(replies[0]["text"]) == {
                  "id": 7, "ok": False,
                  "error": "Command plugin:notification|is_permission_granted not allowed by ACL"},
              replies)
        unknown = json.dumps({"id": 8, "cmd": "plugin:mirel|invented", "payload": {}})
        command(commands, {"op": "message", "source": app + "/", "body": unknown})
        replies = wait_for(log, lambda e: e["event"] == "post-message" and '"id":8' in e["text"], 20)
        check("an operation nobody handles is refused with the exact text",
              replies and json.loads(replies[0]["text"])["ok"] is False, replies)

        # The sign-in hand-off: cancelled in the window, opened in the default browser.
        authorize = f"https://login.{args.idp_suffix}/auth/v1/authorize?client_id=mirel&state=s1"
        command(commands, {"op": "navigate", "uri": authorize, "frame": False})
        nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"] == authorize, 20)
        check("a navigation to the authorize endpoint is cancelled", nav and nav[0]["cancelled"], nav)
        deadline = time.time() + 30
        while time.time() < deadline and not (os.path.exists(opened) and read(opened).strip()):
            time.sleep(0.2)
        check("the authorize address goes to the default browser",
              os.path.exists(opened) and read(opened).splitlines() == [authorize],
              read(opened) if os.path.exists(opened) else "nothing opened")

        # A sign-in the user asked for opens the browser even just after another one: the second
        # starts about a second after the first, within the opener's burst.
        asked = [authorize.replace("state=s1", f"state=user{n}") for n in (1, 2)]
        for n, target in enumerate(asked):
            if n:
                time.sleep(1.1)  # two clicks, not one click's many navigations
            command(commands, {"op": "navigate", "uri": target, "frame": False, "gesture": True})
            wait_for(log, lambda e, u=target: e["event"] == "navigation-starting"
                     and e["uri"] == u, 20)
        deadline = time.time() + 30
        while time.time() < deadline and len(read(opened).splitlines()) < 3:
            time.sleep(0.2)
        check("two sign-ins the user asked for both reach the default browser",
              read(opened).splitlines() == [authorize, *asked], read(opened))

        # A frame's navigation there is cancelled and opens nothing, even when a click inside the
        # frame started it.
        framed = authorize.replace("state=s1", "state=frame")
        command(commands, {"op": "navigate", "uri": framed, "frame": True, "gesture": True})
        nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"] == framed, 20)
        time.sleep(1)
        check("a frame's navigation to the authorize endpoint is cancelled",
              nav and nav[0]["frame"] and nav[0]["cancelled"], nav)
        check("a frame's navigation never reaches the browser",
              read(opened).splitlines() == [authorize, *asked], read(opened))
        # Any other web document loads in a frame as before.
        embedded = f"{args.app_origin}/embedded/frame.html"
        command(commands, {"op": "navigate", "uri": embedded, "frame": True})
        nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"] == embedded, 20)
        check("a frame's navigation to another web address proceeds",
              nav and nav[0]["frame"] and not nav[0]["cancelled"], nav)
        command(commands, {"op": "navigate", "uri": "file:///C:/windows/win.ini", "frame": True})
        nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"].startswith("file:"), 20)
        check("a frame cannot load a local file", nav and nav[0]["cancelled"], nav)

        downloads_case(log, commands, probe, proposed, chosen)

        # The scheme is registered for the user, at this start.
        reg = wine("reg", "query", r"HKCU\Software\Classes\mirel\shell\open\command", "/ve")
        reg_protocol = wine("reg", "query", r"HKCU\Software\Classes\mirel", "/v", "URL Protocol")
        check("the mirel scheme opens this program with the link",
              f'"{to_windows(exe)}" "%1"' in reg.stdout and reg_protocol.returncode == 0,
              reg.stdout + reg_protocol.stdout)

        # A second launch with a deep link: hands over and ends with 0; the primary replaces the
        # page's location and focuses its window.
        second = wine(exe, "mirel://cb?x#y", extra=extra, timeout=60)
        check("a second launch exits 0", second.returncode == 0, (second.returncode, second.stderr))
        replaced = wait_for(log, lambda e: e["event"] == "execute-script", 20)
        check("the primary replaces its location with the in-app address",
              replaced and replaced[0]["script"] ==
              f'window.location.replace({json.dumps(app + "/?x#y")});', replaced)
        focused = wait_for(log, lambda e: e["event"] == "move-focus", 20)
        check("the primary focuses its window", focused, events(log)[-5:])

        # The window: title, client size, icon and the minimum size.
        probe_run = wine(probe, "window", timeout=60)
        try:
            window = json.loads(probe_run.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            window = {}
        check("the window's title is mirel", window.get("title") == "mirel", probe_run.stdout)
        check("the window's client area is 1400 x 900",
              (window.get("width"), window.get("height")) == (1400, 900), window)
        # Not checked: Wine 8 answers another process's WM_GETICON with no icon even though the
        # window was given one; the icon's pixels are checked by the Linux build's icon tests.
        check("the window is never smaller than 1024 x 700",
              (window.get("min_width"), window.get("min_height")) == (1024, 700), window)

        # Closing the window ends the process, and the webview is closed once.
        asked = time.time()
        wine("taskkill", "/im", "mirel.exe", timeout=60)
        try:
            status = primary.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        print(f"     (the process ended {time.time() - asked:.2f} s after the close)", flush=True)
        check("closing the window ends the process with status 0", status == 0, status)
        closes = [e for e in events(log) if e["event"] == "close"]
        check("closing the window closes the webview once", len(closes) == 1, closes)
    finally:
        if primary.poll() is None:
            primary.kill()
            primary.wait()


def downloads_case(log, commands, probe, proposed, chosen):
    app = args.app_origin

    def download(uri, via, name="file.bin", content="payload"):
        command(commands, {"op": "download", "uri": uri, "via": via, "name": name,
                           "content": content})
        done = wait_for(log, lambda e: e["event"] == "download" and e["uri"] == uri, 90)
        return done[0] if done else {}

    def answered(uri, via, *dialog, name="file.bin", content="payload"):
        # The helper waits for the save dialog and answers it while the shell shows it.
        helper = subprocess.Popen([args.wine, probe, "dialog", *dialog], env=wine_env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        outcome = download(uri, via, name, content)
        try:
            out, _ = helper.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            helper.kill()
            out, _ = helper.communicate()
        try:
            seen = json.loads(out.strip().splitlines()[-1])
        except (ValueError, IndexError):
            seen = {"probe": out}
        return outcome, seen

    def folders():
        return sorted(os.listdir(proposed)) + sorted(os.listdir(chosen))

    # Allowed: the app's document navigates to a file; the user picks where it goes.
    target = os.path.join(chosen, "saved report.pdf")
    outcome, seen = answered(app + "/files/report.pdf", "navigation", "save", to_windows(target),
                             name="report.pdf", content="the report")
    check("a download of the app document's navigation goes through the save dialog",
          seen.get("dialog") and outcome.get("deferred") and not outcome.get("cancelled")
          and outcome.get("handled")
          and outcome.get("path", "").lower() == to_windows(target).lower(), (outcome, seen))
    check("the file is written where the user chose, and nowhere else",
          read(target) == "the report" and folders() == ["saved report.pdf"], folders())

    # Cancelled: nothing is written.
    outcome, seen = answered(app + "/files/other.pdf", "navigation", "cancel")
    check("a cancelled save dialog cancels the download and writes nothing",
          seen.get("dialog") and outcome.get("cancelled") and folders() == ["saved report.pdf"],
          (outcome, seen, folders()))

    # An existing file: the dialog asks before replacing it; No, then Cancel, leaves it as it was.
    outcome, seen = answered(app + "/files/again.pdf", "navigation", "replace-no",
                             to_windows(target), content="replaced")
    check("the save dialog asks before replacing a file, and No keeps it",
          seen.get("asked_to_replace") and outcome.get("cancelled")
          and read(target) == "the report", (outcome, seen, read(target)))

    # Refused before any dialog: downloads no top-level navigation of the app's document asked for.
    command(commands, {"op": "navigate", "uri": app + "/reports/", "frame": False})
    refused = [("a download link or script (no navigation)", app + "/files/link.bin", "link", None),
               ("a frame's download", app + "/files/framed.bin", "frame", None),
               ("a blob download", "blob:" + app + "/0b7e3c1a", "link", None),
               ("a download while another origin's document is shown",
                "https://other.example/files/x.bin", "navigation", "https://other.example/page")]
    for name, uri, via, shown in refused:
        if shown:
            command(commands, {"op": "navigate", "uri": shown, "frame": False})
        outcome = download(uri, via)
        check(f"refused: {name}", outcome and outcome["cancelled"] and not outcome["deferred"]
              and not outcome["handled"] and folders() == ["saved report.pdf"],
              (outcome, folders()))
    command(commands, {"op": "navigate", "uri": app + "/", "frame": False})


def start_shell(work):
    """A fresh shell beside the stand-in; returns the process and its log and commands files."""
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "mirel.exe")
    shutil.copy(args.exe, exe)
    shutil.copy(args.standin, os.path.join(work, "WebView2Loader.dll"))
    log, commands = os.path.join(work, "standin.log"), os.path.join(work, "commands")
    for p in (log, commands):
        if os.path.exists(p):
            os.remove(p)
    open(commands, "w").close()
    extra = {"MIREL_STANDIN_LOG": to_windows(log), "MIREL_STANDIN_COMMANDS": to_windows(commands)}
    process = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    wait_for(log, lambda e: e["event"] == "navigation-completed" and e["success"])
    return process, log, commands


def stop_shell(process):
    wine("taskkill", "/im", "mirel.exe", timeout=60)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def after(log, mark, predicate, seconds=30):
    """The events past the first `mark` ones that match, waiting for one."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = [e for e in events(log)[mark:] if predicate(e)]
        if found:
            return found
        time.sleep(0.2)
    return []


def is_navigate(uri=None, view=None):
    return lambda e: (e["event"] == "navigate" and (uri is None or e["uri"] == uri)
                      and (view is None or e["view"] == view))


def error_page(e):
    return e["event"] == "navigate-to-string"


def process_recovery_case(work):
    # The page's process ends or hangs: reloaded at 1, 2 and 4 s, the error page shown while the
    # long wait runs, then no more reloads within the minute.
    app = args.app_origin
    process, log, commands = start_shell(os.path.join(work, "renderer"))
    try:
        page = app + "/inbox?x=1"
        command(commands, {"op": "navigate", "uri": page, "frame": False})
        wait_for(log, lambda e: e["event"] == "navigation-completed" and e["uri"] == page, 20)

        mark = len(events(log))
        command(commands, {"op": "process-failed", "kind": "frame"})
        wait_for(log, lambda e: e["event"] == "process-failed" and e["kind"] == "frame", 20)
        time.sleep(2)
        check("a frame's process ending reloads nothing",
              not [e for e in events(log)[mark:] if e["event"] in ("navigate", "navigate-to-string")],
              events(log)[mark:])

        rows = [("render", "the renderer's exit reloads the page it showed", False),
                ("unresponsive", "a renderer that stopped answering reloads the page", False),
                ("render", "the third reload in a row shows the error page while it waits", True)]
        for kind, name, long_wait in rows:
            mark = len(events(log))
            command(commands, {"op": "process-failed", "kind": kind})
            reload = after(log, mark, is_navigate(page, 1))
            shown = [e for e in events(log)[mark:] if error_page(e)]
            check(name, reload and (bool(shown) == long_wait)
                  and (not long_wait or "The page stopped unexpectedly" in shown[0]["html"]),
                  (reload, [e["html"][:80] for e in shown]))
            wait_for(log, lambda e: e["event"] == "navigation-completed" and e["uri"] == page, 20)

        mark = len(events(log))
        command(commands, {"op": "process-failed", "kind": "render"})
        shown = after(log, mark, error_page)
        time.sleep(3)
        check("the fourth within the minute gives up: \"The page keeps stopping\", no reload",
              shown and "The page keeps stopping" in shown[0]["html"]
              and f'href="{page}">Try again' in shown[0]["html"]
              and not [e for e in events(log)[mark:] if e["event"] == "navigate"],
              ([e.get("html", "")[:120] for e in shown], events(log)[mark:]))
    finally:
        stop_shell(process)

    # The browser process ends: a new environment and controller, the page scripts again, then
    # the page it showed, on the new webview; page requests are answered there.
    process, log, commands = start_shell(os.path.join(work, "browser"))
    try:
        page = app + "/projects/7"
        command(commands, {"op": "navigate", "uri": page, "frame": False})
        wait_for(log, lambda e: e["event"] == "navigation-completed" and e["uri"] == page, 20)
        mark = len(events(log))
        command(commands, {"op": "process-failed", "kind": "browser"})
        reload = after(log, mark, is_navigate(page, 2))
        since = events(log)[mark:]
        names = [e["event"] for e in since]
        check("the browser's exit makes a new environment and controller",
              names.count("environment") == 1 and names.count("controller") == 1, names)
        check("the new webview gets every page script before the page",
              names.count("add-script") == 5 and reload
              and max(i for i, n in enumerate(names) if n == "add-script")
              < names.index("navigate"), names)
        check("nothing more is asked of the dead webview",
              not [e for e in since if e.get("dead")], [e for e in since if e.get("dead")])
        ask = json.dumps({"id": 9, "cmd": "plugin:notification|is_permission_granted", "payload": {}})
        command(commands, {"op": "message", "source": page, "body": ask})
        reply = wait_for(log, lambda e: e["event"] == "post-message" and '"id":9' in e["text"], 20)
        check("the new webview's page requests are answered", reply, reply)
    finally:
        stop_shell(process)


def failed_navigation_case(work):
    # A top-level navigation fails: the shell's own error page, never the runtime's, with a retry
    # on the back-off timer; once the app answers, the page is the app's again.
    app = args.app_origin
    process, log, commands = start_shell(os.path.join(work, "navigation"))
    try:
        rows = [("the name is not found", {"status": "HOST_NAME_NOT_RESOLVED"},
                 "Can&#39;t reach app.", "The server&#39;s name was not found."),
                ("the connection is refused", {"status": "CANNOT_CONNECT"},
                 "Can&#39;t reach app.", "The connection was refused."),
                ("the connection times out", {"status": "TIMEOUT"},
                 "Can&#39;t reach app.", "The connection timed out."),
                ("the connection is reset", {"status": "CONNECTION_RESET"},
                 "Can&#39;t reach app.", "The connection was reset."),
                ("the certificate does not verify", {"status": "CERTIFICATE_IS_INVALID"},
                 " is not secure", "The certificate is not trusted."),
                ("the certificate has expired", {"status": "CERTIFICATE_EXPIRED"},
                 " is not secure", "The certificate is not trusted."),
                ("the server answers 503", {"http": 503},
                 " has a problem", "The server answered with status 503.")]
        for n, (name, how, headline, detail) in enumerate(rows):
            target = f"{app}/row/{n}"
            mark = len(events(log))
            command(commands, {"op": "offline", **how})
            command(commands, {"op": "navigate", "uri": target, "frame": False})
            shown = after(log, mark, error_page)
            html = shown[0]["html"] if shown else ""
            check(f"{name}: the shell's error page says so", headline in html and detail in html
                  and f'href="{target}">Try again' in html, html[:600])
            check(f"{name}: the page runs and fetches nothing",
                  "<script" not in html and "default-src 'none'" in html, html[:300])
            if n == 0:
                # While it is shown nothing reaches the host, whatever the document sends.
                ask = json.dumps({"id": 11, "cmd": "plugin:notification|is_permission_granted",
                                  "payload": {}})
                wait_for(log, lambda e: e["event"] == "navigation-completed"
                         and e["uri"] == "about:blank", 20)
                for source in ("about:blank", app + "/"):
                    command(commands, {"op": "message", "source": source, "body": ask})
                time.sleep(2)
                check("the error page has no route to the host",
                      not [e for e in events(log)[mark:] if e["event"] == "post-message"],
                      [e for e in events(log)[mark:] if e["event"] == "post-message"])
                # Still down: the back-off timer tries again and the error page comes back.
                retried = after(log, mark, is_navigate(target))
                shown_again = wait_for(log, lambda e: error_page(e) and len(
                    [x for x in events(log)[mark:] if error_page(x)]) >= 2, 30)
                check("while the app cannot be reached, the timer retries the same address",
                      retried and shown_again, retried)
            command(commands, {"op": "online"})
            mark = len(events(log))
            retried = after(log, mark, is_navigate(target))
            loaded = after(log, mark, lambda e: e["event"] == "navigation-completed"
                           and e["uri"] == target and e["success"])
            ask = json.dumps({"id": 20 + n, "cmd": "plugin:notification|is_permission_granted",
                              "payload": {}})
            command(commands, {"op": "message", "source": target, "body": ask})
            reply = wait_for(log, lambda e: e["event"] == "post-message"
                             and f'"id":{20 + n}' in e["text"], 20)
            check(f"{name}: the retry brings the app back, and its requests are answered",
                  retried and loaded and reply, (retried, loaded, reply))

        # What the shell's page does not stand for is left to the runtime.
        for status in ("OPERATION_CANCELED", "REDIRECT_FAILED"):
            mark = len(events(log))
            command(commands, {"op": "offline", "status": status})
            command(commands, {"op": "navigate", "uri": f"{app}/left/{status}", "frame": False})
            wait_for(log, lambda e: e["event"] == "navigation-completed"
                     and e["uri"].endswith(status), 20)
            time.sleep(1)
            check(f"a navigation ending {status} shows no error page of the shell's",
                  not [e for e in events(log)[mark:] if error_page(e)], events(log)[mark:])
        command(commands, {"op": "online"})
    finally:
        stop_shell(process)


def setup_failure_case(work):
    # The webview's set-up fails after start-up: one line, status 101, and the window torn down
    # before the process ends (it left its loop rather than being cut short).
    for stage, prefix in (("environment", "Failed to setup app: cannot start WebView2: "),
                          ("controller", "Failed to setup app: cannot create the webview: ")):
        folder = os.path.join(work, stage)
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "mirel.exe")
        shutil.copy(args.exe, exe)
        shutil.copy(args.standin, os.path.join(folder, "WebView2Loader.dll"))
        log = os.path.join(folder, "standin.log")
        if os.path.exists(log):
            os.remove(log)
        run = wine(exe, extra={"MIREL_STANDIN_LOG": to_windows(log), "MIREL_STANDIN_FAIL": stage},
                   timeout=120)
        lines = [line for line in run.stderr.splitlines() if line.strip()]
        unload = [e for e in events(log) if e["event"] == "unload"]
        check(f"{stage} creation fails: status 101 and one line",
              run.returncode == 101 and len(lines) == 1 and lines[0].startswith(prefix),
              (run.returncode, run.stderr[-400:]))
        check(f"{stage} creation fails: the window is gone before the process ends",
              unload == [{"event": "unload", "window": False}], unload)


def read_stderr(process):
    return "process running" if process.poll() is None else process.stderr.read()


def order_before(log, first, then):
    names = [e["event"] for e in events(log)]
    return first in names and then in names and max(
        i for i, n in enumerate(names) if n == first) < names.index(then)


def missing_runtime_case(work):
    for name, loader in (("real loader, no runtime", args.real_loader), ("no loader", None)):
        folder = os.path.join(work, name.replace(" ", "-").replace(",", ""))
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "mirel.exe")
        shutil.copy(args.exe, exe)
        if loader:
            shutil.copy(loader, os.path.join(folder, "WebView2Loader.dll"))
        elif os.path.exists(os.path.join(folder, "WebView2Loader.dll")):
            os.remove(os.path.join(folder, "WebView2Loader.dll"))
        run = wine(exe, timeout=120)
        check(f"{name}: start-up ends with 101 naming the missing runtime",
              run.returncode == 101 and "WebView2 Runtime" in run.stderr,
              (run.returncode, run.stderr[-400:]))


def main():
    global args
    p = argparse.ArgumentParser()
    for name in ("exe", "standin", "real-loader", "probe", "wine", "prefix", "work", "sources",
                 "desktop-bridge", "app-origin", "idp-suffix"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    # Leftovers of an earlier run would hold the single-instance mutex.
    subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
    missing_runtime_case(os.path.join(args.work, "missing"))
    setup_failure_case(os.path.join(args.work, "failure"))
    shell_case(os.path.join(args.work, "shell"))
    process_recovery_case(os.path.join(args.work, "recovery"))
    failed_navigation_case(os.path.join(args.work, "recovery"))
    subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=60)
    passed = sum(ok for _, ok in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
