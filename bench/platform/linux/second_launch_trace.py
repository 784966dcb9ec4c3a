#!/usr/bin/python3
"""Where one second launch spends its time: system calls (strace -c -f), and counters (perf stat)
of one hand-over to a primary idle with its page loaded, for each program given, beside the floor.
Prints, never asserts."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "platform", "linux", "e2e"))
import harness  # noqa: E402
import startup_bench  # noqa: E402

SETTLE_SECONDS = 2


def bus_name_owned(name):
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.NameHasOwner", name],
                          capture_output=True, text=True)
    return "true" in done.stdout


def traced(t, label, program):
    out = os.path.join(t.run_dir, "strace-%s.txt" % label.replace(" ", "-"))
    done = subprocess.run(["strace", "-c", "-f", "-o", out, program, "--bench-arg"],
                          capture_output=True, text=True, timeout=60)
    print("--- %s: strace -c -f (exit %d)" % (label, done.returncode))
    print(open(out).read().rstrip())
    done = subprocess.run(["perf", "stat", "-e", "task-clock,context-switches,page-faults",
                           program, "--bench-arg"], capture_output=True, text=True, timeout=60)
    print("--- %s: perf stat (exit %d)" % (label, done.returncode))
    print("\n".join(l for l in done.stderr.splitlines() if l.strip()))
    maps = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    print("--- %s: %d libraries loaded at start (ldd)" % (label, len(maps.splitlines())))


def main(t, args):
    primary = t.launch()
    t.wait_for_load(t.front_end)
    floor_primary = t.launch(program=args.floor)
    harness.wait_for("the floor primary to own io.quorvane.floor",
                     lambda: bus_name_owned("io.quorvane.floor"))
    time.sleep(SETTLE_SECONDS)  # the primaries idle, the page loaded
    print("load average %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    for item in args.program:
        label, _, program = item.partition("=")
        traced(t, label, program)
    traced(t, "floor", args.floor)
    harness.check(primary.running(), "the primary keeps running")
    primary.stop()
    floor_primary.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--floor", required=True, help="floor_handoff")
    parser.add_argument("--program", action="append", default=[], metavar="LABEL=PATH",
                        help="a second launch to trace (the shell itself or another build)")
    parsed = parser.parse_args()
    parsed.build_dir = None
    case = harness.case(parsed)
    case.add_page(case.app_host, "/index.html", startup_bench.BENCH_PAGE)
    main(case, parsed)
