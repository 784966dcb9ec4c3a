#!/usr/bin/python3
"""Page-request round trip: the shell's window.__MIREL_IPC__.invoke against a bare WebKit script
message handler that echoes (bench/platform/webkitgtk/floor_echo.c), the same page measuring both.

Runs inside the end-to-end sandbox (bridge_bench.sh beside it does that). WebKit rounds
performance.now() to whole milliseconds for pages that are not cross-origin isolated, which is
coarser than one round trip, so the page times CALLS sequential requests in batches of BATCH and
reports the median and p99 of the per-call time of each batch (resolution 1 ms / BATCH), the
mean over the whole run, and the fastest batch (the figure least moved by other work on a shared
machine). The shell's request is a granted one that the notification
service answers without leaving the process (is_permission_granted), so the figure is the bridge:
page-side bridge, relay in its own script world, message handler, judge, router and back. The
floor sends the same request text and gets it straight back. Rounds alternate. Asserts nothing.
"""

import argparse
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "platform", "linux", "e2e"))
import bench_results  # noqa: E402
import harness  # noqa: E402

PAGE = "<!doctype html><title>bridge bench</title><script src=\"/harness.js\"></script>"

MEASURE = r"""(async function (n, batch) {
  var ipc = window.__MIREL_IPC__;
  var call;
  if (ipc) {
    var invoke = ipc.invoke;
    call = function () { return invoke("plugin:notification|is_permission_granted", {}); };
  } else {
    var echo = window.webkit.messageHandlers.echo, id = 0;
    call = function () {
      return echo.postMessage(JSON.stringify({ id: ++id, cmd: "plugin:notification|is_permission_granted",
                                               payload: {} }));
    };
  }
  for (var w = 0; w < 500; w++) await call();
  var batches = Math.floor(n / batch);
  var times = new Float64Array(batches);
  var start = performance.now();
  for (var b = 0; b < batches; b++) {
    var t0 = performance.now();
    for (var i = 0; i < batch; i++) await call();
    times[b] = (performance.now() - t0) / batch;
  }
  var total = performance.now() - start;
  times.sort();
  return { median: times[Math.floor(batches / 2)], p99: times[Math.ceil(batches * 0.99) - 1],
           mean: total / (batches * batch), fastest: times[0], max: times[batches - 1] };
})(%d, %d)"""


BATCH = 100


def measure(t, program, calls, args=()):
    page = t.front_end + "bench.html"

    def loads():
        return len([r for r in t.reports("load") if r["report"]["href"] == page])

    before = loads()
    proc = t.launch(*args, program=program) if program else t.launch()
    harness.wait_for("%s to load the bench page" % (program or "the shell"), lambda: loads() > before)
    result = t.page_eval(MEASURE % (calls, BATCH), timeout=600)
    proc.stop()
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--results", default="")
    args = parser.parse_args()
    args.build_dir = None
    t = harness.case(args)
    t.add_page(t.app_host, "/bench.html", PAGE)
    # The shell opens the front-end address; its root page sends it on to the bench page.
    t.add_page(t.app_host, "/index.html",
               "<!doctype html><script>location.replace('/bench.html')</script>")

    shell, floor = [], []
    for _ in range(args.rounds):
        shell.append(measure(t, None, args.calls))
        floor.append(measure(t, args.floor, args.calls, (t.front_end + "bench.html",)))

    def best(rows, key):
        return min(r[key] for r in rows)

    print("page request round trip, %d sequential calls per round in batches of %d, %d rounds "
          "(best round shown; per-call times)" % (args.calls, BATCH, args.rounds))
    print("  %-34s %10s %10s %10s %13s" % ("", "median", "p99", "mean", "fastest batch"))
    for label, rows in (("shell: __MIREL_IPC__.invoke", shell), ("floor: bare message handler", floor)):
        print("  %-34s %7.3f ms %7.3f ms %7.3f ms %10.3f ms" % (
            label, best(rows, "median"), best(rows, "p99"), best(rows, "mean"), best(rows, "fastest")))
    # The fastest batch is the figure least moved by other work on the machine.
    # The channel costs the page one message each way, as the bare echo does: the median goal is
    # close to the floor.
    targets = {"median": 1.05, "p99": 1.25, "mean": 1.25, "fastest": 1.15}
    for key in ("median", "p99", "mean", "fastest"):
        print("  ratio shell/floor %-6s %.2fx  (target <= %.2fx)" %
              (key, best(shell, key) / max(best(floor, key), 1e-9), targets[key]))
    for key in ("median", "fastest"):
        bench_results.record(args.results, "page round trip (%s batch)" % key, best(shell, key),
                             "ms", best(floor, key), targets[key], note="at most 1.25")
    t.stop_all()


if __name__ == "__main__":
    main()
