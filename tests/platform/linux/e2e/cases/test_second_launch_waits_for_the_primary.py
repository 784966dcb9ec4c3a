#!/usr/bin/python3
# e2e-needs: shell
"""A second launch ends with 0 only once the running instance has taken its link.

GApplication's CommandLine call, which carries the launch, is answered when the primary's
command-line handler has returned (the reply goes with the command-line object), never before:
shown against a stand-in primary whose handler takes its time and notes when it is done. A primary
that answers that it did not take the launch leaves the second launch with status 101 and one line
saying that the link was not delivered. Then against the shell itself: while the primary's process
is stopped, the second launch waits for its answer instead of reporting a hand-over; once the
primary runs again the link is applied and the second launch ends with 0. Stopped for longer than
the bus waits, the second launch ends with 101 and the one line, and its link never arrives."""

import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

BUS_NAME = "io.quorvane.desktop"
LINK = "mirel://auth/callback?code=held&state=s#part"

# A primary of the shell's name that handles each command line slowly and notes, as the handler's
# last act, the arguments it took. Its status is the handler's answer.
STANDIN = r"""
import json, sys, time
from gi.repository import Gio, GLib
name, record, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
app = Gio.Application(application_id=name, flags=Gio.ApplicationFlags.HANDLES_COMMAND_LINE)
def on_command_line(app, line):
    time.sleep(2)  # busy: the caller must wait for this handler, not for the call's delivery
    with open(record, "a") as f:
        f.write(json.dumps({"args": line.get_arguments()[1:], "at": time.monotonic()}) + "\n")
    return status
app.connect("command-line", on_command_line)
app.register(None)
app.hold()
print("ready", flush=True)
GLib.MainLoop().run()
"""


def standin(t, record, status):
    path = os.path.join(t.run_dir, "standin_primary.py")
    with open(path, "w") as f:
        f.write(STANDIN)
    proc = subprocess.Popen(["/usr/bin/python3", path, BUS_NAME, record, str(status)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check_equal(proc.stdout.readline().strip(), "ready", "the stand-in primary's first line")
    return proc


def records(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def main(t):
    # The answer follows the handler.
    taken = os.path.join(t.run_dir, "taken.jsonl")
    primary = standin(t, taken, 0)
    try:
        second = t.launch(LINK)
        check_equal(second.wait(timeout=60, what="the second launch"), 0,
                    "exit status of the second launch (stderr %r)" % second.stderr())
        ended = time.monotonic()
        got = records(taken)
        check_equal([r["args"] for r in got], [[LINK]], "what the stand-in's handler took")
        check(got[0]["at"] <= ended, "the second launch ended after the handler had finished")
    finally:
        primary.kill()
        primary.wait()

    # A primary that answers that it did not take the launch.
    refused = os.path.join(t.run_dir, "refused.jsonl")
    primary = standin(t, refused, 3)
    try:
        status, out, err, _ = t.run(LINK, timeout=120)
        check_equal(status, 101, "exit status when the primary does not take it (stderr %r)" % err)
        print("not taken: status %d, stderr %r" % (status, err))
        lines = err.splitlines()
        check(len(lines) == 1 and "the link was not delivered" in lines[0],
              "one line saying that the link was not delivered: %r" % err)
    finally:
        primary.kill()
        primary.wait()

    # The shell itself, stopped: nothing can answer for it.
    shell = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_load(t.front_end)
    os.kill(shell.pid, signal.SIGSTOP)
    try:
        second = t.launch(LINK)
        # A launch that ended now would have reported a hand-over nobody took. The wait bounds
        # only how late such an end is still caught: a right launch waits however long it takes.
        time.sleep(3)
        check(second.running(), "the second launch still waits while the primary is stopped "
              "(stderr %r)" % second.stderr())
    finally:
        os.kill(shell.pid, signal.SIGCONT)
    check_equal(second.wait(timeout=60, what="the second launch"), 0,
                "exit status of the second launch (stderr %r)" % second.stderr())
    t.wait_for_load(t.front_end + "?code=held&state=s#part")
    check(shell.running(), "the primary keeps running")

    # Stopped for longer than the bus waits for its answer (25 s): the second launch gives up with
    # status 101 and one line, and its link never arrives, as nothing was sent.
    os.kill(shell.pid, signal.SIGSTOP)
    try:
        status, out, err, seconds = t.run("mirel://auth/callback?code=lost", timeout=120)
    finally:
        os.kill(shell.pid, signal.SIGCONT)
    print("stopped primary: status %d after %.1f s, stderr %r" % (status, seconds, err))
    check_equal(status, 101, "exit status when the primary does not answer (stderr %r)" % err)
    check_equal(err.splitlines(), ["mirel: the link was not delivered: the running instance did "
                                   "not take this launch (the running instance does not answer)"],
                "the one line")
    loads = len(t.reports("load"))
    time.sleep(1)  # a link queued for the primary would be applied at once as it runs again
    check_equal(t.page_eval("location.href"), t.front_end + "?code=held&state=s#part",
                "the page's address once the primary runs again")
    check_equal(len(t.reports("load")), loads, "no page loaded again")


run_case(main)
