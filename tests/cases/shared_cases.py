"""The behaviours a user sees of the shell, one row each, for every backend.

Each backend has one adapter that turns a row's actions into what it can drive (the real WebKitGTK
shell in the e2e sandbox: tests/platform/linux/e2e/cases/test_shared_cases.py; mirel.exe under Wine with the
stand-in loader: tests/platform/win32/e2e/shared_cases_wine.py) and reads the row's observations back. A row a
backend cannot pass yet carries the reason under "expected_to_fail"; it still runs, and the run
fails when such a row passes, so the mark goes as soon as the behaviour is there.

Texts are filled in per build: {app} is the app origin (scheme and host), {host} its host, {idp}
the identity provider's host suffix.

A row:
  id        the row's name, as the runs print it
  what      one line: the behaviour
  start     "app": the shell starts with the app origin answering; "unreachable": with nothing
            answering there
  actions   in order, each a dict with one of these keys:
    "request":       {"from": address, "cmd": identifier, "payload": record}; a page request
                     from the top-level document at that address
    "navigate":      {"uri": address}; the top-level document navigates there
    "second_launch": [arguments]; a second launch of the shell with these arguments
    "download":      {"uri": address, "via": "navigation" | "frame" | "link" | "blob" |
                     "frame_link" | "frame_blob", "answer": "save" | "cancel" | None, "name":
                     file name, "content": text}; a download starts: the app's document
                     navigates to uri, or a frame does; the app's document clicks a download
                     link (`<a download>`, named name) to uri, or to a blob of content that it
                     made; a frame of another origin (other.example) does the same (uri: the
                     address such a link has, a backend that makes real blobs names its own);
                     the save dialog, if one opens, gets that answer
    "error_page_request": {"cmd": identifier, "payload": record}; the shell's error page, shown,
                     sends this page request: the user Ctrl-clicks its "Try again" link, which
                     the link-click interceptor hands to the opener as such a request (a backend
                     whose error page the test can script sends the record as it is)
    "page_process_dies": {}; the process that shows the page ends at once
    "server_answers":    {}; the app origin starts answering
  expect    what must be observed once the actions are done:
    "first_page":    the address of the first document the window loads
    "script_order":  the shell's page scripts, in the order a document gets them, all before the
                     document's own scripts
    "reply":         the answer to the last request: {"ok": true, "value": v} or
                     {"ok": false, "error": exact text}
    "location":      the top-level document's address
    "opened":        every address the default browser was asked to open, in order
    "exit":          the second launch's exit status
    "focused":       whether the main window was asked to take the focus
    "saved":         the file the download wrote, with its content; None: nothing written
                     anywhere and no dialog asked
    "stderr":        lines the shell writes to its standard error
    "reloaded":      the page the window showed loads again
    "error_page":    the headline of the shell's own error page, which shows in the window
  differs   optional, per backend: {"because": why, "expect": observations that replace the row's
            own}, for what a backend's webview cannot tell and so does differently by design
  unseen    optional, per backend: {"because": why, "observations": [keys]}, for what a backend's
            test cannot read back although the backend does it (the row's other observations
            still hold there)
  expected_to_fail   optional, per backend: why the backend cannot pass the row yet
"""

NOT_ALLOWED = "Command %s not allowed by ACL"
NOT_FOUND = "Command %s not found"

AUTHORIZE = "https://login.{idp}/auth/v1/authorize?client_id=mirel&state=s1#frag"

CASES = [
    {"id": "first_page", "what": "the first document is the app origin's root address",
     "start": "app", "actions": [], "expect": {"first_page": "{app}/"}},
    {"id": "page_scripts_in_order",
     "what": "every document gets the link-click interceptor, the notification shim and the "
             "desktop bridge, in that order, before its own scripts",
     "start": "app", "actions": [],
     "expect": {"script_order": ["link_click_interceptor", "notification_shim",
                                 "desktop_bridge"]}},

    # Page requests, judged by the page permissions.
    {"id": "request_granted", "what": "a granted request from the app's page is answered",
     "start": "app",
     "actions": [{"request": {"from": "{app}/", "cmd": "plugin:notification|is_permission_granted",
                              "payload": {}}}],
     "expect": {"reply": {"ok": True, "value": True}}},
    {"id": "request_outside_grants",
     "what": "a window operation outside the granted set is refused for the app's page",
     "start": "app",
     "actions": [{"request": {"from": "{app}/", "cmd": "plugin:window|set_title",
                              "payload": {"value": "x"}}}],
     "expect": {"reply": {"ok": False, "error": NOT_ALLOWED % "plugin:window|set_title"}}},
    {"id": "request_deep_link_service",
     "what": "no page reaches the deep-link service",
     "start": "app",
     "actions": [{"request": {"from": "{app}/", "cmd": "plugin:deep-link|get_current",
                              "payload": {}}}],
     "expect": {"reply": {"ok": False, "error": NOT_ALLOWED % "plugin:deep-link|get_current"}}},
    {"id": "request_own_command",
     "what": "an identifier without plugin: from the app's page finds no command of the shell",
     "start": "app",
     "actions": [{"request": {"from": "{app}/", "cmd": "my_own_command", "payload": {}}}],
     "expect": {"reply": {"ok": False, "error": NOT_FOUND % "my_own_command"}}},
    {"id": "request_letter_case",
     "what": "an identifier that differs from a granted one in letter case is refused",
     "start": "app",
     "actions": [{"request": {"from": "{app}/", "cmd": "plugin:notification|Notify",
                              "payload": {"options": {"title": "x"}}}}],
     "expect": {"reply": {"ok": False, "error": NOT_ALLOWED % "plugin:notification|Notify"}}},
    {"id": "request_other_origin",
     "what": "a page of another origin in the main window is refused notifications",
     "start": "app",
     "actions": [{"navigate": {"uri": "https://other.example/"}},
                 {"request": {"from": "https://other.example/", "cmd": "plugin:notification|notify",
                              "payload": {"options": {"title": "other"}}}}],
     "expect": {"reply": {"ok": False, "error": NOT_ALLOWED % "plugin:notification|notify"}}},
    {"id": "request_other_origin_own_command",
     "what": "another origin's identifier without plugin: is judged, and refused",
     "start": "app",
     "actions": [{"navigate": {"uri": "https://other.example/"}},
                 {"request": {"from": "https://other.example/", "cmd": "hello", "payload": {}}}],
     "expect": {"reply": {"ok": False, "error": NOT_ALLOWED % "hello"}}},

    # The sign-in hand-off.
    {"id": "sign_in_hand_off",
     "what": "the authorization endpoint opens in the default browser, query and fragment "
             "intact, and the window stays where it was",
     "start": "app", "actions": [{"navigate": {"uri": AUTHORIZE}}],
     "expect": {"opened": [AUTHORIZE], "location": "{app}/"}},
    {"id": "sign_in_path_one_short",
     "what": "a path one character short of the endpoint loads in the window",
     "start": "app",
     "actions": [{"navigate": {"uri": "https://login.{idp}/auth/v1/authoriz"}}],
     "expect": {"opened": [], "location": "https://login.{idp}/auth/v1/authoriz"}},

    # Deep links by second launch.
    {"id": "deep_link_second_launch",
     "what": "a second launch with a mirel link exits 0 and moves the window to the in-app "
             "address, focused",
     "start": "app", "actions": [{"second_launch": ["mirel://auth/callback?code=1&state=s1#x"]}],
     "expect": {"exit": 0, "location": "{app}/?code=1&state=s1#x", "focused": True}},
    {"id": "second_launch_without_link",
     "what": "a second launch without a link exits 0 and changes nothing in the window",
     "start": "app", "actions": [{"second_launch": []}],
     "expect": {"exit": 0, "location": "{app}/", "focused": False}},

    # Downloads.
    {"id": "download_saved",
     "what": "the app document's navigation to its file goes through the save dialog to the "
             "place the user chose",
     "start": "app",
     "actions": [{"download": {"uri": "{app}/__attachment?name=report.pdf&body=the-report",
                               "via": "navigation", "answer": "save", "name": "report.pdf",
                               "content": "the-report"}}],
     "expect": {"saved": {"content": "the-report"}}},
    {"id": "download_cancelled", "what": "a cancelled save dialog writes nothing",
     "start": "app",
     "actions": [{"download": {"uri": "{app}/__attachment?name=other.pdf&body=cancelled",
                               "via": "navigation", "answer": "cancel", "name": "other.pdf",
                               "content": "cancelled"}}],
     "expect": {"saved": None}},
    {"id": "download_frame",
     "what": "a frame's download is refused before any dialog, with the rule's reason",
     "start": "app",
     "actions": [{"download": {"uri": "{app}/__attachment?name=framed.bin&body=framed",
                               "via": "frame", "answer": None, "name": "framed.bin",
                               "content": "framed"}}],
     "expect": {"saved": None, "stderr": [
         "mirel: download refused (not the top-level document): "
         "{app}/__attachment?name=framed.bin&body=framed"]}},
    {"id": "download_link_saved",
     "what": "the app document's download link to an app address goes through the save dialog",
     "start": "app",
     "actions": [{"download": {"uri": "{app}/__attachment?name=report.csv&body=the-report-csv",
                               "via": "link", "answer": "save", "name": "report.csv",
                               "content": "the-report-csv"}}],
     "expect": {"saved": {"content": "the-report-csv"}}},
    {"id": "download_blob_saved",
     "what": "a blob the app document made and offers through a download link goes through "
             "the save dialog",
     "start": "app",
     "actions": [{"download": {"uri": "blob:{app}/6f1e2d3c", "via": "blob", "answer": "save",
                               "name": "export.csv", "content": "the-export-csv"}}],
     "expect": {"saved": {"content": "the-export-csv"}}},
    {"id": "download_frame_blob",
     "what": "a frame of another origin offers its blob: refused before any dialog",
     "start": "app",
     "actions": [{"download": {"uri": "blob:https://other.example/6f1e2d3c", "via": "frame_blob",
                               "answer": None, "name": "framed.csv",
                               "content": "the-framed-blob"}}],
     "expect": {"saved": None}},
    {"id": "download_frame_link",
     "what": "a frame of another origin clicks a download link to its own origin: refused "
             "before anything is fetched, with the rule's reason",
     "start": "app",
     "actions": [{"download": {"uri": "https://other.example/__attachment?name=f.csv&body=framed-link",
                               "via": "frame_link", "answer": None, "name": "f.csv",
                               "content": "framed-link"}}],
     "expect": {"saved": None, "stderr": [
         "mirel: download refused (the file is not from the app origin): "
         "https://other.example/__attachment?name=f.csv&body=framed-link"]}},
    {"id": "download_other_origin_file",
     "what": "the app document's navigation to another origin's file is refused, with the "
             "rule's reason",
     "start": "app",
     "actions": [{"download": {"uri": "https://other.example/__attachment?name=x.bin&body=foreign",
                               "via": "navigation", "answer": None, "name": "x.bin",
                               "content": "foreign"}}],
     "expect": {"saved": None, "stderr": [
         "mirel: download refused (the file is not from the app origin): "
         "https://other.example/__attachment?name=x.bin&body=foreign"]}},

    # Recovery and the error page.
    {"id": "recovery_page_process",
     "what": "the page's process ending once reloads the page the window showed",
     "start": "app", "actions": [{"page_process_dies": {}}],
     "expect": {"reloaded": True}},
    {"id": "error_page_unreachable",
     "what": "the app origin unreachable: the shell's own error page shows, and the app loads "
             "by itself once the server answers",
     "start": "unreachable", "actions": [{"server_answers": {}}],
     "expect": {"error_page": "Can't reach {host}", "location": "{app}/"}},
    {"id": "error_page_request",
     "what": "a request from the shell's error page reaches no service and is rejected, and the "
             "app loads by itself once the server answers",
     "start": "unreachable",
     "actions": [{"error_page_request": {"cmd": "plugin:opener|open_url",
                                         "payload": {"url": "{app}/"}}},
                 {"server_answers": {}}],
     "expect": {"reply": {"ok": False, "error": "request rejected: error page"}, "opened": [],
                "location": "{app}/"},
     "unseen": {"webkitgtk": {
         "because": "the error page runs only the shell's own scripts: its answer stays in the "
                    "web process",
         "observations": ["reply"]}}},
]


def fill(value, **names):
    """value with {app}, {host}, {idp} filled in, through lists and dicts."""
    if isinstance(value, str):
        return value.format(**names)
    if isinstance(value, list):
        return [fill(v, **names) for v in value]
    if isinstance(value, dict):
        return {k: fill(v, **names) for k, v in value.items()}
    return value


def rows(app, idp, backend):
    """The table for one build and backend: its texts filled in, the backend's differences in."""
    host = app.split("://", 1)[1]
    table = []
    for case in CASES:
        row = fill(case, app=app, host=host, idp=idp)
        differs = row.get("differs", {}).get(backend)
        if differs:
            row["expect"] = differs["expect"]
        unseen = row.get("unseen", {}).get(backend)
        if unseen:
            row["expect"] = {k: v for k, v in row["expect"].items()
                             if k not in unseen["observations"]}
        table.append(row)
    return table


def stderr_seen(expected, text):
    """The expected lines that text holds, then the shell's other lines of its own ("mirel:")."""
    lines = text.splitlines()
    return [line for line in expected if line in lines] + [
        line for line in lines if line.startswith("mirel:") and line not in expected]


def differences(expect, seen):
    """None when seen holds every expectation, else what differed."""
    wrong = ["%s: expected %r, saw %r" % (k, v, seen.get(k)) for k, v in expect.items()
             if seen.get(k) != v]
    return "; ".join(wrong) or None


class outcome:
    """One backend's run of the table: each row passes, fails, fails as expected, or passes
    against its mark (which counts as a failure: the mark has to go)."""

    def __init__(self, backend):
        self.backend = backend
        self.lines = []
        self.bad = 0

    def record(self, row, error):
        reason = row.get("expected_to_fail", {}).get(self.backend)
        if error is None and reason is None:
            word = "PASS"
        elif error is None:
            word, self.bad = "XPASS", self.bad + 1
            error = "passes although marked expected-to-fail (%s): remove the mark" % reason
        elif reason is None:
            word, self.bad = "FAIL", self.bad + 1
        else:
            word, error = "XFAIL", "%s (expected: %s)" % (error, reason)
        differs = row.get("differs", {}).get(self.backend)
        unseen = row.get("unseen", {}).get(self.backend)
        if differs and error is None:
            error_note = " (differs here: %s)" % differs["because"]
        elif unseen and error is None:
            error_note = " (%s not read here: %s)" % (", ".join(unseen["observations"]),
                                                     unseen["because"])
        else:
            error_note = "" if error is None else ": " + str(error)
        line = "%-5s %s%s" % (word, row["id"], error_note)
        self.lines.append(line)
        print(line, flush=True)

    def summary(self):
        counts = {}
        for line in self.lines:
            counts[line.split()[0]] = counts.get(line.split()[0], 0) + 1
        return "%s: %s" % (self.backend, ", ".join("%d %s" % (n, w) for w, n in sorted(
            counts.items())))
