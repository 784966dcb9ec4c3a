"""Helpers for end-to-end cases: launch the shell, wait for what it does, read the sandbox's records.

A case is a script that calls run_case(main); main gets a `case` object. Run it inside
tests/platform/linux/e2e/sandbox.sh, which provides the environment this module reads (see README.md).
Every wait has a timeout and says what it was waiting for when it gives up.
"""

import argparse
import contextlib
import json
import os
import re
import shlex
import shutil
import signal
import ssl
import subprocess
import sys
import time
import traceback
import urllib.request

# Generous: the machine is shared and WebKit's first start in a fresh home is slow under load.
DEFAULT_TIMEOUT = float(os.environ.get("MIREL_E2E_WAIT", "60"))


class failure(Exception):
    """A check of the case did not hold; the message says which and what was seen."""


def check(condition, message):
    if not condition:
        raise failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise failure("%s: expected %r, got %r" % (what, expected, actual))


@contextlib.contextmanager
def as_shell_user():
    """Runs the block with the identity of the sandbox's unprivileged user, the one the shell runs
    as (the saved root identity brings the case back after it): for what only that user may do,
    such as writing into the web process's sandbox, whose user namespace maps no other user, or
    talking to the shell's accessibility bridge. Does nothing without such a user."""
    uid = int(os.environ.get("MIREL_E2E_UID", "0"))
    gid = int(os.environ.get("MIREL_E2E_GID", "0"))
    if not uid or os.geteuid() != 0:
        yield
        return
    os.setresgid(gid, gid, 0)
    os.setresuid(uid, uid, 0)
    try:
        yield
    finally:
        os.setresuid(0, 0, 0)
        os.setresgid(0, 0, 0)


def wait_for(what, predicate, timeout=None, interval=0.05):
    """Calls predicate until it returns something true and returns that; fails after timeout."""
    timeout = DEFAULT_TIMEOUT if timeout is None else timeout
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def type_into(window, *keys, text=None):
    """Focuses an X window and types into it with xdotool: `text` replaces what its field holds,
    then each key is pressed. A window is listed as soon as it exists, but takes the focus only
    once it is mapped, so this waits for the focus first."""
    def focused():
        try:
            return subprocess.run(["xdotool", "windowfocus", "--sync", str(window)],
                                  stderr=subprocess.DEVNULL, timeout=5).returncode == 0
        except subprocess.TimeoutExpired:
            return False
    wait_for("window %s to take the focus" % window, focused, timeout=20)
    if text is not None:
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "10", text], check=True)
    for key in keys:
        subprocess.run(["xdotool", "key", key], check=True)


def read_json_lines(path):
    records = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        records.append(json.loads(line))
                    except json.JSONDecodeError:
                        pass  # a line still being written
    except FileNotFoundError:
        pass
    return records


def _env(name):
    value = os.environ.get(name)
    if not value:
        raise failure("%s is not set: run the case inside tests/platform/linux/e2e/sandbox.sh" % name)
    return value


class process:
    """A launched program with its output captured to files of the run folder."""

    def __init__(self, argv, popen, out_path, err_path, started):
        self.argv = argv
        self.popen = popen
        self.pid = popen.pid
        self.out_path = out_path
        self.err_path = err_path
        self.started = started  # time.monotonic() just before the launch

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=None, what=None):
        """Waits for the exit and returns the exit status (negative: killed by that signal)."""
        timeout = DEFAULT_TIMEOUT if timeout is None else timeout
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise failure("timed out after %.0f s waiting for %s to exit" %
                          (timeout, what or " ".join(self.argv))) from None

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.running():
            self.popen.send_signal(sig)
            try:
                self.popen.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()


class case:
    """The state and helpers of one end-to-end case."""

    def __init__(self, args):
        self.args = args
        self.shell = args.shell
        self.floor = args.floor
        self.build_dir = args.build_dir
        self.run_dir = _env("MIREL_E2E_DIR")
        self.origin = _env("MIREL_APP_ORIGIN")
        self.app_host = self.origin.split("://", 1)[1]
        self.front_end = self.origin + "/"
        self.idp_suffix = _env("MIREL_IDP_HOST_SUFFIX")
        self.server_log = _env("MIREL_E2E_SERVER_LOG")
        self.reports_path = _env("MIREL_E2E_REPORTS")
        self.browser_log = _env("MIREL_E2E_BROWSER_LOG")
        self.notify_log = _env("MIREL_E2E_NOTIFY_LOG")
        self.sites = _env("MIREL_E2E_SITES")
        self.ca = _env("MIREL_E2E_CA")
        self.processes = []
        self.m_counter = 0
        # Programs run as the sandbox's unprivileged user (it owns HOME and XDG_RUNTIME_DIR): no
        # browser engine runs as root. start_sway adds its Wayland display to their environment.
        self.uid = int(os.environ.get("MIREL_E2E_UID", "0"))
        self.gid = int(os.environ.get("MIREL_E2E_GID", "0"))
        self.m_user_prefix = self.user_argv([])
        self.m_user_env = {}
        self.sway_socket = None
        self.m_scripted_log = None
        self.m_backend = None
        self.m_ssl = ssl.create_default_context(cafile=self.ca)

    def backend(self):
        """What the Linux webview under test is (the record tests/platform/linux/e2e/CMakeLists.txt
        writes from what the backend's test folder says): its name in the shared cases, its window
        module's file name, its toolkit's settings folder under XDG_CONFIG_HOME, and the packages
        its Debian package must depend on. Read once: a case may later hide the build folder behind
        a mount."""
        if self.m_backend is None:
            path = os.path.join(self.build_dir or "", "e2e-backend.json")
            with open(path, encoding="utf-8") as f:
                self.m_backend = json.load(f)
        return self.m_backend

    def devtools_by_default(self):
        """Whether the build under test turns developer tools on when the window record leaves
        them unset: a build without NDEBUG (CMake's Debug, or no build type)."""
        build_type = ""
        try:
            with open(os.path.join(self.build_dir or "", "CMakeCache.txt"), encoding="utf-8") as f:
                match = re.search(r"^CMAKE_BUILD_TYPE:[A-Z]*=(.*)$", f.read(), re.M)
                build_type = match.group(1).strip() if match else ""
        except OSError:
            pass
        return build_type not in ("Release", "RelWithDebInfo", "MinSizeRel")

    # -- programs --------------------------------------------------------------------------------

    def user_argv(self, argv):
        """argv run as the sandbox's unprivileged user (unchanged when there is none)."""
        if not self.uid:
            return list(argv)
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                "--"] + list(argv)

    def give_to_user(self, *paths):
        """Hands files and folders a case made (as root) to the user its programs run as."""
        for path in paths:
            names = [path]
            if os.path.isdir(path) and not os.path.islink(path):
                for root, dirs, files in os.walk(path):
                    names += [os.path.join(root, n) for n in dirs + files]
            for name in names:
                os.lchown(name, self.uid, self.gid)

    def launch(self, *args, program=None, cwd=None, env=None, unset=(), as_root=False):
        """Starts the shell (or `program`) with args; returns a process. env adds or replaces
        variables, unset removes them. Programs run as the sandbox's unprivileged user unless
        as_root; after start_sway, on its display."""
        program = program or self.shell
        check(program, "no program to launch (the case needs --shell)")
        self.m_counter += 1
        stem = os.path.join(self.run_dir, "proc%02d-%s" % (self.m_counter, os.path.basename(program)))
        full_env = dict(os.environ)
        if not as_root:
            full_env.update(self.m_user_env)
            if self.m_user_env:
                full_env.pop("DISPLAY", None)
        if program == self.shell and not (self.m_user_env and not as_root):
            # A GLib or GTK warning from the shell is a fault: it ends the case's shell. Not on the
            # Wayland session: the web process inherits the setting, and GDK's Wayland backend in
            # it warns that the test session has no desktop portal to read settings from.
            full_env["G_DEBUG"] = "fatal-warnings"
        full_env.update(env or {})
        for name in unset:
            full_env.pop(name, None)
        argv = [program] + list(args)
        if not as_root:
            argv = self.m_user_prefix + argv
        out = open(stem + ".out", "w")
        err = open(stem + ".err", "w")
        started = time.monotonic()
        popen = subprocess.Popen(argv, cwd=cwd or self.run_dir, env=full_env, stdout=out,
                                 stderr=err, stdin=subprocess.DEVNULL)
        out.close()
        err.close()
        proc = process(argv, popen, stem + ".out", stem + ".err", started)
        self.processes.append(proc)
        return proc

    def run(self, *args, timeout=None, **kwargs):
        """Launches and waits for the exit; returns (status, stdout, stderr, seconds)."""
        proc = self.launch(*args, **kwargs)
        status = proc.wait(timeout)
        return status, proc.stdout(), proc.stderr(), time.monotonic() - proc.started

    def stop_all(self):
        for proc in reversed(self.processes):
            proc.stop()

    # -- the https server's records --------------------------------------------------------------

    def requests(self, host=None, path=None, method=None, internal=False):
        """Requests the server received, oldest first. path matches the path with its query;
        internal ones (/__report, /__command, ...) only when asked for."""
        found = []
        for r in read_json_lines(self.server_log):
            if not internal and r["path"].startswith("/__"):
                continue
            if host is not None and r["host"] != host:
                continue
            if path is not None and r["path"] != path:
                continue
            if method is not None and r["method"] != method:
                continue
            found.append(r)
        return found

    def wait_for_request(self, what, host=None, path=None, method="GET", timeout=None):
        return wait_for(what, lambda: self.requests(host, path, method), timeout)[-1]

    def reports(self, kind=None, host=None):
        """Reports pages posted ({"time", "mono", "host", "report": {...}}), oldest first."""
        return [r for r in read_json_lines(self.reports_path)
                if (kind is None or r["report"].get("kind") == kind)
                and (host is None or r["host"] == host)]

    def wait_for_report(self, what, predicate=lambda report: True, kind="load", timeout=None):
        """Waits for a page report (the inner record) of kind that satisfies predicate."""
        def find():
            for r in reversed(self.reports(kind)):
                if predicate(r["report"]):
                    return r["report"]
            return None
        return wait_for(what, find, timeout)

    def wait_for_load(self, href, timeout=None):
        """Waits until a page at exactly href has reported its load; returns that report."""
        return self.wait_for_report("the page %s to load" % href,
                                    lambda r: r.get("href") == href, timeout=timeout)

    def page_eval(self, script, host=None, timeout=None):
        """Runs script (an expression; a promise is awaited) in the page of host that is polling
        for commands, and returns its JSON value. A script error fails the case."""
        host = host or self.app_host
        request = urllib.request.Request(
            "https://%s/__control/eval" % host, method="POST",
            data=json.dumps({"script": script, "host": host}).encode(),
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.m_ssl, timeout=10) as response:
            command_id = json.loads(response.read())["id"]
        result = self.wait_for_report("the page of %s to run %r" % (host, script),
                                      lambda r: r.get("id") == command_id, kind="eval",
                                      timeout=timeout)
        if not result["ok"]:
            raise failure("script %r failed in the page: %s" % (script, result["error"]))
        return result["value"]

    def add_page(self, host, path, text):
        """Serves text at https://host/path for this run only (before the shipped sites)."""
        target = os.path.join(self.sites, host, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)

    # -- the recording browser and notification server -------------------------------------------

    def browser_urls(self):
        try:
            with open(self.browser_log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_browser_url(self, what, predicate=lambda url: True, timeout=None):
        return wait_for(what, lambda: next((u for u in self.browser_urls() if predicate(u)), None),
                        timeout)

    def notifications(self, call="Notify"):
        return [n for n in read_json_lines(self.notify_log) if call is None or n["call"] == call]

    def wait_for_notification(self, what, predicate=lambda n: True, timeout=None):
        return wait_for(what, lambda: next((n for n in self.notifications() if predicate(n)), None),
                        timeout)

    # -- the identity provider and the scripted browser ------------------------------------------

    def sign_in_dir(self):
        """The build's sign-in parts from npm (demo/CMakeLists.txt): the identity provider and the
        sample app's client library."""
        path = os.path.join(self.build_dir or "", "sign-in")
        check(os.path.exists(os.path.join(path, "node_modules", ".mirel-installed")),
              "the build has no sign-in parts in %s (build the sign_in_parts target)" % path)
        return path

    def start_identity_provider(self, redirect_uri="mirel://auth/callback",
                                client_id="mirel-desktop"):
        """Starts the demo's identity provider (oidc-provider) for https://login.<idp suffix>/,
        which the sandbox's https server then hands that host's requests to; returns the issuer."""
        host = "login." + self.idp_suffix
        issuer = "https://" + host
        ready = os.path.join(self.run_dir, "identity-provider.port")
        node = shutil.which("node")
        check(node, "node is not installed")
        self.launch(os.path.join(self.sign_in_dir(), "identity-provider.mjs"), "--issuer", issuer,
                    "--app-origin", self.origin, "--redirect-uri", redirect_uri,
                    "--client-id", client_id, "--ready", ready, program=node, as_root=True)
        port = wait_for("the identity provider to listen", lambda: os.path.exists(ready)
                        and open(ready).read().strip(), timeout=30)
        request = urllib.request.Request(
            "https://%s/__control/route" % self.app_host, method="POST",
            data=json.dumps({"host": host, "port": int(port)}).encode(),
            headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, context=self.m_ssl, timeout=10).close()
        return issuer

    def serve_demo_app(self, **config):
        """Serves the demo's sample app at the app origin's root for this run, with its client
        library and config (window.DEMO_CONFIG) for this run's provider."""
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "..", "..", "demo", "sites", "app.mirel.example",
                               "index.html"), encoding="utf-8") as f:
            self.add_page(self.app_host, "/index.html", f.read())
        library = os.path.join(self.sign_in_dir(), "sites", "app.mirel.example",
                               "oidc-client-ts.min.js")
        with open(library, encoding="utf-8") as f:
            self.add_page(self.app_host, "/oidc-client-ts.min.js", f.read())
        config.setdefault("authority", "https://login." + self.idp_suffix)
        self.add_page(self.app_host, "/demo-config.js",
                      "window.DEMO_CONFIG = %s;\n" % json.dumps(config))

    def use_scripted_browser(self, **plan):
        """Makes the scripted browser (scripted_browser.py) the default browser for http and https,
        following plan (see that file); returns the path of its JSON-lines log. Call it before
        launching the shell; a later call changes the plan for the next address it opens."""
        here = os.path.dirname(os.path.abspath(__file__))
        plan.setdefault("log", os.path.join(self.run_dir, "scripted-browser.jsonl"))
        plan.setdefault("record", self.browser_log)
        plan.setdefault("ca", self.ca)
        plan_path = os.path.join(self.run_dir, "scripted-browser-plan.json")
        with open(plan_path, "w", encoding="utf-8") as f:
            json.dump(plan, f)
        wrapper = os.path.join(self.run_dir, "scripted-browser.sh")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n# The default browser of this run: signs in as a user would.\n"
                    "exec /usr/bin/python3 %s --plan %s \"$@\"\n" %
                    (shlex.quote(os.path.join(here, "..", "..", "..", "support",
                                              "scripted_browser.py")),
                     shlex.quote(plan_path)))
        os.chmod(wrapper, 0o755)
        applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        with open(os.path.join(applications, "e2e-scripted-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Scripted browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n"
                    % wrapper)
        mimeapps = os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list")
        with open(mimeapps, encoding="utf-8") as f:
            lines = f.read().splitlines()
        lines = [re.sub(r"^(x-scheme-handler/https?)=.*$", r"\1=e2e-scripted-browser.desktop", line)
                 for line in lines]
        with open(mimeapps, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        # The browser runs as the shell's user: what it writes must be that user's.
        open(plan["log"], "a").close()
        if plan.get("pages"):
            os.makedirs(plan["pages"], exist_ok=True)
        self.give_to_user(*[p for p in (plan["log"], plan.get("pages")) if p])
        self.m_scripted_log = plan["log"]
        return plan["log"]

    def scripted_browser_log(self, event=None):
        """What the scripted browser did, oldest first (records of one event kind if given)."""
        return [r for r in read_json_lines(self.m_scripted_log or "")
                if event is None or r["event"] == event]

    # -- X11 -------------------------------------------------------------------------------------

    def windows(self, name=None, class_name="mirel", pid=None):
        """Mapped windows whose WM_CLASS (either part) equals class_name and whose title equals
        name (None: any), optionally of one process."""
        # xdotool takes options before the one pattern that --class or --name applies to.
        criteria = [] if pid is None else ["--pid", str(pid)]
        if class_name is not None:
            criteria += ["--class", "^%s$" % re.escape(class_name)]
        elif name is not None:
            criteria += ["--name", "^%s$" % re.escape(name)]
        if class_name is None and name is None:
            criteria += ["--name", ".*"]
        # xdotool matches any one criterion unless told to require all.
        argv = ["xdotool", "search", "--onlyvisible", "--all"] + criteria
        found = subprocess.run(argv, capture_output=True, text=True).stdout.split()
        found = [int(w) for w in found]
        if name is not None and class_name is not None:
            found = [w for w in found if self.title(w) == name]
        return found

    def wait_for_window(self, what="the main window to map", timeout=None, **filters):
        return wait_for(what, lambda: self.windows(**filters), timeout)[0]

    def xprop(self, window, prop):
        """xprop's text for one property of window, or None when the window lacks it."""
        out = subprocess.run(["xprop", "-id", str(window), prop], capture_output=True, text=True)
        text = out.stdout.strip()
        if out.returncode != 0 or "not found" in text or "no such atom" in text:
            return None
        return text

    def title(self, window):
        text = self.xprop(window, "_NET_WM_NAME") or self.xprop(window, "WM_NAME")
        if text is None:
            return None
        match = re.search(r'=\s*"(.*)"\s*$', text, re.S)
        return match.group(1) if match else None

    def wm_class(self, window):
        text = self.xprop(window, "WM_CLASS")
        return re.findall(r'"([^"]*)"', text) if text else None

    def geometry(self, window):
        """(x, y, width, height) of window as the X server has it."""
        out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        value = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("width", "Width"), ("height", "Height")):
            match = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(label), out, re.M)
            check(match, "xwininfo gave no %s for window %d:\n%s" % (label, window, out))
            value[key] = int(match.group(1))
        return value["x"], value["y"], value["width"], value["height"]

    def normal_hints(self, window):
        """WM_NORMAL_HINTS as a dict: 'min size', 'max size', 'size', ... -> (w, h)."""
        text = self.xprop(window, "WM_NORMAL_HINTS") or ""
        hints = {}
        for match in re.finditer(r"program specified ([a-z ]+?):\s*(\d+) by (\d+)", text):
            hints[match.group(1)] = (int(match.group(2)), int(match.group(3)))
        return hints

    def net_wm_state(self, window):
        text = self.xprop(window, "_NET_WM_STATE")
        if text is None:
            return []
        return re.findall(r"_NET_WM_STATE_[A-Z_]+", text)

    def icon_sizes(self, window):
        """(width, height) of each image in _NET_WM_ICON."""
        out = subprocess.run(["xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON"],
                             capture_output=True, text=True).stdout
        if "=" not in out:
            return []
        numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])]
        sizes = []
        while len(numbers) >= 2:
            width, height = numbers[0], numbers[1]
            sizes.append((width, height))
            numbers = numbers[2 + width * height:]
        return sizes

    def urgent(self, window):
        """Whether WM_HINTS carries the urgency hint."""
        return "urgency hint" in (self.xprop(window, "WM_HINTS") or "").lower()

    def start_window_manager(self):
        """Starts openbox on the display, for cases about focus and window states: without a
        window manager nothing answers a focus request. Call it before launching the shell."""
        wm = shutil.which("openbox")
        check(wm, "openbox is not installed (scripts/install-deps.sh installs it)")
        proc = self.launch("--sm-disable", program=wm)
        # One reading per poll: the property may vanish between two while openbox starts.
        wait_for("the window manager to start", lambda: "window id" in (self.xprop_root(
            "_NET_SUPPORTING_WM_CHECK") or ""), timeout=20)
        return proc

    def xprop_root(self, prop):
        out = subprocess.run(["xprop", "-root", prop], capture_output=True, text=True)
        return out.stdout.strip() if out.returncode == 0 and "not found" not in out.stdout else None

    def active_window(self):
        """The window manager's _NET_ACTIVE_WINDOW (needs start_window_manager), or None."""
        match = re.search(r"window id # (0x[0-9a-f]+)", self.xprop_root("_NET_ACTIVE_WINDOW") or "")
        value = int(match.group(1), 16) if match else 0
        return value or None

    def click(self, window, x, y):
        """A left click at (x, y) inside window."""
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                        "click", "1"], check=True)

    def screenshot(self, path, window=None, painted=True, timeout=15):
        """Saves the screen (or one window) as an image file; the format follows the suffix.
        With painted, retakes it until it holds more than one colour: a webview shows its page
        a little after the load event, and a blank picture shows nothing."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        target = "root" if window is None else str(window)

        def take():
            subprocess.run(["import", "-window", target, path], check=True, capture_output=True)
            if not painted:
                return True
            spread = subprocess.run(["identify", "-format", "%[fx:standard_deviation]", path],
                                    capture_output=True, text=True).stdout.strip()
            return spread and float(spread) > 0.001
        try:
            wait_for("a painted screenshot of %s" % target, take, timeout, interval=0.3)
        except failure:
            pass  # keep the last picture: blank is what there was to see
        return path

    # -- Wayland (sway) ---------------------------------------------------------------------------

    def start_sway(self, activation="urgent"):
        """Starts sway headless (pixman renderer, no input devices) as an unprivileged user with a
        private runtime folder; later launches run as that user on its display. sway refuses to
        run as root. activation is sway's focus_on_window_activation: what a valid activation
        request does (focus, urgent, smart, none)."""
        sway = shutil.which("sway")
        check(sway, "sway is not installed (scripts/install-deps.sh installs it)")
        uid, gid = self.uid, self.gid
        check(uid, "sway needs the sandbox's unprivileged user (MIREL_E2E_UID)")
        runtime = os.path.join(self.run_dir, "wayland-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        config = os.path.join(self.run_dir, "sway.config")
        with open(config, "w", encoding="utf-8") as f:
            f.write("output HEADLESS-1 resolution 1920x1200\n"
                    "xwayland disable\n"
                    "focus_on_window_activation %s\n" % activation)
        # The sandbox gave the home, the session bus and the accessibility bus to the user.
        self.give_to_user(runtime, os.environ["HOME"])
        os.chmod(runtime, 0o700)
        self.m_user_env = {"XDG_RUNTIME_DIR": runtime, "GDK_BACKEND": "wayland"}
        self.launch("-c", config, program=sway, env={
            "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_HEADLESS_OUTPUTS": "1"}, unset=("WAYLAND_DISPLAY",))

        def sockets():
            names = os.listdir(runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            wl = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (ipc[0], wl[0]) if ipc and wl else None
        ipc, display = wait_for("sway to open its sockets", sockets, timeout=30)
        self.sway_socket = os.path.join(runtime, ipc)
        self.m_user_env["WAYLAND_DISPLAY"] = display
        self.m_user_env["SWAYSOCK"] = self.sway_socket
        wait_for("sway to answer", lambda: self.swaymsg("-t", "get_version", check_status=False),
                 timeout=20)

    def swaymsg(self, *args, check_status=True):
        """swaymsg's JSON answer, or None when it failed and check_status is false."""
        out = subprocess.run(["swaymsg", "-s", self.sway_socket, "-r"] + list(args),
                             capture_output=True, text=True)
        if out.returncode != 0:
            check(not check_status, "swaymsg %s failed: %s%s" % (" ".join(args), out.stdout,
                                                                 out.stderr))
            return None
        return json.loads(out.stdout) if out.stdout.strip() else {}

    def sway_views(self, app_id=None):
        """Every view in sway's tree (dicts with app_id, name, focused, urgent, pid, ...)."""
        views = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                views.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return [v for v in views if app_id is None or v.get("app_id") == app_id]

    def wait_for_sway_view(self, what, predicate=lambda v: True, timeout=None):
        return wait_for(what, lambda: next((v for v in self.sway_views() if predicate(v)), None),
                        timeout)

    def activation_token(self):
        """A fresh xdg-activation token from the compositor, as a launcher gets one."""
        helper = os.path.join(self.build_dir or "", "e2e-helpers", "activation-token")
        check(os.path.exists(helper), "the activation-token helper is not built: %s" % helper)
        status, out, err, _ = self.run(program=helper, timeout=20)
        check(status == 0 and out.strip(), "no activation token: status %d, %r" % (status, err))
        return out.strip()

    # -- the web process -------------------------------------------------------------------------

    def web_processes(self, shell):
        """Pids of the WebKit web processes the shell started, oldest first."""
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            ppid = int(stat.rsplit(")", 1)[1].split()[1])
            start = int(stat.rsplit(")", 1)[1].split()[19])
            children[int(entry)] = (ppid, start, cmdline)

        def descends(pid):
            while pid in children and pid != shell.pid:
                pid = children[pid][0]
            return pid == shell.pid
        found = [(v[1], p) for p, v in children.items()
                 if v[2].split(" ", 1)[0].endswith("/WebKitWebProcess") and descends(p)]
        return [p for _, p in sorted(found)]

    def https_server_argv(self):
        """The sandbox's https server: (pid, argv). Only this run's network namespace counts:
        other sandboxes run their own servers side by side."""
        ours = os.readlink("/proc/self/ns/net")
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/ns/net" % entry) != ours:
                    continue
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = [a.decode() for a in f.read().split(b"\0") if a]
            except OSError:
                continue
            if any(a.endswith("https_server.py") for a in argv) and "--ready" in argv:
                return int(entry), argv
        raise failure("the sandbox's https server is not running")

    def stop_https_server(self):
        """Stops the sandbox's https server; returns its argv, for start_https_server."""
        pid, argv = self.https_server_argv()
        os.kill(pid, signal.SIGTERM)
        wait_for("the https server to stop", lambda: not os.path.exists("/proc/%d" % pid)
                 or "Z" in open("/proc/%d/stat" % pid).read().split()[2], timeout=10)
        return argv

    def start_https_server(self, argv, cert=None, key=None):
        """Starts the https server again with argv, optionally with another certificate."""
        argv = list(argv)
        if cert:
            argv[argv.index("--cert") + 1] = cert
            argv[argv.index("--key") + 1] = key
        ready = argv[argv.index("--ready") + 1]
        if os.path.exists(ready):
            os.unlink(ready)
        self.launch(*argv[1:], program=argv[0], as_root=True)
        wait_for("the https server to listen again", lambda: os.path.exists(ready), timeout=15)

    def error_page_share(self, window, path=None):
        """The share of window's pixels in the background colour of the shell's built-in error
        page (#14213d): near 1 while it shows, near 0 for a page of the app."""
        path = path or os.path.join(self.run_dir, "error-page-check.png")
        self.screenshot(path, window, painted=False)
        out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True)
        data = out.stdout
        pixels = len(data) // 3
        return data.count(b"\x14\x21\x3d") / pixels if pixels else 0.0

    def wait_for_error_page(self, window, what="the shell's error page", timeout=None):
        return wait_for(what, lambda: self.error_page_share(window) > 0.5, timeout, interval=0.5)

    def save_demo_picture(self, window, name):
        """Keeps a screenshot of window in the build's demo folder (build/demo/name)."""
        if not self.build_dir:
            return None
        return self.screenshot(os.path.join(self.build_dir, "demo", name), window)

    # -- diagnostics -----------------------------------------------------------------------------

    def dump(self, out=sys.stderr):
        """What the sandbox recorded, for a failure report."""
        def section(title, lines):
            print("---- %s" % title, file=out)
            for line in lines[-40:]:
                print("  " + line.rstrip("\n"), file=out)
        section("requests (server log)", ["%s %s%s -> %s" % (r["method"], r["host"], r["path"],
                                                            r["status"])
                                          for r in self.requests(internal=False)])
        section("page reports", [json.dumps(r["report"])[:300] for r in self.reports()])
        section("default browser received", self.browser_urls())
        if self.m_scripted_log:
            section("scripted browser", [json.dumps(r)[:300] for r in self.scripted_browser_log()])
        section("notification server calls", [json.dumps(n)[:300] for n in
                                              self.notifications(call=None)])
        for proc in self.processes:
            status = proc.popen.poll()
            section("%s (pid %d, %s) stderr" % (" ".join(proc.argv), proc.pid,
                                               "running" if status is None else "exit %d" % status),
                    proc.stderr().splitlines())


def run_case(main):
    """Entry point of a case script: parses the common arguments, runs main(case), reports."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", help="the shell executable under test")
    parser.add_argument("--floor", help="the floor webview program (harness self-test)")
    parser.add_argument("--build-dir", help="the build folder")
    args, rest = parser.parse_known_args()
    args.rest = rest
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    for tool in ("xdotool", "xprop", "xwininfo"):
        if shutil.which(tool) is None:
            print("%s: SKIP: %s is not installed" % (name, tool))
            sys.exit(77)
    t = None
    try:
        t = case(args)
        main(t)
    except failure as e:
        print("%s: FAIL: %s" % (name, e))
        if t is not None:
            t.dump(sys.stdout)
        status = 1
    except Exception:
        print("%s: ERROR" % name)
        traceback.print_exc(file=sys.stdout)
        if t is not None:
            t.dump(sys.stdout)
        status = 1
    else:
        print("%s: PASS" % name)
        status = 0
    finally:
        if t is not None:
            t.stop_all()
    sys.stdout.flush()
    sys.exit(status)
