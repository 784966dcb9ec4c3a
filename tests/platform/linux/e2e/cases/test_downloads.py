#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 240
"""Pages write no file unasked. A frame of another origin and a top-level page of another origin
cannot start a download by any route (its blobs and download links carry its own origin, even one
its origin redirects to the app's file): nothing lands anywhere under $HOME and no dialog opens.
Neither can a frame's own navigation to a file, a frame that sends the app page to a file, with or
without a click, nor an app address that redirects to another origin's file. The app page's own
navigation to an app file can, and so can its exports, the user clicking "Export CSV" (a blob
made in the page) and "Download report" (a download link to an app address), but only through
the save dialog: the file lands where the user chose, exactly as the page made it, cancelling
writes nothing, an existing file is replaced only after the dialog's own question is answered,
and at most the rule's number of downloads wait for the dialog. A frame of the app's own origin
acts as the app (WebKitGTK does not say which frame clicked): its blob gets the dialog too."""

import json
import os
import re
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, type_into, wait_for  # noqa: E402

FRAMES_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>frames</title></head><body>
<iframe id="cross" src="https://other.example/dl-frame.html" width="300" height="100"></iframe>
<iframe id="same" src="/blank.html" width="300" height="100"></iframe>
<script src="/harness.js"></script>
</body></html>
"""

# A frame that navigates the top as it loads, with no click (sandboxed, it needs
# allow-top-navigation for that).
TOP_SENDER = """<!doctype html>
<html><head><meta charset="utf-8"><title>sandboxed</title></head><body>
<script>top.location = %r;</script>
</body></html>
"""

# The app's own exports, as a web app offers them: a CSV made in the page, saved through a blob,
# and a report on the server behind a download link.
EXPORT_CSV = "id,name\r\n1,MARK-export \u00e9t\u00e9\r\n"
REPORT_CSV = "id,total\n1,MARK-report\n"
EXPORTS_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>exports</title></head><body style="margin:0">
<button id="export" style="position:absolute;left:0;top:0;width:300px;height:100px">Export CSV</button>
<a id="report" href="/report.csv" download
   style="position:absolute;left:0;top:150px;width:300px;height:100px;display:block">Download report</a>
<iframe id="same" src="/blank.html" style="position:absolute;left:0;top:300px" width="300"
        height="100"></iframe>
<script>
document.getElementById("export").addEventListener("click", function () {
  var url = URL.createObjectURL(new Blob([%s], {type: "text/csv;charset=utf-8"}));
  var a = document.createElement("a");
  a.href = url;
  a.download = "export.csv";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 40000);
});
</script>
<script src="/harness.js"></script>
</body></html>
""" % json.dumps(EXPORT_CSV).replace("MARK-", 'MARK" + "-')  # the page itself holds no marker

PLAIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>%s</title></head><body>
<script src="/harness.js"></script>
</body></html>
"""


def attachment(name, body, host=""):
    prefix = "https://%s" % host if host else ""
    return "%s/__attachment?name=%s&body=%s" % (prefix, name, body)


# A download link clicked by script; `href` may be a blob made in the page.
def click_download(href_js, name):
    return ("(function () { var a = document.createElement('a'); a.href = %s; a.download = %r;"
            " document.body.appendChild(a); a.click(); return 1; })()" % (href_js, name))


def later(script):
    """Runs script just after the eval's answer went out: a navigation must not eat the answer."""
    return "(setTimeout(function () { %s }, 50), 1)" % script


def blob(marker):
    return "URL.createObjectURL(new Blob([%r], {type: 'application/octet-stream'}))" % marker


def waiting_bound():
    """The rule's bound on downloads waiting for the save dialog, read from its header."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "src",
                          "toolkit", "download_policy.hpp")
    with open(header, encoding="utf-8") as f:
        return int(re.search(r"max_waiting_downloads = (\d+);", f.read()).group(1))


def main(t):
    home = os.environ["HOME"]
    t.add_page(t.app_host, "frames.html", FRAMES_PAGE)
    # No harness here: the app page above it takes the app host's commands.
    t.add_page(t.app_host, "blank.html", "<!doctype html><title>blank</title><body></body>")
    t.add_page(t.app_host, "exports.html", EXPORTS_PAGE)
    t.add_page(t.app_host, "report.csv", REPORT_CSV)
    t.add_page("other.example", "dl-frame.html", PLAIN_PAGE % "frame")
    t.add_page("other.example", "dl-top.html", PLAIN_PAGE % "other top")
    t.add_page("other.example", "data.bin", "MARK-r8-octets")
    t.add_page("other.example", "dl-sandboxed.html",
               TOP_SENDER % attachment("s1.bin", "MARK-s1", "other.example"))

    def files_with(marker):
        """Every file under $HOME whose name or content holds marker."""
        found = []
        for folder, _, names in os.walk(home):
            for name in names:
                path = os.path.join(folder, name)
                if marker in name:
                    found.append(path)
                    continue
                try:
                    with open(path, "rb") as f:
                        if marker.encode() in f.read(4 << 20):
                            found.append(path)
                except OSError:
                    pass
        return found

    shell = t.launch()
    main_window = t.wait_for_window()

    def refusals():
        return shell.stderr().count("mirel: download refused")

    def dialogs():
        return [w for w in t.windows(pid=shell.pid) if w != main_window]

    def expect_refused(what, marker, trigger, host=None, line=None):
        """trigger leads to a refusal, no file and no dialog; line: the refusal's exact stderr line
        ("reason): address"), when the case is about which rule refuses."""
        before = refusals()
        t.page_eval(trigger, host=host)
        wait_for("%s to be refused, written or asked about" % what,
                 lambda: refusals() > before or files_with(marker) or dialogs(), timeout=30)
        time.sleep(0.5)  # room for a write that would follow
        check(not files_with(marker), "%s wrote %s" % (what, files_with(marker)))
        check(not dialogs(), "%s opened a dialog" % what)
        if line:
            check("mirel: download refused (%s\n" % line in shell.stderr(),
                  "%s: no stderr line 'mirel: download refused (%s'" % (what, line))

    # Frames inside the app page.
    t.page_eval(later("location.href = '/frames.html'"))
    t.wait_for_load(t.origin + "/frames.html")
    t.wait_for_load("https://other.example/dl-frame.html")
    expect_refused("a cross-origin frame's attachment", "MARK-r1",
                   later("location.href = %r" % attachment("r1.bin", "MARK-r1")),
                   host="other.example")
    expect_refused("a cross-origin frame's download link", "MARK-r2",
                   click_download(repr(attachment("r2.bin", "MARK-r2")), "r2.bin"),
                   host="other.example")
    expect_refused("a cross-origin frame's blob", "MARK-r3",
                   click_download(blob("MARK-r3"), "r3.bin"), host="other.example")
    expect_refused("a cross-origin frame's own download link", "MARK-r10",
                   click_download(repr(attachment("r10.bin", "MARK-r10")), "r10.bin"),
                   host="other.example", line="%s): https://other.example%s"
                   % ("the file is not from the app origin", attachment("r10.bin", "MARK-r10")))
    # Its own origin's link, redirected to the app's file: judged by where the link points.
    r11 = "/__redirect?to=" + urllib.parse.quote(t.origin + attachment("r11.bin", "MARK-r11"),
                                                  safe="")
    expect_refused("a cross-origin frame's download link redirected to the app's file",
                   "MARK-r11", click_download(repr(r11), "r11.bin"), host="other.example",
                   line="the file is not from the app origin): https://other.example" + r11)
    expect_refused("a same-origin frame's attachment", "MARK-r4",
                   "document.getElementById('same').src = %r, 1" % attachment("r4.bin", "MARK-r4"))

    # A frame sends the app page to a file, with no click: the app's, from a cross-origin frame;
    # another origin's, from a sandboxed one allowed to navigate the top, as soon as it is added.
    own = "not the app document's own navigation"
    foreign = "the file is not from the app origin"
    r9 = attachment("r9.bin", "MARK-r9", t.app_host)
    expect_refused("a cross-origin frame sending the app page to the app's file", "MARK-r9",
                   later("top.location = %r" % r9), host="other.example", line="%s): %s" % (own, r9))
    s1 = attachment("s1.bin", "MARK-s1", "other.example")
    expect_refused("a sandboxed frame sending the app page to another origin's file", "MARK-s1",
                   "(function () { var f = document.createElement('iframe');"
                   " f.sandbox = 'allow-scripts allow-top-navigation';"
                   " f.src = 'https://other.example/dl-sandboxed.html';"
                   " document.body.appendChild(f); return 1; })()",
                   line="%s): %s" % (foreign, s1))
    # An app address that redirects to another origin's file: judged by the final address.
    s2 = attachment("s2.bin", "MARK-s2", "other.example")
    expect_refused("an app address redirecting to another origin's file", "MARK-s2",
                   later("location.href = '/__redirect?to=' + encodeURIComponent(%r)" % s2),
                   line="%s): %s" % (foreign, s2))

    # A page of another origin in the main window.
    t.page_eval(later("location.href = 'https://other.example/dl-top.html'"))
    t.wait_for_load("https://other.example/dl-top.html")
    expect_refused("another origin's attachment", "MARK-r6",
                   later("location.href = %r" % attachment("r6.bin", "MARK-r6")),
                   host="other.example")
    expect_refused("another origin's blob", "MARK-r7", click_download(blob("MARK-r7"), "r7.bin"),
                   host="other.example")
    expect_refused("another origin's undisplayable file", "MARK-r8",
                   later("location.href = '/data.bin'"), host="other.example")

    # The app page: only through the save dialog.
    t.page_eval(later("location.href = %r" % t.front_end), host="other.example")
    t.wait_for_load(t.front_end)
    chosen = os.path.join(home, "chosen")
    os.makedirs(chosen)
    t.give_to_user(chosen)

    def save_dialog(what):
        return wait_for("the save dialog for %s" % what,
                        lambda: t.windows(name="Save File", pid=shell.pid), timeout=30)[0]

    def gone(window):
        wait_for("the dialog to close", lambda: window not in t.windows(pid=shell.pid), timeout=15)

    def save_as(dialog, name, marker):
        """Confirms the dialog with chosen/name; returns that path once it holds marker."""
        target = os.path.join(chosen, name)
        type_into(dialog, "Return", text=target)
        wait_for("%s to be written" % name, lambda: os.path.exists(target)
                 and open(target).read() == marker, timeout=30)
        gone(dialog)
        return target

    # Confirmed: the file lands exactly where chosen, and nowhere else.
    t.page_eval(later("location.href = %r" % attachment("a1.bin", "MARK-a1")))
    target = save_as(save_dialog("a1.bin"), "saved-a1.bin", "MARK-a1")
    check_equal(files_with("MARK-a1"), [target], "files holding the confirmed download")

    # Cancelled: nothing anywhere.
    t.page_eval(later("location.href = %r" % attachment("a2.bin", "MARK-a2")))
    dialog = save_dialog("a2.bin")
    type_into(dialog, "Escape")
    gone(dialog)
    time.sleep(1)
    check_equal(files_with("MARK-a2"), [], "files holding the cancelled download")

    # Two downloads at once: one dialog, asking about each in turn.
    t.page_eval(later("location.href = %r" % attachment("q1.bin", "MARK-q1")))
    dialog = save_dialog("q1.bin")
    t.page_eval(later("location.href = %r" % attachment("q2.bin", "MARK-q2")))
    wait_for("the second download's request", lambda: t.requests(
        path=attachment("q2.bin", "MARK-q2"), internal=True), timeout=30)
    time.sleep(0.5)
    check_equal(t.windows(name="Save File", pid=shell.pid), [dialog], "save dialogs open")
    type_into(dialog, "Escape")
    save_as(save_dialog("q2.bin"), "saved-q2.bin", "MARK-q2")
    check_equal(files_with("MARK-q1"), [], "files holding the cancelled first download")

    # An existing file: the dialog asks first; saying no keeps it, saying yes replaces it.
    kept = os.path.join(chosen, "keep.bin")
    with open(kept, "w") as f:
        f.write("ORIGINAL")
    t.give_to_user(kept)
    for marker, answer in (("MARK-a3", "Escape"), ("MARK-a4", "Return")):
        t.page_eval(later("location.href = %r" % attachment("x.bin", marker)))
        dialog = save_dialog(marker)
        type_into(dialog, "Return", text=kept)
        question = wait_for("the question before replacing keep.bin", lambda: [
            w for w in t.windows(pid=shell.pid) if w not in (main_window, dialog)], timeout=15)[0]
        check_equal(open(kept).read(), "ORIGINAL", "keep.bin while the question is open")
        type_into(question, answer)
        if answer == "Escape":
            wait_for("the question to close",
                     lambda: question not in t.windows(pid=shell.pid), timeout=15)
            type_into(dialog, "Escape")
            gone(dialog)
            time.sleep(1)
            check_equal(open(kept).read(), "ORIGINAL", "keep.bin after saying no")
            check_equal(files_with(marker), [], "files holding the declined download")
        else:
            wait_for("keep.bin to be replaced", lambda: open(kept).read() == marker, timeout=30)
            gone(dialog)

    # The app's exports: the user clicks the page's buttons; each file lands as the page made it.
    t.page_eval(later("location.href = '/exports.html'"))
    t.wait_for_load(t.origin + "/exports.html")
    for button, (x, y), name, content, marker in (
            ("Export CSV", (150, 50), "export.csv", EXPORT_CSV, "MARK-export"),
            ("Download report", (150, 200), "report.csv", REPORT_CSV, "MARK-report")):
        t.click(main_window, x, y)
        dialog = save_dialog(button)
        check_equal(t.title(dialog), "Save File", "the dialog %s opens" % button)
        target = os.path.join(chosen, "saved-" + name)
        type_into(dialog, "Return", text=target)
        wait_for("%s to be written" % name, lambda: os.path.exists(target)
                 and open(target, "rb").read() == content.encode(), timeout=30)
        gone(dialog)
        check_equal(files_with(marker), [target], "files holding what %s saved" % button)
    # A frame of the app's own origin is the app as far as WebKitGTK tells: its blob gets the
    # dialog; cancelled, nothing is written.
    t.page_eval("(function () { var d = document.getElementById('same').contentDocument;"
                " var a = d.createElement('a'); a.href = %s; a.download = 'r5.bin';"
                " d.body.appendChild(a); a.click(); return 1; })()" % blob("MARK-r5"))
    dialog = save_dialog("a same-origin frame's blob")
    type_into(dialog, "Escape")
    gone(dialog)
    time.sleep(1)
    check_equal(files_with("MARK-r5"), [], "files holding the cancelled frame's blob")

    # More downloads at once than may wait for the dialog: the extra ones are refused, the others
    # wait behind the one dialog. Each starts once the last one's file was sent (a navigation that
    # starts before the previous answer reached the page would cancel it) and the page's command
    # poll, which each navigation cuts, is back (after half a second; a command sent before then
    # waits for its redelivery).
    bound = waiting_bound()
    held = [attachment("b%d.bin" % i, "MARK-b%d" % i) for i in range(bound + 2)]
    for address in held:
        t.page_eval(later("location.href = %r" % address))
        wait_for("the request for %s" % address,
                 lambda: t.requests(host=t.app_host, path=address, internal=True), timeout=30)
        time.sleep(0.6)
    extra = [t.origin + address for address in held[bound:]]
    wait_for("the downloads past the bound to be refused", lambda: all(
        "(too many downloads waiting): %s\n" % a in shell.stderr() for a in extra), timeout=30)
    check_equal(re.findall(r"\(too many downloads waiting\): (\S+)", shell.stderr()), extra,
                "downloads refused for the bound")
    check_equal(len(t.windows(name="Save File", pid=shell.pid)), 1, "save dialogs open")
    check_equal([p for i in range(bound + 2) for p in files_with("MARK-b%d" % i)], [],
                "files holding waiting or refused downloads")
    check(shell.running(), "the shell is still running")


run_case(main)
