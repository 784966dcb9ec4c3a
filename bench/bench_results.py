"""Figures of one benchmark run, one JSON line each, for bench/bench_table.py to print as a table.

Every benchmark script takes --results FILE; when given, each figure it prints is also appended
there with its floor (measured in the same run), its target and the load average at the time.
"""

import json
import os


def load_average():
    """The one-minute load average now, as a number."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def record(path, figure, value, unit, floor=None, target=None, kind="ratio", note=""):
    """Appends one figure. kind "ratio": target is the highest shell/floor ratio ("ratio-min":
    the lowest); kind "absolute": target is the highest value itself."""
    if not path:
        return
    row = {"figure": figure, "value": value, "unit": unit, "floor": floor, "target": target,
           "kind": kind, "load": load_average(), "note": note}
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(row) + "\n")
    os.chmod(path, 0o644)
