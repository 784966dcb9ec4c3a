#!/usr/bin/python3
"""Cost as work grows: the app page sends many requests (granted and refused alternately),
notifications and deep links to a running shell, in phases; the bare script-message echo
(bench/platform/webkitgtk/floor_echo.c) runs the same requests beside it, phase for phase.

Runs inside the end-to-end sandbox (soak_bench.sh beside it does that). Prints, asserts nothing but
that the work was done (every request answered, every refused one refused, every link arrived).

- Throughput: the page fires WINDOW requests without awaiting each, then awaits them all, and
  again until the phase's share is sent; requests per second over the phase, shell against floor.
- Memory: the sum of unique pages (Private_Clean + Private_Dirty of smaps_rollup) of each
  program's process tree after every phase; the first phase is the warm-up, growth is measured
  from its end.
- CPU per request: user and system time of each process of each tree over the requests of the
  phases after the first, by process name: where a request's cost lies, shell against floor.
- Round trip: after the soak, sequential requests in batches of 100 (as bench/bridge_bench.py).
- Deep links: second launches with mirel://soak#sN; the shell turns each into a fragment change of
  the page, which counts them, so the page is never reloaded under the running requests.
"""

import argparse
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "platform", "linux", "e2e"))
import bench_results  # noqa: E402
import bridge_bench  # noqa: E402
import harness  # noqa: E402
import startup_bench  # noqa: E402

PAGE = ("<!doctype html><title>soak</title>"
        "<script>window.__soakLinks = 0; window.__soakHash = '';"
        "addEventListener('hashchange', function () {"
        " window.__soakLinks++; window.__soakHash = location.hash; });</script>"
        "<p>soak page</p><script src=\"/harness.js\"></script>")

GRANTED = "plugin:notification|is_permission_granted"
REFUSED = "plugin:shell|execute"  # no capability grants it: the judge refuses it

PHASE = r"""(async function (requests, notifications, width, tag) {
  var ipc = window.__MIREL_IPC__;
  var call, notify = null;
  if (ipc) {
    var invoke = ipc.invoke;
    call = function (i) { return (i & 1) ? invoke(%(granted)r, {}) : invoke(%(refused)r, { program: "x" }); };
    notify = function (i) {
      return invoke("plugin:notification|notify", { options: { title: "soak " + tag + "." + i, body: "b" } });
    };
  } else {
    var echo = window.webkit.messageHandlers.echo;
    call = function (i) {
      return echo.postMessage(JSON.stringify({ id: i, cmd: (i & 1) ? %(granted)r : %(refused)r, payload: {} }));
    };
  }
  var granted = 0, refused = 0, notified = 0, failed = 0;
  var start = performance.now();
  for (var sent = 0; sent < requests; ) {
    var batch = [];
    for (var k = 0; k < width && sent < requests; k++, sent++) batch.push(call(sent));
    var settled = await Promise.allSettled(batch);
    for (var j = 0; j < settled.length; j++) settled[j].status === "fulfilled" ? granted++ : refused++;
  }
  var ms = performance.now() - start;
  if (notify) {
    for (var n = 0; n < notifications; ) {
      var shown = [];
      for (var m = 0; m < 50 && n < notifications; m++, n++) shown.push(notify(n));
      var done = await Promise.allSettled(shown);
      for (var d = 0; d < done.length; d++) done[d].status === "fulfilled" ? notified++ : failed++;
    }
  }
  return { ms: ms, granted: granted, refused: refused, notified: notified, failed: failed };
})(%%d, %%d, %%d, %%d)""" % {"granted": GRANTED, "refused": REFUSED}


def per_process(pid):
    """Unique MiB of each process of the tree, by command name: where growth happens."""
    parts = []
    for p in startup_bench.process_tree(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                name = f.read().strip()
        except OSError:
            continue
        one = startup_bench.tree_memory_of([p])
        parts.append("%s %.1f" % (name, one / 1024))
    return ", ".join(parts)


def tree_cpu(pid):
    """CPU seconds (user and system) each process of the tree has used, by command name."""
    used = {}
    tick = os.sysconf("SC_CLK_TCK")
    for p in startup_bench.process_tree(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                head, _, rest = f.read().rpartition(")")
        except OSError:
            continue
        name = head.partition("(")[2]
        fields = rest.split()
        used[name] = used.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / tick
    return used


def split(total, parts, index):
    return total // parts + (1 if index < total % parts else 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--floor", required=True, help="floor_echo")
    parser.add_argument("--requests", type=int, default=100000)
    parser.add_argument("--notifications", type=int, default=2000)
    parser.add_argument("--links", type=int, default=1000)
    parser.add_argument("--phases", type=int, default=10)
    parser.add_argument("--window", type=int, default=500, help="requests in flight at once")
    parser.add_argument("--round-trip-calls", type=int, default=3000)
    parser.add_argument("--results", default="")
    args = parser.parse_args()
    args.build_dir = None
    t = harness.case(args)
    floor_host = "other.example"
    t.add_page(t.app_host, "/index.html", PAGE)
    t.add_page(floor_host, "/soak.html", PAGE)

    shell = t.launch()
    t.wait_for_load(t.front_end)
    floor = t.launch("https://%s/soak.html" % floor_host, program=args.floor)
    t.wait_for_load("https://%s/soak.html" % floor_host)
    time.sleep(startup_bench.SETTLE_SECONDS)

    def round_trips(rounds):
        trips = {"shell": [], "floor": []}
        for _ in range(rounds):
            for name, host in (("shell", t.app_host), ("floor", floor_host)):
                trips[name].append(t.page_eval(bridge_bench.MEASURE % (args.round_trip_calls,
                                                                       bridge_bench.BATCH),
                                               host=host, timeout=600))
        return trips

    # The round trip before any work, to tell the bridge's own cost from what the soak adds.
    trips_before = round_trips(1)
    print("soak: %d requests (granted and refused alternately, %d in flight), %d notifications, "
          "%d deep links, in %d phases" % (args.requests, args.window, args.notifications,
                                          args.links, args.phases))
    print("  (machine load average now: %s)" % open("/proc/loadavg").read().split()[0])
    print("  shell processes at start (unique MiB): %s" % per_process(shell.pid))
    memory = {"shell": [startup_bench.tree_memory(shell.pid)[0]],
              "floor": [startup_bench.tree_memory(floor.pid)[0]]}
    rates = {"shell": [], "floor": []}
    # CPU each process spent on the requests of the phases after the first: where a request's cost
    # lies, shell against floor.
    cpu = {"shell": {}, "floor": {}}
    cpu_requests = {"shell": 0, "floor": 0}
    links_sent, link_seconds = 0, []
    began = time.monotonic()
    for phase in range(args.phases):
        requests = split(args.requests, args.phases, phase)
        notes = split(args.notifications, args.phases, phase)
        links = split(args.links, args.phases, phase)
        order = ("shell", "floor") if phase % 2 == 0 else ("floor", "shell")
        for name in order:
            host = t.app_host if name == "shell" else floor_host
            pid = shell.pid if name == "shell" else floor.pid
            cpu_before = tree_cpu(pid)
            out = t.page_eval(PHASE % (requests, 0, args.window, phase), host=host, timeout=900)
            if phase > 0:
                for process, seconds in tree_cpu(pid).items():
                    cpu[name][process] = (cpu[name].get(process, 0.0) + seconds
                                          - cpu_before.get(process, 0.0))
                cpu_requests[name] += requests
            if name == "shell" and notes:
                out["notified"] = t.page_eval(PHASE % (0, notes, args.window, phase), host=host,
                                              timeout=900)["notified"]
            if name == "shell":
                want_granted = requests // 2
                want_refused = requests - want_granted
                if (out["granted"], out["refused"], out["notified"]) != (want_granted, want_refused,
                                                                         notes):
                    raise harness.failure("phase %d: answers %r, wanted %d granted, %d refused, "
                                          "%d notified" % (phase, out, want_granted, want_refused,
                                                           notes))
            rates[name].append(requests / max(out["ms"], 1) * 1000)
        for _ in range(links):
            links_sent += 1
            status, _, err, seconds = t.run("mirel://soak#s%d" % links_sent, timeout=30)
            if status != 0:
                raise harness.failure("deep link %d: second launch ended %d: %s" % (links_sent,
                                                                                   status, err))
            link_seconds.append(seconds)
        memory["shell"].append(startup_bench.tree_memory(shell.pid)[0])
        memory["floor"].append(startup_bench.tree_memory(floor.pid)[0])
        print("  phase %2d: shell %7.0f req/s, floor %7.0f req/s; unique memory shell %6.1f MiB, "
              "floor %6.1f MiB; load %s" % (phase + 1, rates["shell"][-1], rates["floor"][-1],
                                            memory["shell"][-1] / 1024, memory["floor"][-1] / 1024,
                                            open("/proc/loadavg").read().split()[0]), flush=True)
    soak_seconds = time.monotonic() - began
    print("  shell processes at the end (unique MiB): %s" % per_process(shell.pid))
    if args.links:
        harness.wait_for("the page to count %d links" % links_sent,
                         lambda: t.page_eval("window.__soakLinks") == links_sent, timeout=60)
        last = t.page_eval("window.__soakHash")
        if last != "#s%d" % links_sent:
            raise harness.failure("the last link left the page at %r" % last)
    shown = len(t.notifications())
    if shown < args.notifications:
        raise harness.failure("%d notifications reached the server, %d sent" % (shown,
                                                                               args.notifications))

    # The round trip after the soak, shell and floor alternately, best of two rounds each.
    trips = round_trips(2)
    shell.stop()
    floor.stop()

    def best(name, key, rows=None):
        return min(r[key] for r in (rows or trips)[name])

    s_rate = statistics.median(rates["shell"][1:] or rates["shell"])
    f_rate = statistics.median(rates["floor"][1:] or rates["floor"])
    after_warmup = memory["shell"][1]
    middle = memory["shell"][1 + (len(memory["shell"]) - 1) // 2]
    end = memory["shell"][-1]
    f_growth = memory["floor"][-1] / memory["floor"][1]
    print()
    print("results (soak took %.0f s):" % soak_seconds)
    print("  fire-and-forget throughput (median of phases after the first): shell %.0f req/s, "
          "floor %.0f req/s, ratio %.2f (target >= 0.90)" % (s_rate, f_rate, s_rate / f_rate))
    print("  shell unique memory: load %.1f MiB, after warm-up %.1f, middle %.1f, end %.1f MiB; "
          "end/warm-up %.3f (target <= 1.05); floor end/warm-up %.3f" % (
              memory["shell"][0] / 1024, after_warmup / 1024, middle / 1024, end / 1024,
              end / after_warmup, f_growth))
    for name in ("shell", "floor"):
        if cpu_requests[name]:
            print("  CPU per request, %s (us): %s" % (name, ", ".join(
                "%s %.1f" % (process, seconds / cpu_requests[name] * 1e6)
                for process, seconds in sorted(cpu[name].items(), key=lambda kv: -kv[1])
                if seconds > 0)))
    for key in ("median", "fastest"):
        print("  round trip after the soak (%s batch): shell %.3f ms, floor %.3f ms, ratio %.2f "
              "(target <= 1.15, at most 1.25)" % (key, best("shell", key), best("floor", key),
                                                  best("shell", key) / max(best("floor", key), 1e-9)))
    print("  round trip before the soak (median batch): shell %.3f ms, floor %.3f ms, ratio %.2f" % (
        best("shell", "median", trips_before), best("floor", "median", trips_before),
        best("shell", "median", trips_before) / max(best("floor", "median", trips_before), 1e-9)))
    if link_seconds:
        print("  deep links: %d delivered, second launch median %.1f ms; notifications shown: %d"
              % (links_sent, statistics.median(link_seconds) * 1000, shown))

    out = args.results
    bench_results.record(out, "soak: fire-and-forget requests", s_rate, "req/s", f_rate, 0.90,
                         kind="ratio-min")
    bench_results.record(out, "soak: unique memory end/warm-up", end / 1024, "MiB",
                         after_warmup / 1024, 1.05,
                         note="floor column: the shell after warm-up; middle %.1f MiB; the echo "
                         "floor grew %.3f" % (middle / 1024, f_growth))
    bench_results.record(out, "soak: round trip after (median)", best("shell", "median"), "ms",
                         best("floor", "median"), 1.15, note="at most 1.25")
    bench_results.record(out, "soak: round trip after (fastest)", best("shell", "fastest"), "ms",
                         best("floor", "fastest"), 1.15, note="at most 1.25")
    t.stop_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
