#!/usr/bin/python3
"""Deep-link routing figures: a second launch with a link, until the main window shows its address.

Runs inside the end-to-end sandbox (deep_link_bench.sh beside it does that). For each link, a second
process of the shell is started with the link as its only argument; the clock runs from just before
that process is started until the page at the in-app address reports, from the first script of its
document, that it runs. Also printed: the arrival of the in-app address's request at the server and
the page's load event. Times are read on the server's monotonic clock. Asserts nothing.
"""

import argparse
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "platform", "linux", "e2e"))
import bench_results  # noqa: E402
import harness  # noqa: E402

# The first script of the document reports at once; the harness script reports the load later.
PAGE = ("<!doctype html><title>bench</title>"
        "<script>fetch('/__report', {method: 'POST', keepalive: true,"
        " headers: {'Content-Type': 'text/plain'},"
        " body: JSON.stringify({kind: 'early', href: location.href})});</script>"
        "<p>deep-link bench page</p><script src=\"/harness.js\"></script>")


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    rank = max(0, min(len(ordered) - 1, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[rank]


def row(label, seconds, target=None):
    ms = [s * 1000.0 for s in seconds]
    goal = "  (target median < %d ms)" % target if target else ""
    print("  %-44s median %7.1f ms   p99 %7.1f ms   min %7.1f   max %7.1f%s" %
          (label, statistics.median(ms), percentile(ms, 99), min(ms), max(ms), goal))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--links", type=int, default=50)
    parser.add_argument("--results", default="")
    args = parser.parse_args()
    args.floor = None
    args.build_dir = None
    t = harness.case(args)
    t.add_page(t.app_host, "/index.html", PAGE)

    primary = t.launch()
    t.wait_for_window("the main window to map", class_name=None, pid=primary.pid)
    t.wait_for_load(t.front_end)

    early, request, load = [], [], []
    for i in range(args.links):
        query = "code=%d&state=bench" % i
        address = "%s?%s#f%d" % (t.front_end, query, i)
        proc = t.launch("mirel://auth/callback?%s#f%d" % (query, i))
        report = harness.wait_for(
            "the page at %s to report" % address,
            lambda: next((r for r in t.reports("early") if r["report"]["href"] == address), None),
            timeout=30)
        early.append(report["mono"] - proc.started)
        status = proc.wait(30)
        if status != 0:
            raise harness.failure("second launch %d ended with status %d" % (i, status))
        got = harness.wait_for("the request for /?%s" % query,
                               lambda: t.requests(host=t.app_host, path="/?" + query), timeout=30)
        request.append(got[0]["mono"] - proc.started)
        t.wait_for_load(address)
        load.append(next(r for r in t.reports("load") if r["report"]["href"] == address)["mono"]
                    - proc.started)

    # The hand-over alone: second launches whose argument is no link, start to exit.
    handoff = []
    for i in range(args.links):
        status, _, _, seconds = t.run("--no-link-%d" % i, timeout=30)
        if status != 0:
            raise harness.failure("second launch without a link ended with status %d" % status)
        handoff.append(seconds)

    print("deep-link routing over %d links (second launch start -> ...)" % args.links)
    row("second launch without a link: exit", handoff)
    row("in-app address requested from the server", request)
    row("document reports the in-app address", early, target=100)
    row("page load event", load)
    bench_results.record(args.results, "deep link: document shows the address",
                         statistics.median(early) * 1000, "ms", target=100, kind="absolute")
    t.stop_all()


if __name__ == "__main__":
    main()
