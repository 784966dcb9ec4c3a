#!/usr/bin/env python3
"""Writes a corpus of realistic URLs, one per line, for the URL parser benchmarks.

Deterministic (fixed seed), so every run and every parser sees the same inputs. Mixes common
web URLs with the harder kinds: IDNA hosts, IPv4/IPv6 literals, credentials, ports, dot
segments, percent-encoding, non-special and opaque-path schemes, file URLs.
"""
import argparse
import random

WORDS = ("api app assets blog cdn docs en static user users v1 v2 search images img css js "
         "account login settings profile news article items products cart checkout help about "
         "index main data files download upload share media video watch feed tags").split()
TLDS = ["com", "org", "net", "io", "dev", "co.uk", "de", "fr", "jp", "app", "example"]
IDNA_LABELS = ["bücher", "münchen", "straße", "café", "españa", "日本語", "例え", "пример",
               "испытание", "δοκιμή", "مثال", "测试", "한국", "faß", "ÉCOLE"]
EXTS = ["html", "php", "js", "css", "png", "jpg", "json", "svg", "woff2", ""]
SCHEMES = ["https"] * 14 + ["http"] * 4 + ["ws", "wss", "ftp"]


def host(r):
    kind = r.random()
    if kind < 0.70:
        labels = [r.choice(WORDS) for _ in range(r.randint(0, 2))]
        labels.append(r.choice(WORDS) + r.choice(["", str(r.randint(1, 99)), "-" + r.choice(WORDS)]))
        name = ".".join(labels + [r.choice(TLDS)])
        return name.upper() if r.random() < 0.03 else name
    if kind < 0.80:
        return r.choice(IDNA_LABELS) + "." + r.choice(TLDS)
    if kind < 0.86:
        return ".".join(str(r.randint(0, 255)) for _ in range(4))
    if kind < 0.88:
        return r.choice(["0x7f.1", "3232235777", "0300.0250.0.1", "127.1"])
    if kind < 0.94:
        groups = [format(r.randint(0, 0xFFFF), "x") if r.random() < 0.6 else "0" for _ in range(8)]
        return "[" + ":".join(groups) + "]"
    if kind < 0.97:
        return "localhost"
    return "xn--nxasmm1c." + r.choice(TLDS)


def path(r):
    segments = [r.choice(WORDS) for _ in range(r.randint(0, 5))]
    if segments and r.random() < 0.5:
        segments[-1] += "." + r.choice(EXTS) if r.random() < 0.9 else ""
    if r.random() < 0.05:
        segments.insert(r.randint(0, len(segments)), r.choice(["..", ".", "%2e%2E"]))
    if r.random() < 0.05:
        segments.append(r.choice(["caf\u00e9", "a b", "%7Euser", "\u65e5\u672c", "x|y", "{id}"]))
    return "/" + "/".join(segments) + ("/" if r.random() < 0.2 else "")


def query(r):
    pairs = []
    for _ in range(r.randint(1, 5)):
        value = r.choice([str(r.randint(0, 100000)), r.choice(WORDS), "", "a+b", "x%20y", "\u00fc",
                          "a'b", "1,2,3"])
        pairs.append(r.choice(WORDS) + "=" + value)
    return "?" + "&".join(pairs)


def special_url(r):
    scheme = r.choice(SCHEMES)
    out = scheme + "://"
    if r.random() < 0.03:
        out += r.choice(WORDS) + (":" + r.choice(WORDS) if r.random() < 0.5 else "") + "@"
    out += host(r)
    if r.random() < 0.08:
        out += ":" + str(r.choice([80, 443, 8080, 3000, 8443, 21, 65535]))
    out += path(r)
    if r.random() < 0.4:
        out += query(r)
    if r.random() < 0.15:
        out += "#" + r.choice(WORDS + ["", "top", "section-2", "L10-L20", "a b"])
    return out


def other_url(r):
    kind = r.random()
    if kind < 0.3:
        return "file://" + r.choice(["", "", "localhost", "server"]) + r.choice(["/C:", ""]) + path(r)
    if kind < 0.5:
        return "mailto:" + r.choice(WORDS) + "@" + r.choice(WORDS) + "." + r.choice(TLDS)
    if kind < 0.6:
        return "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ=="
    if kind < 0.7:
        return "blob:https://" + host(r) + "/" + format(r.getrandbits(64), "016x")
    if kind < 0.85:
        return "mirel://" + r.choice(WORDS) + path(r) + (query(r) if r.random() < 0.5 else "")
    return "  " + special_url(r).replace("/", "\\", 1) + "\t\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--count", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=20261215)
    args = parser.parse_args()
    r = random.Random(args.seed)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        for _ in range(args.count):
            u = special_url(r) if r.random() < 0.9 else other_url(r)
            # One URL per line: line breaks inside a URL are written escaped.
            f.write(u.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t") + "\n")


if __name__ == "__main__":
    main()
