#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 600
"""The shared table of user-visible behaviours (tests/cases/shared_cases.py), run against the real
WebKitGTK shell: each row starts a shell of its own, does the row's actions through the page, the
desktop and the sandbox's servers, and compares what it saw with the row's expectations."""

import json
import os
import re
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "cases"))
from harness import check, failure, run_case, type_into, wait_for  # noqa: E402
import shared_cases  # noqa: E402

# A document whose first script notes which of the shell's globals exist before it runs.
PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script>
window.__first = [typeof window.__MIREL_IPC__, typeof window.__mirelNotify,
                  !!Object.getOwnPropertyDescriptor(Notification, "permission")];
</script></head><body><script src="/harness.js"></script></body></html>
"""

# Calls back into the page from inside each page script and keeps the stack there: WebKit names
# each injected script "user-script:<n>", numbered in the order it injects them.
STACKS = r"""(function () {
  var stacks = {};
  var click = new MouseEvent("click", { button: 0 });
  click.composedPath = function () {
    stacks.link_click_interceptor = new Error().stack;
    return [];
  };
  document.dispatchEvent(click);
  var options = {};
  Object.defineProperty(options, "title", {
    set: function () { stacks.notification_shim = new Error().stack; } });
  new Notification("order probe", options);
  __mirelNotify({
    toString: function () { stacks.desktop_bridge = new Error().stack; return "x"; } });
  return stacks;
})()"""

PLAIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>page</title></head>
<body><script src="/harness.js"></script></body></html>
"""

FRAME_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>frames</title></head><body>
<iframe id="frame" src="/frame-blank.html" width="300" height="100"></iframe>
<script src="/harness.js"></script>
</body></html>
"""


def host_of(address):
    return address.split("://", 1)[1].split("/", 1)[0].split("?", 1)[0]


def later(script):
    """Runs script just after the eval's answer went out: a navigation must not eat the answer."""
    return "(setTimeout(function () { %s }, 50), 1)" % script


class row_run:
    """One row against one shell."""

    def __init__(self, t, row, other_window):
        self.t = t
        self.row = row
        self.other_window = other_window
        self.seen = {}
        self.shell = None
        self.window = None
        self.server_argv = None

    def loads(self):
        return [r["report"]["href"] for r in self.t.reports("load")]

    def location(self, expected):
        """The address of the last document that loaded, once it is the expected one (or, when
        it already is, after a moment in which another navigation would have shown)."""
        if self.loads()[-1:] == [expected]:
            time.sleep(1.5)
        else:
            try:
                wait_for("the page %s" % expected, lambda: self.loads()[-1:] == [expected], 20)
            except failure:
                pass
        loads = self.loads()
        return loads[-1] if loads else None

    def start(self):
        t = self.t
        if self.row["start"] == "unreachable":
            self.server_argv = t.stop_https_server()
        self.shell = t.launch()
        self.window = t.wait_for_window("the main window to map", class_name=None,
                                        pid=self.shell.pid)
        if self.row["start"] == "unreachable":
            t.wait_for_error_page(self.window, "the error page while the server is down")
            self.seen["error_page"] = True
        else:
            t.wait_for_load(t.front_end)

    def stop(self):
        if self.server_argv is not None and not self.server_running():
            self.t.start_https_server(self.server_argv)
        if self.shell is not None:
            self.shell.stop()

    def server_running(self):
        try:
            self.t.https_server_argv()
            return True
        except failure:
            return False

    # -- actions ---------------------------------------------------------------------------------

    def request(self, spec):
        script = ("window.__MIREL_IPC__.invoke(%s, %s).then(function (v) { return ['ok', v]; }, "
                  "function (e) { return ['error', String(e)]; })"
                  % (json.dumps(spec["cmd"]), json.dumps(spec["payload"])))
        kind, value = self.t.page_eval(script, host=host_of(spec["from"]))
        self.seen["reply"] = ({"ok": True, "value": value} if kind == "ok"
                              else {"ok": False, "error": value})

    def error_page_request(self, spec):
        # The error page runs only the shell's scripts; a request it sends is the link-click
        # interceptor's, for its one link held with Ctrl.
        if spec["cmd"] != "plugin:opener|open_url":
            raise failure("the error page sends no %s here" % spec["cmd"])
        type_into(self.window, "Tab", "ctrl+Return")
        time.sleep(1)  # room for an answer, and for a browser that would open

    def navigate(self, spec):
        t = self.t
        target = spec["uri"]
        # Every target is a page that reports its load, so that where the window is can be seen.
        path = target.split("://", 1)[1].partition("/")[2].split("?", 1)[0].split("#", 1)[0]
        # A folder's index, as a name without a suffix would be served as a file to save.
        if not path.endswith(".html"):
            path = (path.rstrip("/") + "/index.html").lstrip("/")
        t.add_page(host_of(target), "/" + path, PLAIN_PAGE)
        current = self.loads()[-1]
        t.page_eval(later("location.href = %s" % json.dumps(target)), host=host_of(current))

    def second_launch(self, args):
        t = self.t
        # Another application has the focus, so that a focus request shows.
        subprocess.run(["xdotool", "windowactivate", str(self.other_window)], capture_output=True)
        wait_for("the other application to take the focus",
                 lambda: t.active_window() == self.other_window, timeout=20)
        status, _, err, _ = t.run(*args, timeout=30)
        self.seen["exit"] = status
        self.seen["stderr_launch"] = err

    def download(self, spec):
        t = self.t
        home = os.environ["HOME"]
        before = self.shell.stderr().count("mirel: download refused")
        via = spec["via"]
        if via in ("frame", "frame_link", "frame_blob"):
            t.add_page(t.app_host, "/frames.html", FRAME_PAGE)
            t.add_page(t.app_host, "/frame-blank.html", "<!doctype html><title>blank</title>")
            t.page_eval(later("location.href = '/frames.html'"))
            t.wait_for_load(t.origin + "/frames.html")
        if via == "frame":
            t.page_eval("document.getElementById('frame').src = %s, 1" % json.dumps(spec["uri"]))
        elif via == "navigation":
            t.page_eval(later("location.href = %s" % json.dumps(spec["uri"])))
        else:
            host = None
            if via.startswith("frame_"):
                host = "other.example"
                t.add_page(host, "/framed.html", "<!doctype html><title>framed</title>"
                           "<script src=\"/harness.js\"></script>")
                t.page_eval("document.getElementById('frame').src = "
                            "'https://other.example/framed.html', 1")
                t.wait_for_load("https://other.example/framed.html")
            # A real blob, made in the clicking document: its address is the engine's own.
            href = (json.dumps(spec["uri"]) if via.endswith("link") else
                    "URL.createObjectURL(new Blob([%s], {type: 'text/csv'}))"
                    % json.dumps(spec["content"]))
            t.page_eval("(function () { var a = document.createElement('a'); a.href = %s;"
                        " a.download = %s; document.body.appendChild(a); a.click(); return 1; })()"
                        % (href, json.dumps(spec["name"])), host=host)

        def dialogs():
            return t.windows(name="Save File", pid=self.shell.pid)
        if spec["answer"] is None:
            try:
                wait_for("the download to be refused or asked about", lambda: dialogs() or
                         self.shell.stderr().count("mirel: download refused") > before, 30)
            except failure:
                pass
        else:
            dialog = wait_for("the save dialog", dialogs, 30)[0]
            if spec["answer"] == "save":
                chosen = os.path.join(home, "chosen")
                os.makedirs(chosen, exist_ok=True)
                self.t.give_to_user(chosen)
                target = os.path.join(chosen, spec["name"])
                type_into(dialog, "Return", text=target)
                try:
                    wait_for("the file to be written", lambda: os.path.exists(target)
                             and open(target).read() == spec["content"], 30)
                except failure:
                    pass
            else:
                type_into(dialog, "Escape")
            wait_for("the dialog to close", lambda: not dialogs(), 15)
        time.sleep(0.5)  # room for a write that would follow
        written = self.files_with(spec["content"])
        self.seen["saved"] = ({"content": spec["content"]} if len(written) == 1 else
                              None if not written else {"files": written})
        if spec["answer"] is None and dialogs():
            self.seen["saved"] = "a save dialog opened"

    def files_with(self, marker):
        found = []
        for folder, _, names in os.walk(os.environ["HOME"]):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if f.read(1 << 20) == marker.encode():
                            found.append(path)
                except OSError:
                    pass
        return found

    def page_process_dies(self, _):
        t = self.t
        shown = self.loads()[-1]
        before = self.loads().count(shown)
        # The oldest web process shows the page; a newer one may be a spare still starting.
        pids = wait_for("a web process of the shell", lambda: t.web_processes(self.shell), 20)
        os.kill(pids[0], signal.SIGKILL)
        try:
            wait_for("the page to load again", lambda: self.loads().count(shown) > before, 20)
            self.seen["reloaded"] = True
        except failure:
            self.seen["reloaded"] = False

    def server_answers(self, _):
        self.t.start_https_server(self.server_argv)

    # -- observations ----------------------------------------------------------------------------

    def observe(self, expect):
        t = self.t
        if "first_page" in expect:
            loads = self.loads()
            self.seen["first_page"] = loads[0] if loads else None
        if "script_order" in expect:
            t.add_page(t.app_host, "/probe.html", PROBE_PAGE)
            t.page_eval(later("location.href = '/probe.html'"))
            t.wait_for_load(t.origin + "/probe.html")
            first = t.page_eval("window.__first")
            stacks = t.page_eval(STACKS)
            numbers = {}
            for name, stack in stacks.items():
                match = re.search(r"user-script:(\d+):", stack or "")
                numbers[name] = int(match.group(1)) if match else None
            order = sorted((n, name) for name, n in numbers.items() if n is not None)
            self.seen["script_order"] = ([name for _, name in order]
                                         if first == ["object", "function", True]
                                         else "not all there before the document's scripts: %r"
                                         % first)
        if "location" in expect:
            self.seen["location"] = self.location(expect["location"])
        if "opened" in expect:
            if expect["opened"]:
                try:
                    wait_for("the default browser to be asked",
                             lambda: len(t.browser_urls()) >= len(expect["opened"]), 20)
                except failure:
                    pass
            else:
                time.sleep(1)
            self.seen["opened"] = t.browser_urls()
        if "focused" in expect:
            if expect["focused"]:
                try:
                    wait_for("the main window to take the focus",
                             lambda: t.active_window() == self.window, 20)
                except failure:
                    pass
            else:
                time.sleep(1)  # a focus request would have been answered by now
            self.seen["focused"] = t.active_window() == self.window
        if "stderr" in expect:
            self.seen["stderr"] = shared_cases.stderr_seen(expect["stderr"], self.shell.stderr())
        if "error_page" in expect:
            # The page shows as pixels: the headline's text cannot be read back from WebKit, only
            # that the page in the shell's colours is what the window shows.
            self.seen["error_page"] = expect["error_page"] if self.seen.get("error_page") else None
        return shared_cases.differences(expect, self.seen)


def reset_records(t):
    for path in (t.server_log, t.reports_path, t.browser_log, t.notify_log):
        open(path, "w").close()


def main(t):
    # The table's marks are per backend: this run's is the Linux webview under test.
    backend = t.backend()["name"]
    table = shared_cases.rows(t.origin, t.idp_suffix, backend)
    wanted = set(t.args.rest[1:]) if t.args.rest[:1] == ["--rows"] else None
    results = shared_cases.outcome(backend)
    # A window manager and another application that holds the focus: a focus request then shows.
    t.start_window_manager()
    t.launch("-geometry", "300x100+0+0", "another application", program="xmessage")
    other_window = t.wait_for_window("another application's window to map", class_name=None,
                                     pid=None, name="xmessage")
    for row in table:
        if wanted and row["id"] not in wanted:
            continue
        reset_records(t)
        run = row_run(t, row, other_window)
        error = None
        try:
            run.start()
            for action in row["actions"]:
                (name, spec), = action.items()
                getattr(run, name)(spec)
            error = run.observe(row["expect"])
        except failure as e:
            error = str(e)
        finally:
            shell_err = run.shell.stderr() if run.shell else ""
            run.stop()
        results.record(row, error)
        if error and not row.get("expected_to_fail", {}).get(backend):
            print("  shell stderr: %s" % shell_err[-800:].replace("\n", "\n    "))
    print(results.summary())
    check(results.bad == 0, "%d row(s) did not hold on this backend" % results.bad)


run_case(main)
