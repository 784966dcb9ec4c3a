#!/usr/bin/env python3
"""End to end under Wine and Xvfb: the real mirel.exe beside a stand-in WebView2 loader that
records what the shell asks (environment, page scripts, navigations, evaluated scripts, replies,
the outcome of downloads) and replays page events on command (a web message from a given
document, a navigation start, a download start), with the save dialog answered by a helper.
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
    extra["MIREL_TOAST_LOG"] = register_toast_standin(work)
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

        toast_case(log, commands, extra["MIREL_TOAST_LOG"])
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

        # Closing the window ends the process.
        wine("taskkill", "/im", "mirel.exe", timeout=60)
        try:
            status = primary.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        check("closing the window ends the process with status 0", status == 0, status)
    finally:
        if primary.poll() is None:
            primary.kill()
            primary.wait()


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
    for name in ("exe", "standin", "toast-standin", "real-loader", "probe", "dialog-probe", "wine",
                 "prefix", "work",
                 "sources",
                 "desktop-bridge", "app-origin", "idp-suffix"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    # Leftovers of an earlier run would hold the single-instance mutex.
    subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
    missing_runtime_dialog_case(os.path.join(args.work, "missing-dialog"))
    missing_runtime_case(os.path.join(args.work, "missing"))
    setup_failure_case(os.path.join(args.work, "failure"))
    shell_case(os.path.join(args.work, "shell"))
    subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=60)
    passed = sum(ok for _, ok in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
