#!/usr/bin/env python3
"""Nothing above src/platform names a backend, and the root names the backend list once.

The neutral layers (src/ outside src/platform, and the seam header) are read with their comments
removed, since a comment may say which backend a rule was written for; what is left must neither
include a backend's headers or a platform SDK's, nor test for an operating system, nor link or
name a backend's targets or folders.
"""
import argparse
import pathlib
import re
import sys


def strip_cpp_comments(text: str) -> str:
    # Strings are kept (an #include names its header in one); comments go.
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_cmake_comments(text: str) -> str:
    return "\n".join(re.sub(r"(^|\s)#.*$", "", line) for line in text.splitlines())


def backend_targets(platform: pathlib.Path) -> set[str]:
    names = set()
    for lists in platform.rglob("CMakeLists.txt"):
        for m in re.finditer(r"add_(?:library|executable)\(\s*([A-Za-z0-9_${}]+)",
                             strip_cmake_comments(lists.read_text())):
            if "$" not in m.group(1):
                names.add(m.group(1))
    return names


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--backends", required=True, help="the root's backend list, ';'-separated")
    args = parser.parse_args()
    src = args.source / "src"
    platform = src / "platform"
    folders = sorted(p.name for p in platform.iterdir() if p.is_dir())
    # Every backend builds the product's executable under the product's name.
    targets = backend_targets(platform) - {"mirel", "mirel_installed"}

    code_rules = [
        (re.compile(r"\bplatform/(?!platform\.hpp)[A-Za-z0-9_]+/"), "a backend folder's header"),
        (re.compile(r"#\s*include\s*<(gtk|gdk|webkit2|jsc|glib|gio|gmodule|wayland|windows|"
                    r"winrt|wrl|WebView2|shlobj|shellapi|objbase|combaseapi)[/.>]", re.I),
         "a platform SDK's header"),
        (re.compile(r"\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__)\b"), "an operating-system test"),
    ]
    cmake_rules = [
        (re.compile(r"\bsrc/platform/[A-Za-z0-9_]+"), "a backend folder"),
        (re.compile(r"\bMIREL_PLATFORM\b"), "the chosen backend"),
        (re.compile(r"\bPkgConfig::(?!ICU\b|RE2\b|JSC\b)[A-Z0-9_]+"), "a backend's library"),
    ]
    if targets:
        cmake_rules.append((re.compile(r"\b(" + "|".join(map(re.escape, sorted(targets))) + r")\b"),
                            "a backend's target"))
    if folders:
        cmake_rules.append((re.compile(r"\b(" + "|".join(map(re.escape, folders)) + r")/"),
                            "a backend folder"))

    faults = []
    neutral = [p for p in src.rglob("*") if p.is_file() and platform not in p.parents]
    neutral.append(platform / "platform.hpp")
    for path in sorted(neutral):
        if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            text, rules = strip_cmake_comments(path.read_text()), cmake_rules
        elif path.suffix in (".cpp", ".hpp", ".h", ".c"):
            text, rules = strip_cpp_comments(path.read_text()), code_rules
        else:
            continue
        for number, line in enumerate(text.splitlines(), 1):
            for rule, what in rules:
                if m := rule.search(line):
                    faults.append(f"{path.relative_to(args.source)}:{number}: names {what} "
                                  f"({m.group(0)})")

    # The root names each backend once, in its list, and adds the chosen folder by variable.
    root = strip_cmake_comments((args.source / "CMakeLists.txt").read_text())
    for backend in filter(None, args.backends.split(";")):
        count = len(re.findall(rf"\b{re.escape(backend)}\b", root))
        if count != 1:
            faults.append(f"CMakeLists.txt: names the backend {backend} {count} times, not once")
    for m in re.finditer(r"\bsrc/platform/[A-Za-z0-9_]+", root):
        faults.append(f"CMakeLists.txt: adds a backend folder by name ({m.group(0)})")

    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(neutral)} neutral files and the root name no backend")
    return 0


if __name__ == "__main__":
    sys.exit(main())
