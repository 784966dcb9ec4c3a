#!/usr/bin/env python3
"""End to end under Wine and Xvfb: the real mirel.exe beside a stand-in WebView2 loader that
records what the shell asks (environment, page scripts, navigations, evaluated scripts, replies,
the outcome of downloads and new-window requests) and replays page events on command (a web
message from a given document, a navigation start, a download start, a new-window request, a
context menu, a process failure, navigations that fail), with the save dialog answered by a
helper; the window record as WebView2 settings, menu items and window styles, and the title bar's
dark mode (through a stand-in dwmapi.dll, as Wine's keeps no window attributes). The recovery
cases drive the shell's reloads and its own error page through the stand-in's ProcessFailed and
failing navigations. A real provider's answer (oidc-provider, signed in by the scripted browser of
the Linux end-to-end tests) reaches the page's address through a second launch.
Also: the SDK's real loader with no WebView2 runtime installed ends start-up with status 101, and
so does a webview whose set-up fails after start-up, through the event loop.
Prints 'N passed, N failed' and exits non-zero on any failure."""
import argparse
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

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
    extra["MIREL_TOAST_LOG"] = register_toast_standin(work)
    app = args.app_origin
    # A program that serves the instance channel's names from before they carried the session,
    # mutex included, started before the shell: it must get nothing of the later launches.
    squatted = os.path.join(work, "squatted")
    if os.path.exists(squatted):
        os.remove(squatted)
    old_squatter = squatter("serve-old", args.identifier, to_windows(squatted), "-")
    primary = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    silent = None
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

        window_record_case(log, commands, probe, opened)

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

        # Sign-ins the user asked for (WebView2's IsUserInitiated: Chromium's activation, which
        # lasts past a click handler's awaits) open the browser one after the other, within the
        # opener's burst and past its budget for launches nobody asked for: five clicks a second
        # apart.
        asked = [authorize.replace("state=s1", f"state=user{n}") for n in range(1, 6)]
        for n, target in enumerate(asked):
            if n:
                time.sleep(1.1)  # separate clicks, not one click's many navigations
            command(commands, {"op": "navigate", "uri": target, "frame": False, "gesture": True})
            wait_for(log, lambda e, u=target: e["event"] == "navigation-starting"
                     and e["uri"] == u, 20)
        deadline = time.time() + 30
        while time.time() < deadline and len(read(opened).splitlines()) < 1 + len(asked):
            time.sleep(0.2)
        check("five sign-ins the user asked for all reach the default browser",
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
        # A real press (an XTEST click on the window, which the shell sees through raw input)
        # lends its action to a navigation the runtime does not vouch for, as WebKitGTK's after a
        # click handler's await: it opens even inside a burst of the page's requests.
        burst = authorize.replace("state=s1", "state=burst")
        pressed = authorize.replace("state=s1", "state=pressed")
        command(commands, {"op": "navigate", "uri": burst, "frame": False})
        wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"] == burst, 20)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^mirel$"],
                               capture_output=True, text=True)
        window_id = (found.stdout.split() or ["0"])[-1]
        subprocess.run(["xdotool", "mousemove", "--window", window_id, "700", "450", "click", "1"],
                       check=False)
        time.sleep(0.5)
        command(commands, {"op": "navigate", "uri": pressed, "frame": False})
        deadline = time.time() + 20
        while time.time() < deadline and pressed not in read(opened).splitlines():
            time.sleep(0.2)
        check("a navigation right after a real click on the window opens, within a page's burst",
              pressed in read(opened).splitlines(), (found.stdout, read(opened).splitlines()))
        asked = [*asked, *[u for u in read(opened).splitlines() if u in (burst, pressed)]]
        # Any other web document loads in a frame as before.
        embedded = f"{args.app_origin}/embedded/frame.html"
        command(commands, {"op": "navigate", "uri": embedded, "frame": True})
        nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"] == embedded, 20)
        check("a frame's navigation to another web address proceeds",
              nav and nav[0]["frame"] and not nav[0]["cancelled"], nav)
        command(commands, {"op": "navigate", "uri": "file:///C:/windows/win.ini", "frame": True})
        nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"].startswith("file:"), 20)
        check("a frame cannot load a local file", nav and nav[0]["cancelled"], nav)

        toast_case(log, commands, extra["MIREL_TOAST_LOG"])
        refusals = new_window_case(log, commands, opened, [authorize, *asked])
        refusals += downloads_case(log, commands, probe, proposed, chosen)
        refusals += dialogs_case(log, commands, probe)

        # The scheme is registered for the user, at this start.
        reg = wine("reg", "query", r"HKCU\Software\Classes\mirel\shell\open\command", "/ve")
        reg_protocol = wine("reg", "query", r"HKCU\Software\Classes\mirel", "/v", "URL Protocol")
        check("the mirel scheme opens this program with the link",
              f'"{to_windows(exe)}" "%1"' in reg.stdout and reg_protocol.returncode == 0,
              reg.stdout + reg_protocol.stdout)

        # A second launch with a deep link: hands over and ends with 0; the primary replaces the
        # page's location and focuses its window. A client that connected first and sends
        # nothing does not hold it up.
        silent = squatter("silent-new", args.identifier, "-")
        check("a silent client holds a connection to the shell", silent.poll() is None,
              silent.poll())
        second = wine(exe, "mirel://cb?x#y", extra=extra, timeout=60)
        check("a second launch exits 0", second.returncode == 0, (second.returncode, second.stderr))
        replaced = wait_for(log, lambda e: e["event"] == "execute-script", 20)
        check("the primary replaces its location with the in-app address",
              replaced and replaced[0]["script"] ==
              f'window.location.replace({json.dumps(app + "/?x#y")});', replaced)
        focused = wait_for(log, lambda e: e["event"] == "move-focus", 20)
        check("the primary focuses its window", focused, events(log)[-5:])

        # A sign-in's result goes to the shell, never to the squatter of the old names.
        third = wine(exe, "mirel://cb?code=SECRET123", extra=extra, timeout=60)
        secret = wait_for(log, lambda e: e["event"] == "execute-script"
                          and "SECRET123" in e["script"], 20)
        check("a later launch's link reaches the shell beside a squatter of the old names",
              third.returncode == 0 and secret, (third.returncode, third.stderr))
        end_process(old_squatter)
        check("the squatter of the old names received nothing", read(squatted) == "",
              read(squatted))
        provider_answer_case(exe, log, extra)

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
        if status is not None:
            lines = primary.stderr.read().splitlines()
            for line in refusals:
                check(f"stderr says: {line}", line in lines, lines[-10:])
        closes = [e for e in events(log) if e["event"] == "close"]
        check("closing the window closes the webview once", len(closes) == 1, closes)
    finally:
        for helper in (silent, old_squatter):
            end_process(helper)
        if primary.poll() is None:
            primary.kill()
            primary.wait()


def provider_answer_case(exe, log, extra):
    """A real provider's answer through a second launch: oidc-provider (the demo's, from the build's
    npm parts) signs in the scripted browser of the Linux end-to-end tests, which hands the
    provider's mirel: link to a second mirel.exe. The stand-in cannot run the app's client library,
    so the test plays the app's part around it: it makes the PKCE request and, from the address the
    shell gives the page, redeems the code with the verifier, as the library would."""
    issuer = f"https://login.{args.idp_suffix}"
    redirect_uri, client_id = "mirel://auth/callback", "mirel-desktop"
    ready = os.path.join(args.work, "identity-provider.port")
    if os.path.exists(ready):
        os.remove(ready)
    provider = subprocess.Popen(
        [shutil.which("node") or "node", os.path.join(args.sign_in, "identity-provider.mjs"),
         "--issuer", issuer, "--app-origin", args.app_origin, "--redirect-uri", redirect_uri,
         "--client-id", client_id, "--ready", ready],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.time() + 30
        while time.time() < deadline and not read(ready).strip() and provider.poll() is None:
            time.sleep(0.1)
        port = read(ready).strip()
        check("the identity provider listens", port, provider.poll())
        if not port:
            return
        verifier = base64.urlsafe_b64encode(os.urandom(32)).rstrip(b"=").decode()
        challenge = base64.urlsafe_b64encode(
            hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        state, nonce = os.urandom(16).hex(), os.urandom(16).hex()
        authorize = issuer + "/auth/v1/authorize?" + urllib.parse.urlencode({
            "client_id": client_id, "redirect_uri": redirect_uri, "response_type": "code",
            "scope": "openid profile", "state": state, "nonce": nonce,
            "code_challenge": challenge, "code_challenge_method": "S256"})
        browser_log = os.path.join(args.work, "scripted-browser.jsonl")
        plan = os.path.join(args.work, "scripted-browser-plan.json")
        if os.path.exists(browser_log):
            os.remove(browser_log)
        with open(plan, "w", encoding="utf-8") as f:
            json.dump({"login": "ada", "password": "any", "log": browser_log,
                       "connect": {f"login.{args.idp_suffix}": f"127.0.0.1:{port}"},
                       "opener": [args.wine, exe]}, f)
        before = len([e for e in events(log) if e["event"] == "execute-script"])
        browser = subprocess.run(
            [sys.executable, os.path.join(args.sources, "tests", "support", "scripted_browser.py"),
             "--plan", plan, authorize], env=wine_env(extra), capture_output=True, text=True,
            timeout=120)
        done = [json.loads(line) for line in read(browser_log).splitlines() if line.strip()]
        opened = [e for e in done if e["event"] == "opened"]
        link = opened[0]["link"] if opened else ""
        check("the scripted browser signs in at the provider and gets its answer",
              link.startswith(redirect_uri + "?code=") and f"&state={state}&" in link,
              (browser.returncode, browser.stderr[-300:], done[-3:]))
        check("the second launch with the provider's answer exits 0",
              opened and opened[0]["status"] == 0, opened)
        query = urllib.parse.urlsplit(link).query
        replaced = wait_for(log, lambda e: e["event"] == "execute-script"
                            and query and query in e["script"], 20)
        check("the provider's answer becomes the page's address, its query unchanged",
              replaced and replaced[0]["script"] == "window.location.replace(%s);"
              % json.dumps(f"{args.app_origin}/?{query}")
              and len([e for e in events(log) if e["event"] == "execute-script"]) == before + 1,
              replaced)
        # What the app's library would do next at that address: redeem the code, with PKCE.
        address = json.loads(replaced[0]["script"][len("window.location.replace("):-2]) \
            if replaced else ""
        answer = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(address).query))
        token = urllib.request.Request(
            f"http://127.0.0.1:{port}/token", method="POST", data=urllib.parse.urlencode({
                "grant_type": "authorization_code", "code": answer.get("code", ""),
                "redirect_uri": redirect_uri, "client_id": client_id,
                "code_verifier": verifier}).encode(),
            headers={"X-Forwarded-Proto": "https", "X-Forwarded-Host": f"login.{args.idp_suffix}",
                     "Origin": args.app_origin})
        try:
            with urllib.request.urlopen(token, timeout=30) as response:
                tokens = json.loads(response.read())
                allowed = response.headers.get("Access-Control-Allow-Origin")
            payload = tokens["id_token"].split(".")[1]
            claims = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
        except (OSError, KeyError, ValueError) as e:
            claims, allowed = {"error": str(e)}, None
        check("the code from the page's address redeems with the PKCE verifier, for the app",
              claims.get("name") == "Ada Lovelace" and claims.get("nonce") == nonce
              and claims.get("iss") == issuer and allowed == args.app_origin, (claims, allowed))
    finally:
        end_process(provider)


WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_THICKFRAME = 0x80000000, 0x00C00000, 0x00080000, 0x00040000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_EX_TOPMOST, WS_EX_TOOLWINDOW = 0x20000, 0x10000, 0x8, 0x80


def window_record_case(log, commands, probe, opened):
    # What the shell put into WebView2's settings, before the first page loaded.
    settings = {e["name"]: e["value"] for e in events(log) if e["event"] == "setting"}
    debug = args.build_type == "Debug"
    for name, expected in (("AreDevToolsEnabled", debug), ("IsZoomControlEnabled", False),
                           ("IsGeneralAutofillEnabled", True), ("IsScriptEnabled", True),
                           ("AreDefaultContextMenusEnabled", True)):
        check(f"the webview's setting {name} is {expected}", settings.get(name) is expected,
              settings)
    check("the settings are in before the first navigation", order_before(log, "setting", "navigate"),
          [e["event"] for e in events(log)][:12])

    # The default context menus keep editing, spelling, copying a link's address or an image.
    inspect = ["-", "inspectElement"] if debug else []
    menus = [
        ("the page's menu: nothing left, none shown",
         ["back", "forward", "reload", "-", "saveAs", "print", "-", "webCapture", "share", "-",
          "inspectElement"], [*inspect[1:]]),
        ("a link's menu: its address can be copied",
         ["openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", "-", "inspectElement"],
         ["copyLinkLocation", *inspect]),
        ("an image's menu: the image or its address can be copied",
         ["saveImageAs", "copyImage", "copyImageLocation", "-", "share", "-", "inspectElement"],
         ["copyImage", "copyImageLocation", *inspect]),
        ("a text field's menu: spelling and editing",
         ["spellCheck", "spellCheck", "-", "undo", "redo", "-", "cut", "copy", "paste",
          "pasteAndMatchStyle", "selectAll", "-", "emoji", "-", "inspectElement"],
         ["spellCheck", "spellCheck", "-", "undo", "redo", "-", "cut", "copy", "paste",
          "pasteAndMatchStyle", "selectAll", "-", "emoji", *inspect]),
        ("submenus are filtered too, and go when emptied",
         [{"name": "spellCheck", "items": ["spellCheck", "custom"]}, "-",
          {"name": "share", "items": ["copy"]}, {"name": "copy", "items": ["saveAs"]}],
         [{"name": "spellCheck", "items": ["spellCheck"]}]),
    ]
    for n, (name, items, left) in enumerate(menus):
        command(commands, {"op": "context-menu", "items": items})
        deadline = time.time() + 20
        shown = []
        while time.time() < deadline and len(shown) <= n:
            shown = [e for e in events(log) if e["event"] == "context-menu"]
            time.sleep(0.2)
        got = shown[n] if len(shown) > n else {}
        check(f"context menu, {name}", got.get("items") == left
              and got.get("handled") is (not left), got)

    # A file dropped on the page: WebView2 would show it in the app's place.
    before = read(opened)
    dropped = "file:///C:/users/ana/Desktop/dropped.pdf"
    command(commands, {"op": "navigate", "uri": dropped, "frame": False, "gesture": True})
    nav = wait_for(log, lambda e: e["event"] == "navigation-starting" and e["uri"] == dropped, 20)
    time.sleep(1)
    check("a file dropped on the window does not replace the page",
          nav and not nav[0]["frame"] and nav[0]["cancelled"] and read(opened) == before, nav)

    # The window's styles: an ordinary resizable window with every button, not on top, in the
    # taskbar, capturable.
    run = wine(probe, "styles", timeout=60)
    try:
        styles = json.loads(run.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        styles = {}
    style, ex = styles.get("style", 0), styles.get("ex_style", 0)
    for name, ok in (
            ("a caption and system menu", style & WS_CAPTION == WS_CAPTION and style & WS_SYSMENU
             and not style & WS_POPUP),
            ("a sizing border", style & WS_THICKFRAME),
            ("minimize and maximize boxes", style & WS_MINIMIZEBOX and style & WS_MAXIMIZEBOX),
            ("not always on top", "ex_style" in styles and not ex & WS_EX_TOPMOST),
            ("a taskbar button (no tool window)", "ex_style" in styles and not ex & WS_EX_TOOLWINDOW),
            ("no capture protection", styles.get("affinity") == 0)):
        check(f"the window has {name}", ok, styles)
    # Wine places a window the system may place at the work area's corner; centred it would not be.
    frame, area = styles.get("frame", [0] * 4), styles.get("work_area", [0] * 4)
    centred = [(area[0] + area[2] - (frame[2] - frame[0])) // 2,
               (area[1] + area[3] - (frame[3] - frame[1])) // 2]
    check("the shell leaves the window where the system puts it, not centred",
          "frame" in styles and frame[:2] != centred, styles)


def system_dll(name):
    return os.path.join(args.prefix, "drive_c", "windows", "system32", name)


def title_bar_case(work):
    # The title bar follows the apps' mode: dark at start when the registry says dark, and light
    # once the user switches and Windows says so. Wine's dwmapi keeps no attributes, so a stand-in
    # one records them. The shell loads dwmapi.dll from the system folder only: the stand-in takes
    # the place of Wine's there for this case, and Wine's own is put back after it.
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "mirel.exe")
    shutil.copy(args.exe, exe)
    shutil.copy(args.standin, os.path.join(work, "WebView2Loader.dll"))
    # Taken once: a run cut short before putting Wine's own back leaves the stand-in there, and
    # the copy from before it still holds Wine's.
    wine_dwmapi = os.path.join(work, "wine-dwmapi.dll")
    if not os.path.exists(wine_dwmapi):
        shutil.copy(system_dll("dwmapi.dll"), wine_dwmapi)
    try:
        shutil.copy(args.dwm_standin, system_dll("dwmapi.dll"))
        title_bar_with_standin(work, exe)
    finally:
        shutil.copy(wine_dwmapi, system_dll("dwmapi.dll"))


def title_bar_with_standin(work, exe):
    probe = os.path.join(work, "win_probe.exe")
    shutil.copy(args.probe, probe)
    log = os.path.join(work, "standin.log")
    if os.path.exists(log):
        os.remove(log)
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"

    def apps_light(value):
        wine("reg", "add", key, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", str(value), "/f")

    def dark_mode():
        return [e["value"] for e in events(log)
                if e["event"] == "dwm-attribute" and e["attribute"] == 20]

    apps_light(0)
    extra = {"MIREL_STANDIN_LOG": to_windows(log),
             "WINEDLLOVERRIDES": "mscoree,mshtml=;dwmapi=n,b"}
    shell = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        wait_for(log, lambda e: e["event"] == "navigation-starting")
        check("the title bar is dark when the apps' mode is dark", dark_mode()[:1] == [1],
              events(log)[:6])
        apps_light(1)
        wine(probe, "theme-changed", timeout=60)
        wait_for(log, lambda e: e["event"] == "dwm-attribute" and e["value"] == 0, 20)
        check("the title bar turns light when the user switches the apps to light",
              dark_mode()[:2] == [1, 0], dark_mode())
        apps_light(0)
        wine(probe, "theme-changed", timeout=60)
        deadline = time.time() + 20
        while time.time() < deadline and len(dark_mode()) < 3:
            time.sleep(0.2)
        check("and dark again when the user switches back", dark_mode() == [1, 0, 1], dark_mode())
        wine("taskkill", "/im", "mirel.exe", timeout=60)
        shell.wait(30)
    finally:
        if shell.poll() is None:
            shell.kill()
            shell.wait()
        wine("reg", "delete", key, "/v", "AppsUseLightTheme", "/f")


def planted_dll_case(work):
    # A portable copy unpacked into Downloads may sit beside DLLs nobody chose. Named after system
    # DLLs that are not among the known ones, they would be loaded first from the program's folder,
    # as Windows does for imports and for LoadLibrary by name; Wine does the same when told to load
    # them native first. Each planted copy leaves a mark when loaded.
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "mirel.exe")
    shutil.copy(args.exe, exe)
    shutil.copy(args.standin, os.path.join(work, "WebView2Loader.dll"))
    planted = ["dwmapi.dll", "IPHLPAPI.DLL"]
    for name in planted:
        shutil.copy(args.planted_dll, os.path.join(work, name))
        if os.path.exists(os.path.join(work, name + ".loaded")):
            os.remove(os.path.join(work, name + ".loaded"))
    log = os.path.join(work, "standin.log")
    if os.path.exists(log):
        os.remove(log)
    extra = {"MIREL_STANDIN_LOG": to_windows(log), "WINEDEBUG": "-all,+loaddll",
             "WINEDLLOVERRIDES": "mscoree,mshtml=;dwmapi,iphlpapi=n,b"}
    # To a file: Wine's own processes, started with the shell, keep a pipe open.
    trace = os.path.join(work, "loaddll.err")
    with open(trace, "w") as err_file:
        shell = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.DEVNULL,
                                 stderr=err_file)
    try:
        started = wait_for(log, lambda e: e["event"] == "navigation-starting")
        wine("taskkill", "/im", "mirel.exe", timeout=60)
        shell.wait(60)
    finally:
        if shell.poll() is None:
            shell.kill()
            shell.wait()
    with open(trace, encoding="utf-8", errors="replace") as f:
        err = f.read()
    loaded = [line.split('L"', 1)[1].split('"', 1)[0].replace("\\\\", "\\").lower()
              for line in err.splitlines() if "loaddll:build_module Loaded" in line]
    check("with planted DLLs beside it, the shell starts and loads its page", started,
          err[-600:])
    check("a planted dwmapi.dll or IPHLPAPI.DLL beside the program is not loaded",
          not [n for n in planted if os.path.exists(os.path.join(work, n + ".loaded"))],
          [n for n in planted if os.path.exists(os.path.join(work, n + ".loaded"))])
    for name in ("dwmapi.dll", "iphlpapi.dll"):
        check(f"{name} comes from the system folder",
              "c:\\windows\\system32\\" + name in loaded
              and not any(p.endswith("\\" + name) and not p.startswith("c:\\windows\\")
                          for p in loaded), [p for p in loaded if name in p])
    check("WebView2Loader.dll still comes from the program's folder",
          to_windows(os.path.join(work, "WebView2Loader.dll")).lower() in loaded,
          [p for p in loaded if "webview2" in p])


def older_runtime_case(work):
    # A runtime without the context-menu event cannot have its menus filtered: it shows none.
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "mirel.exe")
    shutil.copy(args.exe, exe)
    shutil.copy(args.standin, os.path.join(work, "WebView2Loader.dll"))
    log = os.path.join(work, "standin.log")
    if os.path.exists(log):
        os.remove(log)
    extra = {"MIREL_STANDIN_LOG": to_windows(log), "MIREL_STANDIN_WEBVIEW_VERSION": "10"}
    shell = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        wait_for(log, lambda e: e["event"] == "navigation-starting")
        settings = {e["name"]: e["value"] for e in events(log) if e["event"] == "setting"}
        check("a runtime without the context-menu event shows no default menus",
              settings.get("AreDefaultContextMenusEnabled") is False
              and settings.get("AreDevToolsEnabled") is (args.build_type == "Debug"), settings)
        wine("taskkill", "/im", "mirel.exe", timeout=60)
        shell.wait(30)
    finally:
        if shell.poll() is None:
            shell.kill()
            shell.wait()
def new_window_case(log, commands, opened, opened_before):
    """window.open and links meant for another window: handled, no webview of the runtime's own;
    the sign-in goes to the browser, anything else is refused as a link click's request is.
    Returns the stderr lines the shell must have written."""
    app = args.app_origin
    authorize = f"https://login.{args.idp_suffix}/auth/v1/authorize?client_id=mirel&state="

    def request(uri, frame=None, gesture=True):
        record = {"op": "new-window", "uri": uri, "gesture": gesture}
        if frame:
            record["frame"] = frame
        command(commands, record)
        done = wait_for(log, lambda e: e["event"] == "new-window" and e["uri"] == uri, 20)
        return done[0] if done else {}

    def kept(outcome):
        return outcome.get("handled") and not outcome.get("new-webview") and not outcome.get("popup")

    landing = "https://other.example/landing"
    outcome = request(landing)
    time.sleep(1)
    check("window.open from the app page is handled, with no window of the runtime's own",
          kept(outcome), outcome)
    check("window.open of another origin's page opens nothing",
          read(opened).splitlines() == opened_before, read(opened))

    time.sleep(1.1)  # another click than the sign-ins' before
    sign_in = authorize + "popup"
    outcome = request(sign_in)
    deadline = time.time() + 30
    while time.time() < deadline and len(read(opened).splitlines()) <= len(opened_before):
        time.sleep(0.2)
    check("window.open of the sign-in is handled with no window", kept(outcome), outcome)
    check("window.open of the sign-in opens the default browser",
          read(opened).splitlines() == [*opened_before, sign_in], read(opened))
    check("the sign-in never loads inside the shell",
          not [e for e in events(log) if e["event"] == "navigation-starting"
               and e["uri"] == sign_in], events(log)[-5:])

    framed = authorize + "framed-popup"
    outcome = request(framed, frame="https://ads.example/frame")
    time.sleep(1)
    check("a frame's window.open of the sign-in is handled with no window", kept(outcome), outcome)
    check("a frame's window.open of the sign-in opens nothing",
          read(opened).splitlines() == [*opened_before, sign_in], read(opened))
    return ["mirel: new window refused (Command plugin:opener|open_url not allowed by ACL): "
            + landing]
def squatter(*argv):
    """Starts pipe_squatter.exe and waits until it says it is ready (or ends)."""
    process = subprocess.Popen([args.wine, args.squatter, *argv], env=wine_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    process.stdout.readline()
    return process


def end_process(process):
    if process is not None and process.poll() is None:
        process.kill()
        process.wait()
TOAST_CLASSES = ("Windows.UI.Notifications.ToastNotificationManager",
                 "Windows.UI.Notifications.ToastNotification", "Windows.Data.Xml.Dom.XmlDocument")


def register_toast_standin(work):
    # The system's toast classes, as the stand-in that records them: registered where Wine's
    # RoGetActivationFactory looks. Returns the stand-in's log, in Windows' spelling.
    dll = os.path.join(work, "toast_standin.dll")
    shutil.copy(args.toast_standin, dll)
    for name in TOAST_CLASSES:
        wine("reg", "add", rf"HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\{name}",
             "/v", "DllPath", "/d", to_windows(dll), "/f")
    log = os.path.join(work, "toasts.log")
    if os.path.exists(log):
        os.remove(log)
    return to_windows(log)


def toast_case(log, commands, toast_log):
    # The page's notification becomes a toast under the application's identifier, its texts as
    # the page gave them.
    log_path = "/" + toast_log[3:].replace("\\", "/")
    notify = json.dumps({"id": 20, "cmd": "plugin:notification|notify",
                         "payload": {"options": {"title": "Signed <in>", "body": "as a&b"}}})
    command(commands, {"op": "message", "source": args.app_origin + "/", "body": notify})
    reply = wait_for(log, lambda e: e["event"] == "post-message" and '"id":20' in e["text"], 20)
    shown = wait_for(log_path, lambda e: e["event"] == "show", 20)
    notifiers = [e for e in events(log_path) if e["event"] == "notifier"]
    check("a page's notification is a toast under the application's identifier",
          reply and json.loads(reply[0]["text"]).get("ok") and notifiers
          and notifiers[0]["app-id"] == "io.quorvane.desktop", (reply, notifiers))
    check("the toast's texts are the page's, escaped in its XML",
          shown and shown[0]["texts"] == ["Signed <in>", "as a&b"]
          and "Signed &lt;in&gt;" in shown[0]["xml"], shown)
    for name in TOAST_CLASSES:
        wine("reg", "delete", rf"HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\{name}",
             "/f")


def dialogs_case(log, commands, probe):
    """A page's script dialogs are the shell's: the runtime's own are off, the app's are shown
    one at a time and answered, a frame of another origin gets none, and after three with no
    input between them the next is refused. Returns the stderr lines the shell must have
    written."""
    settings = {e["name"]: e["value"] for e in events(log) if e["event"] == "setting"}
    check("the runtime's default script dialogs are off",
          settings.get("AreDefaultScriptDialogsEnabled") is False, settings)

    def dialog(kind, answer=None, uri=None, message="Sure?", default=""):
        record = {"op": "script-dialog", "kind": kind, "message": message, "default": default}
        if uri:
            record["uri"] = uri
        mark = len([e for e in events(log) if e["event"] == "script-dialog"])
        helper = None
        if answer is not None:
            helper = subprocess.Popen([args.wine, probe, "dialog", *answer], env=wine_env(),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        command(commands, record)
        deadline = time.time() + 90
        outcome = {}
        while time.time() < deadline and not outcome:
            done = [e for e in events(log) if e["event"] == "script-dialog"][mark:]
            outcome = done[0] if done else {}
            time.sleep(0.1)
        seen = {}
        if helper:
            try:
                out, _ = helper.communicate(timeout=90)
            except subprocess.TimeoutExpired:
                helper.kill()
                out, _ = helper.communicate()
            try:
                seen = json.loads(out.strip().splitlines()[-1])
            except (ValueError, IndexError):
                seen = {}
        return outcome, seen

    outcome, seen = dialog("confirm", ["ok"])
    check("the app's confirm() shows the shell's dialog, and OK answers true",
          outcome.get("deferred") and outcome.get("accepted")
          and seen.get("title") == "Message from the page", (outcome, seen))
    outcome, seen = dialog("prompt", ["save", "typed by the user"], message="Your name?")
    check("the app's prompt() takes the text typed into the shell's dialog",
          outcome.get("accepted") and outcome.get("result") == "typed by the user", (outcome, seen))
    outcome, _ = dialog("alert", uri="https://other.example/frame.html")
    check("a frame of another origin gets no dialog",
          outcome and not outcome.get("deferred") and not outcome.get("accepted"), outcome)
    outcome, seen = dialog("alert", ["ok"])
    check("the app's third dialog in a row still shows", outcome.get("deferred"), (outcome, seen))
    outcome, _ = dialog("alert")
    check("a fourth with no input between them is refused",
          outcome and not outcome.get("deferred"), outcome)
    outcome, _ = dialog("beforeunload")
    check("a refused beforeunload lets the page go", outcome.get("accepted"), outcome)
    return ["mirel: dialog refused (a frame of another origin)",
            "mirel: dialog refused (too many dialogs without input)"]


def downloads_case(log, commands, probe, proposed, chosen):
    """Returns the stderr lines the shell must have written."""
    app = args.app_origin

    def download(uri, via, name="file.bin", content="payload", redirects=()):
        command(commands, {"op": "download", "uri": uri, "via": via, "name": name,
                           "content": content, "redirects": list(redirects)})
        final = redirects[-1] if redirects else uri
        done = wait_for(log, lambda e: e["event"] == "download" and e["uri"] == final, 90)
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

    # The app's exports: a download link to an app address and a blob its document made reach
    # WebView2 as DownloadStarting with no navigation before it; each goes through the dialog.
    command(commands, {"op": "navigate", "uri": app + "/reports/", "frame": False})
    saved = ["saved report.pdf"]
    for name, uri, file_name, content in (
            ("Download report (a download link)", app + "/report.csv", "report.csv", "id,total"),
            ("Export CSV (a blob of the app)", "blob:" + app + "/0b7e3c1a", "export.csv",
             "id,name")):
        target = os.path.join(chosen, file_name)
        outcome, seen = answered(uri, "link", "save", to_windows(target), name=file_name,
                                 content=content)
        saved = sorted(saved + [file_name])
        check(f"the app's export goes through the save dialog: {name}",
              seen.get("dialog") and outcome.get("deferred") and not outcome.get("cancelled")
              and read(target) == content and folders() == saved, (outcome, seen, folders()))

    # Refused before any dialog: downloads neither the app document's own navigation nor its own
    # download link asked for.
    framed, framed_redirect = app + "/files/framed.bin", "https://ads.example/go"
    refused = [("a frame's download", framed, "frame", (), None),
               ("a frame's download redirected to the app's file", framed_redirect, "frame",
                (app + "/files/framed-too.bin",), None),
               ("a cross-origin frame's blob", "blob:https://ads.example/0b7e3c1a", "link", (),
                None),
               ("a download link to another origin's file", "https://ads.example/x.csv", "link",
                (), None),
               ("a download while another origin's document is shown",
                "https://other.example/files/x.bin", "navigation", (), "https://other.example/page"),
               ("a blob of the app while another origin's document is shown",
                "blob:" + app + "/5d1c", "link", (), "https://other.example/page")]
    for name, uri, via, redirects, shown in refused:
        if shown:
            command(commands, {"op": "navigate", "uri": shown, "frame": False})
        outcome = download(uri, via, redirects=redirects)
        check(f"refused: {name}", outcome and outcome["cancelled"] and not outcome["deferred"]
              and not outcome["handled"] and folders() == saved, (outcome, folders()))

    # Refused although the app's document is the one shown: the file is another origin's. A
    # frame's top.location (sandboxed, no click) is a top-level navigation to WebView2, started by
    # a script; the runtime does not say whose.
    command(commands, {"op": "navigate", "uri": app + "/reports/", "frame": False})
    foreign = "https://cdn.example/files/report.pdf"
    redirected = "https://cdn.example/files/setup.exe"
    for name, uri, redirects, final in (
            ("a frame's top.location to another origin's attachment", foreign, (), foreign),
            ("an app address that redirects to another origin's file", app + "/files/latest",
             (redirected,), redirected)):
        outcome = download(uri, "navigation", redirects=redirects)
        check(f"refused, no dialog: {name}", outcome and outcome["cancelled"]
              and not outcome["deferred"] and folders() == saved, (outcome, folders()))
    lines = ["mirel: download refused (not the top-level document): " + u
             for u in (framed, app + "/files/framed-too.bin")]
    lines += ["mirel: download refused (the file is not from the app origin): " + u
              for u in ("blob:https://ads.example/0b7e3c1a", "https://ads.example/x.csv",
                        foreign, redirected)]

    # At most four downloads wait for the save dialog; a fifth is refused at once.
    held = [f"{app}/files/batch-{n}.bin" for n in range(5)]
    for uri in held:
        command(commands, {"op": "download", "uri": uri, "via": "navigation", "name": "b.bin",
                           "content": "batch"})
    refused_now = wait_for(log, lambda e: e["event"] == "download" and e["uri"] == held[4], 60)
    answered_dialogs = []
    for _ in held[:4]:
        helper = wine(probe, "dialog", "cancel", timeout=120)
        answered_dialogs.append(helper.returncode == 0)
    deadline = time.time() + 30
    outcomes = {}
    while time.time() < deadline and len(outcomes) < len(held):
        outcomes = {e["uri"]: e for e in events(log)
                    if e["event"] == "download" and e["uri"] in held}
        time.sleep(0.2)
    check("past four waiting downloads the next is refused before any dialog",
          refused_now and refused_now[0]["cancelled"] and not refused_now[0]["deferred"],
          refused_now)
    check("the four waiting ones each get the save dialog in turn",
          answered_dialogs == [True] * 4 and all(
              outcomes.get(u, {}).get("deferred") and outcomes[u]["cancelled"] for u in held[:4])
          and folders() == saved, (answered_dialogs, outcomes, folders()))
    lines.append("mirel: download refused (too many downloads waiting): " + held[4])
    command(commands, {"op": "navigate", "uri": app + "/", "frame": False})
    return lines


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
                # While it is shown nothing reaches the host, whatever the document sends: each
                # request is rejected, with the one refusal every backend gives.
                wait_for(log, lambda e: e["event"] == "navigation-completed"
                         and e["uri"] == "about:blank", 20)
                for number, source in ((11, "about:blank"), (12, app + "/")):
                    ask = json.dumps({"id": number,
                                      "cmd": "plugin:notification|is_permission_granted",
                                      "payload": {}})
                    command(commands, {"op": "message", "source": source, "body": ask})
                replies = wait_for(log, lambda e: e["event"] == "post-message" and len(
                    [x for x in events(log)[mark:] if x["event"] == "post-message"]) >= 2, 20)
                posted = [json.loads(e["text"]) for e in events(log)[mark:]
                          if e["event"] == "post-message"]
                refused = [{"id": n, "ok": False, "error": "request rejected: error page"}
                           for n in (11, 12)]
                check("the error page has no route to the host: its requests are refused",
                      replies and posted == refused, posted)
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


def missing_runtime_dialog_case(work):
    # The SDK's loader finds no runtime: the user is told in a task dialog, whose link opens the
    # download page in the default browser; once it is closed, start-up ends as a main window
    # that cannot be made does.
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "mirel.exe")
    shutil.copy(args.exe, exe)
    shutil.copy(args.real_loader, os.path.join(work, "WebView2Loader.dll"))
    probe = os.path.join(work, "win_probe.exe")
    shutil.copy(args.probe, probe)
    opened = os.path.join(work, "opened")
    if os.path.exists(opened):
        os.remove(opened)
    set_https_handler(to_windows(probe))
    shell = subprocess.Popen([args.wine, exe], env=wine_env({"MIREL_OPEN_LOG": to_windows(opened)}),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    helper = wine(args.dialog_probe, "runtime-dialog", "mirel", timeout=120)
    try:
        seen = json.loads(helper.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        seen = {"probe": helper.stdout + helper.stderr}
    try:
        _, stderr = shell.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        shell.kill()
        _, stderr = shell.communicate()
    page = "https://developer.microsoft.com/microsoft-edge/webview2/"
    texts = " ".join(seen.get("texts") or [])
    check("no runtime: a task dialog titled mirel comes first", seen.get("dialog"), seen)
    check("no runtime: the dialog says it was not found and has to be installed",
          "The WebView2 Runtime was not found" in texts and "has to be installed" in texts, texts)
    check("no runtime: the dialog says another account's installation is not available to this one",
          "installed under another user account is not available to this one" in texts, texts)
    check("no runtime: the dialog's link points at the download page",
          f'<a href="{page}">' in (seen.get("link") or ""), seen.get("link"))
    deadline = time.time() + 30
    while time.time() < deadline and not read(opened).strip():
        time.sleep(0.2)
    check("no runtime: the link opens the download page in the default browser",
          read(opened).splitlines() == [page], read(opened))
    check("no runtime: the test closes the dialog with its Close button",
          seen.get("closed") and seen.get("button") == "&Close", seen)
    lines = [line for line in stderr.splitlines() if line.strip()]
    check("no runtime: then one line 'Failed to setup app: ' naming the runtime, and status 101",
          shell.returncode == 101 and len(lines) == 1
          and lines[0].startswith("Failed to setup app: ") and "WebView2 Runtime" in lines[0],
          (shell.returncode, stderr[-400:]))

    # Where nobody could answer a dialog (a window station no user sees, as a service's), none
    # is shown and start-up ends at once with the same line.
    unseen = wine(args.dialog_probe, "hidden-station", exe, timeout=120)
    try:
        outcome = json.loads(unseen.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        outcome = {"probe": unseen.stdout}
    lines = [line for line in unseen.stderr.splitlines() if line.strip()]
    check("no runtime, nobody to see a dialog: status 101 and the line, without waiting",
          outcome.get("ended") and outcome.get("status") == 101 and len(lines) == 1
          and lines[0].startswith("Failed to setup app: "), (outcome, unseen.stderr[-400:]))


def missing_runtime_case(work):
    for name, loader in (("no loader", None),):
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
    for name in ("exe", "standin", "toast-standin", "real-loader", "probe", "dialog-probe",
                 "dwm-standin", "planted-dll", "build-type", "squatter", "identifier",
                 "wine", "prefix", "work", "sources", "sign-in",
                 "desktop-bridge", "app-origin", "idp-suffix"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    # Leftovers of an earlier run would hold the single-instance mutex.
    subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
    missing_runtime_dialog_case(os.path.join(args.work, "missing-dialog"))
    missing_runtime_case(os.path.join(args.work, "missing"))
    setup_failure_case(os.path.join(args.work, "failure"))
    shell_case(os.path.join(args.work, "shell"))
    title_bar_case(os.path.join(args.work, "title-bar"))
    planted_dll_case(os.path.join(args.work, "planted"))
    older_runtime_case(os.path.join(args.work, "older-runtime"))
    process_recovery_case(os.path.join(args.work, "recovery"))
    failed_navigation_case(os.path.join(args.work, "recovery"))
    subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=60)
    passed = sum(ok for _, ok in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
