#!/usr/bin/python3
"""Start-up, memory and second-launch figures of the shell beside its floor programs, in one run.

Runs inside the end-to-end sandbox (startup_bench.sh beside it does that). Prints medians and ratios;
asserts nothing. Start-up is exec until the front-end page reports its load event to the local
server, warm (the run's kept home) and cold (a fresh home each start); memory is the process tree's unique (private) memory and RSS once that page has loaded;
the second launch is the whole life of a process that hands its command line to a running one.
Where Chromium is installed (Debian's chromium, with certutil from libnss3-tools), its --app window
on the same page starts in the same rounds as a peer: what users would otherwise pick.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "platform", "linux", "e2e"))
import bench_results  # noqa: E402
import harness  # noqa: E402

# The front-end page every start loads: as small as a page that reports its load can be.
BENCH_PAGE = ("<!doctype html><title>bench</title><p>bench page</p>"
              "<script src=\"/harness.js\"></script>")
SETTLE_SECONDS = 2.0  # after the load event, before memory is read: let the processes settle


def children_of():
    """Map from a pid to the pids of its children, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def process_tree(pid):
    children = children_of()
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def tree_memory(pid):
    """(unique kB, RSS kB, process count) of pid and all its descendants."""
    return memory_of(process_tree(pid))


def tree_memory_of(pids):
    """Unique kB of these processes."""
    return memory_of(pids)[0]


def memory_of(pids):
    unique = rss = count = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                values = {}
                for line in f:
                    parts = line.split()
                    if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                        values[parts[0][:-1]] = int(parts[1])
        except OSError:
            continue
        unique += values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)
        rss += values.get("Rss", 0)
        count += 1
    return unique, rss, count


def bus_name_owned(name):
    result = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
        capture_output=True, text=True)
    return "true" in result.stdout


def stop_tree(t, proc):
    """Ends the program and waits until none of its processes is left."""
    tree = process_tree(proc.pid)
    proc.stop(signal.SIGTERM)
    for p in tree:
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass
    harness.wait_for("the processes of %s to end" % proc.argv[0],
                     lambda: not any(alive(p) for p in tree), timeout=30)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def one_start(t, program_args, program, bus_name, env=None):
    """Launches, waits for the front-end page's load report; returns (seconds, memory)."""
    before = len(t.reports("load"))
    proc = t.launch(*program_args, program=program, env=env)
    report = harness.wait_for(
        "%s to load %s" % (os.path.basename(program), t.front_end),
        lambda: next((r for r in t.reports("load")[before:]
                      if r["report"]["href"] == t.front_end), None), timeout=90)
    seconds = report["mono"] - proc.started
    time.sleep(SETTLE_SECONDS)
    memory = tree_memory(proc.pid)
    stop_tree(t, proc)
    if bus_name:
        harness.wait_for("the bus name %s to be released" % bus_name,
                         lambda: not bus_name_owned(bus_name), timeout=30)
    return seconds, memory


def fresh_home(t, tag):
    """Environment of a first start: a home and XDG folders nobody has used (no page storage, no
    cache, no settings); the same run's kept home is the warm case."""
    home = os.path.join(t.run_dir, "cold-homes", tag)
    for sub in (".local/share", ".config", ".cache"):
        os.makedirs(os.path.join(home, sub))
    t.give_to_user(home)  # the programs run as the sandbox's unprivileged user
    return {"HOME": home, "XDG_DATA_HOME": home + "/.local/share",
            "XDG_CONFIG_HOME": home + "/.config", "XDG_CACHE_HOME": home + "/.cache"}


def chromium_argv(home, page):
    """Chromium's app window on page, its profile under home (where trust_test_ca put the test
    certificate authority: Chromium reads ~/.pki/nssdb)."""
    return [
        "--app=" + page, "--user-data-dir=" + os.path.join(home, "chromium-profile"),
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-quic",
        # Chromium refuses to start as root with its sandbox on: a peer run as root (a sandbox
        # without an unprivileged user) starts without it, which if anything makes it faster.
    ] + (["--no-sandbox"] if not int(os.environ.get("MIREL_E2E_UID", "0")) else [])


def trust_test_ca(home, ca):
    """An NSS database under home holding the test CA, so Chromium accepts the local origin."""
    nssdb = os.path.join(home, ".pki", "nssdb")
    if os.path.exists(os.path.join(nssdb, "cert9.db")):
        return
    os.makedirs(nssdb, exist_ok=True)
    subprocess.run(["certutil", "-d", "sql:" + nssdb, "-N", "--empty-password"], check=True)
    subprocess.run(["certutil", "-d", "sql:" + nssdb, "-A", "-t", "C,,", "-n", "mirel-test-ca",
                    "-i", ca], check=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def line(label, shell_value, floor_value, unit, target=None):
    ratio = shell_value / floor_value if floor_value else float("nan")
    goal = "  (target <= %.2f)" % target if target else ""
    print("  %-34s shell %9.1f %-3s  floor %9.1f %-3s  ratio %5.2f%s" %
          (label, shell_value, unit, floor_value, unit, ratio, goal))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--floor", required=True, help="floor_webview")
    parser.add_argument("--handoff", required=True, help="floor_handoff")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--handoff-runs", type=int, default=30)
    parser.add_argument("--sandbox-compare", action="store_true",
                        help="also start the shell with the web process sandbox forced off")
    parser.add_argument("--variant", action="append", default=[],
                        metavar="LABEL[@PROGRAM]:VAR=VALUE,...",
                        help="also start the shell (the floor when LABEL starts with 'floor'), or "
                        "PROGRAM in its place, with these variables set; repeatable")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "",
                        help="Chromium to start as a peer (--app window); '' leaves it out")
    parser.add_argument("--results", default="")
    args = parser.parse_args()
    args.build_dir = None
    t = harness.case(args)
    t.add_page(t.app_host, "/index.html", BENCH_PAGE)

    programs = {"shell": ((), args.shell, "io.quorvane.desktop", {}),
                "floor": ((t.front_end,), args.floor, None, {})}
    if args.sandbox_compare:
        # WebKit's own switch; only this benchmark sets it, to show what the sandbox costs.
        programs["shell, no sandbox"] = ((), args.shell, "io.quorvane.desktop",
                                         {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
    for variant in args.variant:
        label, _, assignments = variant.partition(":")
        label, _, program = label.partition("@")
        env = dict(a.split("=", 1) for a in assignments.split(",") if a)
        base = programs["floor" if label.startswith("floor") else "shell"]
        programs[label] = (base[0], program or base[1], base[2], env)
    if args.chromium and args.runs:
        if shutil.which("certutil"):
            # Its arguments name the home it runs in, so they are made at each start.
            programs["chromium --app"] = (None, args.chromium, None, {})
        else:
            print("  (certutil is not installed: Chromium left out; apt-get install libnss3-tools)")
    names = list(programs)
    print("start-up and memory: %d rounds, each program warm (kept home) and cold (fresh home), "
          "order rotated, after one warm-up start each" % args.runs)
    print("  (machine load average now: %s)" % open("/proc/loadavg").read().split()[0])
    warm = {name: [] for name in names}
    cold = {name: [] for name in names}

    def start(name, env_extra):
        program_args, program, bus, env = programs[name]
        if program_args is None:  # Chromium: its profile and CA trust live in the start's home
            home = env_extra.get("HOME", os.environ["HOME"])
            trust_test_ca(home, t.ca)
            t.give_to_user(os.path.join(home, ".pki"))
            program_args = chromium_argv(home, t.front_end)
        return one_start(t, program_args, program, bus, dict(env, **env_extra))

    for name in names if args.runs else ():
        start(name, {})
    for i in range(args.runs):
        order = names[i % len(names):] + names[:i % len(names)]
        for name in order:
            warm[name].append(start(name, {}))
            cold[name].append(start(name, fresh_home(t, "%d-%d" % (i, names.index(name)))))
        print("  round %2d: warm %s; cold %s" % (i + 1, ", ".join(
            "%s %.0f ms" % (n, warm[n][-1][0] * 1000) for n in names), ", ".join(
            "%s %.0f ms" % (n, cold[n][-1][0] * 1000) for n in names)), flush=True)
    start_load = open("/proc/loadavg").read().split()[0]

    handoff = {}
    if args.handoff_runs:
        print("second launch: %d hand-offs each, paired" % args.handoff_runs)
        primary = t.launch()
        t.wait_for_load(t.front_end)
        floor_primary = t.launch(program=args.handoff)
        harness.wait_for("the floor hand-off primary to own io.quorvane.floor",
                         lambda: bus_name_owned("io.quorvane.floor"))
        time.sleep(SETTLE_SECONDS)  # the primary idle with its page loaded
        handoff = {"shell": [], "floor": []}
        statuses = set()
        for i in range(args.handoff_runs + 2):
            pair = (("shell", args.shell), ("floor", args.handoff))
            for name, program in pair if i % 2 == 0 else pair[::-1]:
                status, _, _, seconds = t.run("--bench-arg", program=program, timeout=30)
                statuses.add((name, status))
                if i >= 2:  # the first two warm the page cache
                    handoff[name].append(seconds)
        check_primary = primary.running() and floor_primary.running()
        stop_tree(t, primary)
        stop_tree(t, floor_primary)

    print()
    print("results (medians):")
    if args.runs:
        def ms(rows, name):
            return median([r[0] for r in rows[name]]) * 1000

        def mib(rows, name, index):
            return median([r[1][index] for r in rows[name]]) / 1024

        for label, rows in (("warm", warm), ("cold", cold)):
            for name in names:
                if name == "floor":
                    continue
                line("start-up %s: %s" % (label, name), ms(rows, name), ms(rows, "floor"), "ms",
                     1.00)
                bench_results.record(args.results, "start-up %s: %s" % (label, name),
                                     ms(rows, name), "ms", ms(rows, "floor"), 1.00)
        # The goal is read off each round's own ratio (the programs of a round start side by
        # side), whose median moves less with the machine's load than a ratio of medians.
        peers = [("floor", 0.90)] + ([("chromium --app", 0.95)] if "chromium --app" in names else [])
        for label, rows in (("warm", warm), ("cold", cold)):
            for peer, goal in peers:
                ratio = median([s[0] / p[0] for s, p in zip(rows["shell"], rows[peer])])
                print("  start-up %s, median of per-round ratios shell / %s: %.2f  (goal <= %.2f)"
                      % (label, peer, ratio, goal))
                bench_results.record(args.results, "start-up %s: shell / %s, per round" %
                                     (label, peer), ratio, "x", target=goal, kind="absolute")
        for name in names:
            if name == "floor":
                continue
            line("memory unique: %s" % name, mib(warm, name, 0), mib(warm, "floor", 0), "MiB", 0.85)
            bench_results.record(args.results, "memory unique once loaded: %s" % name,
                                 mib(warm, name, 0), "MiB", mib(warm, "floor", 0), 0.85)
        line("memory RSS sum: shell", mib(warm, "shell", 1), mib(warm, "floor", 1), "MiB")
        print("  processes in the tree once loaded: %s" % ", ".join(
            "%s %d" % (name, warm[name][0][1][2]) for name in names))
        for name in names:
            print("  start-up min/max %s: warm %.0f/%.0f ms, cold %.0f/%.0f ms" % (
                name, min(r[0] for r in warm[name]) * 1000, max(r[0] for r in warm[name]) * 1000,
                min(r[0] for r in cold[name]) * 1000, max(r[0] for r in cold[name]) * 1000))
        print("  (load average after the start-up rounds: %s)" % start_load)
    if args.handoff_runs:
        s_hand = median(handoff["shell"]) * 1000
        f_hand = median(handoff["floor"]) * 1000
        line("second launch: whole process", s_hand, f_hand, "ms", 1.20)
        bench_results.record(args.results, "second launch (%d pairs)" % args.handoff_runs, s_hand,
                             "ms", f_hand, 1.20)
        print("  hand-off min/max: shell %.1f/%.1f ms, floor %.1f/%.1f ms" % (
            min(handoff["shell"]) * 1000, max(handoff["shell"]) * 1000,
            min(handoff["floor"]) * 1000, max(handoff["floor"]) * 1000))
        print("  second-launch exit statuses: %s; primaries still running: %s" %
              (", ".join("%s %d" % s for s in sorted(statuses)), check_primary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
