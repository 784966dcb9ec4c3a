#!/usr/bin/env python3
"""WebKit's side of the Linux window names no toolkit and no WebKitGTK version.

src/platform/webkit is shared by every WebKitGTK window module, so that a module holds only its
widgets, its web context's or network session's set-up and its entry points. Read with comments
removed, its files include neither GTK's nor GDK's headers nor a WebKitGTK version's (the WebKit
header comes from the module, through webkit_api.hpp), call nothing of GTK or GDK, and its
CMakeLists.txt looks up no version's package.
"""
import pathlib
import re
import sys

CODE_RULES = [
    (re.compile(r"#\s*include\s*<(gtk|gdk|webkit2|webkit)/"), "a toolkit's or a version's header"),
    (re.compile(r"\b(gtk|gdk)_[a-z]|\b(Gtk|Gdk)[A-Z]|\b(GTK|GDK)_[A-Z]"), "GTK or GDK"),
]
CMAKE_RULES = [
    (re.compile(r"\b(gtk\+-|gtk4|webkit2gtk-|webkitgtk-)"), "a toolkit's or a version's package"),
]


def strip_comments(text: str, cmake: bool) -> str:
    if cmake:
        return "\n".join(re.sub(r"(^|\s)#.*$", "", line) for line in text.splitlines())
    # Block comments keep their line breaks, so that faults name the right line.
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//.*$", "", text, flags=re.M)


def main() -> int:
    folder = pathlib.Path(sys.argv[1])
    faults, read = [], 0
    for path in sorted(p for p in folder.rglob("*") if p.is_file()):
        cmake = path.name == "CMakeLists.txt"
        if not cmake and path.suffix not in (".cpp", ".hpp", ".h", ".c"):
            continue
        read += 1
        rules = CMAKE_RULES if cmake else CODE_RULES
        for number, line in enumerate(strip_comments(path.read_text(), cmake).splitlines(), 1):
            for rule, what in rules:
                if m := rule.search(line):
                    faults.append(f"{path}:{number}: names {what} ({m.group(0)})")
    for fault in faults:
        print(fault)
    if faults or not read:
        return 1
    print(f"{read} files of {folder} name no toolkit and no WebKitGTK version")
    return 0


if __name__ == "__main__":
    sys.exit(main())
