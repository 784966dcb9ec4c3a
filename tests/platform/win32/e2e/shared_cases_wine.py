#!/usr/bin/env python3
"""The shared table of user-visible behaviours (tests/cases/shared_cases.py), run against mirel.exe
under Wine beside the stand-in WebView2 loader: each row starts a shell of its own in a folder of
its own, replays the row's actions as the page events the stand-in raises (web messages,
navigations, downloads, process failures, failed loads) or as real second launches, and reads the
row's observations from what the stand-in recorded, the recording browser and the shell's standard
error.
Prints one line per row and exits non-zero when a row does not hold (or a marked row passes)."""
import argparse
import html
import json
import os
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "cases"))
import e2e_wine  # noqa: E402
import shared_cases  # noqa: E402
from e2e_wine import (command, events, read, to_windows, wait_for, wine,  # noqa: E402
                      wine_env)

BACKEND = "wine"


class failure(Exception):
    """The row could not be driven as far as its observations."""


class row_run:
    """One row against one mirel.exe."""

    def __init__(self, args, row, work):
        self.args = args
        self.row = row
        self.work = work
        self.seen = {}
        self.next_id = 100
        self.focus_requests = 0
        self.primary = None

    def start(self):
        args, work = self.args, self.work
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        self.exe = os.path.join(work, "mirel.exe")
        shutil.copy(args.exe, self.exe)
        shutil.copy(args.standin, os.path.join(work, "WebView2Loader.dll"))
        self.probe = os.path.join(work, "win_probe.exe")
        shutil.copy(args.probe, self.probe)
        self.log, self.commands, self.opened, self.err = (
            os.path.join(work, n) for n in ("standin.log", "commands", "opened", "stderr"))
        open(self.commands, "w").close()
        self.proposed, self.chosen = os.path.join(work, "downloads"), os.path.join(work, "chosen")
        os.makedirs(self.proposed)
        os.makedirs(self.chosen)
        e2e_wine.set_https_handler(to_windows(self.probe))
        self.extra = {"MIREL_STANDIN_LOG": to_windows(self.log),
                      "MIREL_STANDIN_COMMANDS": to_windows(self.commands),
                      "MIREL_OPEN_LOG": to_windows(self.opened),
                      "MIREL_STANDIN_DOWNLOADS": to_windows(self.proposed)}
        if self.row["start"] == "unreachable":
            self.unreachable()
        with open(self.err, "w") as err:
            self.primary = subprocess.Popen([args.wine, self.exe], env=wine_env(self.extra),
                                            stdout=subprocess.DEVNULL, stderr=err, text=True)
        first = wait_for(self.log, lambda e: e["event"] == "navigation-starting")
        if not first:
            raise failure("the shell never navigated; stderr %r" % read(self.err)[-400:])
        if self.row["start"] == "unreachable":
            shown = wait_for(self.log, lambda e: e["event"] == "navigate-to-string", 20)
            self.seen["error_page"] = shown[0].get("html", "") if shown else None

    def stop(self):
        if self.primary is None:
            return
        wine("taskkill", "/im", "mirel.exe", timeout=60)
        try:
            self.primary.wait(30)
        except subprocess.TimeoutExpired:
            self.primary.kill()
            self.primary.wait()

    # -- the stand-in's failure events ------------------------------------------------------------

    def unreachable(self):
        # Sent before the shell starts: from its first navigation on, every top-level navigation
        # to a web address fails as a refused connection, until "online".
        command(self.commands, {"op": "offline", "status": "CANNOT_CONNECT"})

    def page_process_dies(self, _):
        # The page the window shows, loaded, before its renderer exits.
        if not wait_for(self.log, lambda e: self.shown() is not None, 20):
            raise failure("no page loaded before the page's process was to end")
        shown = self.shown()
        mark = len(events(self.log))
        command(self.commands, {"op": "process-failed", "kind": "render"})
        again = wait_for(self.log, lambda e: self.navigations(shown, mark), 20)
        self.seen["reloaded"] = bool(again)

    def server_answers(self, _):
        # The shell's back-off timer finds out by itself.
        command(self.commands, {"op": "online"})

    # -- actions ---------------------------------------------------------------------------------

    def navigations(self, uri, mark=0):
        """The shell's navigations to uri, past the first mark events."""
        return [e for e in events(self.log)[mark:] if e["event"] == "navigate" and e["uri"] == uri]

    def shown(self):
        """Where the window is: the last top-level document that committed (a navigation that
        succeeded or got a server's answer; the error page is about:blank), or the address the
        page was last told to replace its location with (the stand-in does not follow that)."""
        where = None
        prefix, suffix = "window.location.replace(", ");"
        for e in events(self.log):
            if e["event"] == "navigation-completed" and (e["success"] or e["http"]):
                where = e["uri"]
            elif e["event"] == "execute-script" and e["script"].startswith(prefix) \
                    and e["script"].endswith(suffix):
                try:
                    where = json.loads(e["script"][len(prefix):-len(suffix)])
                except ValueError:
                    where = e["script"]
        return where

    def request(self, spec):
        self.next_id += 1
        number = self.next_id
        body = json.dumps({"id": number, "cmd": spec["cmd"], "payload": spec["payload"]})
        command(self.commands, {"op": "message", "source": spec["from"], "body": body})
        marker = '"id":%d' % number
        replies = wait_for(self.log, lambda e: e["event"] == "post-message" and marker in e["text"],
                           20)
        if not replies:
            self.seen["reply"] = "no answer"
            return
        reply = json.loads(replies[0]["text"])
        reply.pop("id", None)
        self.seen["reply"] = reply

    def error_page_request(self, spec):
        # The error page's document committed: from then on the window knows it shows it.
        if not wait_for(self.log, lambda e: e["event"] == "navigation-completed"
                        and e["uri"] == "about:blank", 20):
            raise failure("the error page never committed")
        self.request(dict(spec, **{"from": "about:blank"}))

    def navigate(self, spec):
        uri = spec["uri"]
        command(self.commands, {"op": "navigate", "uri": uri, "frame": False})
        wait_for(self.log, lambda e: e["event"] == "navigation-starting" and e["uri"] == uri, 20)

    def second_launch(self, launch_args):
        self.focus_requests = len([e for e in events(self.log) if e["event"] == "move-focus"])
        second = wine(self.exe, *launch_args, extra=self.extra, timeout=60)
        self.seen["exit"] = second.returncode

    def download(self, spec):
        target = os.path.join(self.chosen, spec["name"])
        dialog = ["save", to_windows(target)] if spec["answer"] == "save" else ["cancel"]
        # The helper waits for the save dialog and answers it while the shell shows it; where no
        # dialog should come, it closes one that does, so that the download ends.
        helper = subprocess.Popen([self.args.wine, self.probe, "dialog", *dialog],
                                  env=wine_env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        # To WebView2 a download link, to an address or a blob and whichever document clicked
        # it, is a download with no navigation before it.
        via = spec["via"] if spec["via"] in ("navigation", "frame") else "link"
        command(self.commands, {"op": "download", "uri": spec["uri"], "via": via,
                                "name": spec["name"], "content": spec["content"]})
        # Done once the shell decided: the download's outcome, or its navigation cancelled.
        done = wait_for(self.log, lambda e: e.get("uri") == spec["uri"] and (
            e["event"] == "download" or (e["event"] == "navigation-starting" and e["cancelled"])),
            90)
        done = [e for e in done if e["event"] == "download"]
        try:
            helper.communicate(timeout=90 if spec["answer"] else 0.5)
        except subprocess.TimeoutExpired:
            helper.kill()  # no dialog came
            helper.communicate()
        written = [os.path.join(folder, name) for folder in (self.proposed, self.chosen)
                   for name in os.listdir(folder)]
        if done and done[0]["deferred"] and spec["answer"] is None:
            self.seen["saved"] = "a save dialog was asked for"
        elif not written:
            self.seen["saved"] = None
        elif len(written) == 1 and read(written[0]) == spec["content"]:
            self.seen["saved"] = {"content": spec["content"]}
        else:
            self.seen["saved"] = {"files": written}

    # -- observations ----------------------------------------------------------------------------

    def observe(self, expect):
        all_events = events(self.log)
        if "first_page" in expect:
            first = [e for e in all_events if e["event"] == "navigate"]
            self.seen["first_page"] = first[0]["uri"] if first else None
        if "script_order" in expect:
            src = self.args.sources
            known = {"link_click_interceptor":
                     read(f"{src}/src/services/opener/js/link_click_interceptor.js"),
                     "notification_shim":
                     read(f"{src}/src/services/notification/js/notification_shim.js"),
                     "desktop_bridge": read(self.args.desktop_bridge)}
            order = []
            for e in all_events:
                if e["event"] == "add-script":
                    order += [name for name, text in known.items()
                              if text.strip() and text.strip() in e["script"]]
            self.seen["script_order"] = (order if e2e_wine.order_before(
                self.log, "add-script", "navigate") else "added after the first navigation")
        if "location" in expect:
            if self.shown() != expect["location"]:
                wait_for(self.log, lambda e: self.shown() == expect["location"], 20)
            else:
                time.sleep(1)  # room for a navigation that would follow
            self.seen["location"] = self.shown()
        if "opened" in expect:
            deadline = time.time() + (20 if expect["opened"] else 1)
            while time.time() < deadline and len(read(self.opened).splitlines()) < max(
                    1, len(expect["opened"])):
                time.sleep(0.2)
            self.seen["opened"] = read(self.opened).splitlines()
        if "focused" in expect:
            def asked():
                return len([e for e in events(self.log) if e["event"] == "move-focus"]) > \
                    self.focus_requests
            deadline = time.time() + (20 if expect["focused"] else 1)
            while time.time() < deadline and not asked():
                time.sleep(0.2)
            self.seen["focused"] = asked()
        if "stderr" in expect:
            self.seen["stderr"] = shared_cases.stderr_seen(expect["stderr"], read(self.err))
        if "error_page" in expect:
            page = self.seen.get("error_page")
            text = html.unescape(page) if page else page
            self.seen["error_page"] = (expect["error_page"] if text and expect["error_page"] in text
                                       else text)
        return shared_cases.differences(expect, self.seen)


def main():
    p = argparse.ArgumentParser()
    for name in ("exe", "standin", "probe", "wine", "prefix", "work", "sources", "desktop-bridge",
                 "app-origin", "idp-suffix"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--rows", nargs="*", help="run only these rows")
    args = p.parse_args()
    e2e_wine.args = args
    # Leftovers of an earlier run would hold the single-instance mutex, and a wineserver another
    # test left has its desktop on another display, or none.
    subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
    results = shared_cases.outcome(BACKEND)
    for row in shared_cases.rows(args.app_origin, args.idp_suffix, BACKEND):
        if args.rows and row["id"] not in args.rows:
            continue
        run = row_run(args, row, os.path.join(args.work, row["id"]))
        error = None
        try:
            run.start()
            for action in row["actions"]:
                (name, spec), = action.items()
                getattr(run, name)(spec)
            error = run.observe(row["expect"])
        except (failure, OSError, subprocess.TimeoutExpired) as e:
            error = str(e)
        finally:
            run.stop()
        results.record(row, error)
        if error and not row.get("expected_to_fail", {}).get(BACKEND):
            print("  shell stderr: %s" % read(os.path.join(run.work, "stderr"))[-800:])
    subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=60)
    print(results.summary())
    return 1 if results.bad else 0


if __name__ == "__main__":
    sys.exit(main())
