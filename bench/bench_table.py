#!/usr/bin/python3
"""Prints the figures one `make bench` run collected (bench/bench_results.py) as one table."""

import json
import sys


def verdict(row):
    value, floor, target, kind = row["value"], row["floor"], row["target"], row["kind"]
    if kind == "absolute":
        return "", (value <= target if target is not None else None)
    if not floor:
        return "", None
    ratio = value / floor
    if target is None:
        return "%.2f" % ratio, None
    return "%.2f" % ratio, ratio >= target if kind == "ratio-min" else ratio <= target


def main():
    rows = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            if line.strip():
                rows.append(json.loads(line))
    header = "%-42s %11s %11s %6s %9s %5s  %s" % ("figure", "shell", "floor", "ratio", "target",
                                                "load", "")
    print(header)
    print("-" * len(header))
    missed = 0
    for row in rows:
        ratio, met = verdict(row)
        if row["target"] is None:
            target = ""
        elif row["kind"] == "absolute":
            target = "<=%g %s" % (row["target"], row["unit"])
        else:
            target = ("%s%.2f" % (">=" if row["kind"] == "ratio-min" else "<=", row["target"]))
        floor = "%.2f %s" % (row["floor"], row["unit"]) if row["floor"] else "-"
        mark = {True: "met", False: "MISSED", None: ""}[met]
        missed += met is False
        note = ("  (%s)" % row["note"]) if row["note"] else ""
        print("%-42s %11s %11s %6s %9s %5.2f  %s%s" % (
            row["figure"][:42], "%.2f %s" % (row["value"], row["unit"]), floor, ratio or "-",
            target, row["load"], mark, note))
    print("-" * len(header))
    print("%d figures, %d targets missed; load is the one-minute load average when each figure "
          "was taken (2 cores: above 2 the figures are crowded)" % (len(rows), missed))


if __name__ == "__main__":
    main()
