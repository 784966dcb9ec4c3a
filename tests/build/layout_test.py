#!/usr/bin/env python3
"""Nothing outside a backend's folders names a backend, and the root names the backend list once.

A backend is its folder under src/platform plus, in the other parts of the tree, folders of the
same name: packaging/<backend>/, and platform/<backend>/ in tests/, bench/, fuzz/ and scripts/. A
folder there of a name src/platform does not have is a fault, and so is a neutral file (every
other file of src/, packaging/, tests/, bench/, fuzz/ and scripts/, and the seam header) that
names a backend. Files
are read with their comments removed, since a comment may say which backend a rule was written
for; what is left must neither include a backend's headers or a platform SDK's, nor test for an
operating system, nor link or name a backend's targets or folders. The one form a neutral list
may use is adding the chosen backend's folder by variable (platform/${MIREL_PLATFORM}).
"""
import argparse
import io
import pathlib
import re
import sys
import tokenize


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


def strip_script_comments(text: str, python: bool) -> str:
    """Drops comments, and in Python the strings that stand alone as documentation."""
    if not python:
        return "\n".join("" if line.lstrip().startswith("#") else line
                         for line in text.splitlines())
    lines = text.splitlines()
    try:
        tokens = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except (tokenize.TokenError, SyntaxError):
        return text
    drop = []
    previous = tokenize.NEWLINE
    for token in tokens:
        if token.type == tokenize.COMMENT:
            drop.append((token.start, token.end))
        elif token.type == tokenize.STRING and previous in (tokenize.NEWLINE, tokenize.NL,
                                                               tokenize.INDENT, tokenize.DEDENT):
            drop.append((token.start, token.end))
        if token.type not in (tokenize.COMMENT, tokenize.NL):
            previous = token.type
    for (start_row, start_col), (end_row, end_col) in reversed(drop):
        if start_row == end_row:
            line = lines[start_row - 1]
            lines[start_row - 1] = line[:start_col] + line[end_col:]
        else:
            lines[start_row - 1] = lines[start_row - 1][:start_col]
            for row in range(start_row, end_row - 1):
                lines[row] = ""
            lines[end_row - 1] = lines[end_row - 1][end_col:]
    return "\n".join(lines)


def backend_targets(folders: list[pathlib.Path]) -> set[str]:
    names = set()
    for folder in folders:
        for lists in list(folder.rglob("CMakeLists.txt")) + list(folder.rglob("*.cmake")):
            for m in re.finditer(r"add_(?:library|executable)\(\s*([A-Za-z0-9_${}]+)",
                                 strip_cmake_comments(lists.read_text())):
                if "$" not in m.group(1):
                    names.add(m.group(1))
    return names


# The parts of the tree outside src/ where a backend keeps folders of its own, by the folder that
# holds them.
AREAS = ("packaging", "tests/platform", "bench/platform", "fuzz/platform", "scripts/platform")
NEUTRAL_ROOTS = ("src", "packaging", "tests", "bench", "fuzz", "scripts")
CODE = (".c", ".h", ".cc", ".cpp", ".cxx", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".m", ".mm")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--backends", required=True, help="the root's backend list, ';'-separated")
    args = parser.parse_args()
    src = args.source / "src"
    platform = src / "platform"
    folders = sorted(p.name for p in platform.iterdir() if p.is_dir())
    faults = []

    # A backend's folders elsewhere carry the names of its folders under src/platform.
    backend_dirs = [platform / name for name in folders]
    for area in AREAS:
        holder = args.source / area
        if not holder.is_dir():
            continue
        for folder in sorted(p for p in holder.iterdir() if p.is_dir()):
            if folder.name in folders:
                backend_dirs.append(folder)
            else:
                faults.append(f"{folder.relative_to(args.source)}: a folder of a backend that "
                              "src/platform does not have")

    # Every backend builds the product's executable under the product's name, and offers test
    # capabilities under names the neutral tests use.
    targets = {t for t in backend_targets(backend_dirs)
               if t not in ("mirel", "mirel_installed") and not t.startswith("mirel_capability_")}

    folder_words = "|".join(map(re.escape, folders))
    sdk_headers = (r"gtk|gdk|webkit2|webkit|glib|gio|gmodule|wayland|windows|winrt|wrl|WebView2|"
                   r"shlobj|shellapi|objbase|combaseapi|Cocoa|AppKit|WebKit|Foundation")
    code_rules = [
        (re.compile(r"\bplatform/(?!platform\.hpp)[A-Za-z0-9_]+/"), "a backend folder's header"),
        (re.compile(r"#\s*include\s*<(" + sdk_headers + r"|jsc)[/.>]", re.I),
         "a platform SDK's header"),
        (re.compile(r"\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW32__|__MINGW64__)\b"),
         "an operating-system test"),
    ]
    # Neutral tests may include what a test capability brings (JavaScriptCore: NEEDS
    # javascriptcore); the build leaves them out where no backend offers it.
    test_code_rules = [(re.compile(r"#\s*include\s*<(" + sdk_headers + r")[/.>]", re.I),
                        "a platform SDK's header")] + [code_rules[0], code_rules[2]]
    cmake_rules = [
        (re.compile(r"\b(src|tests|bench|fuzz|scripts)/platform/[A-Za-z0-9_]+"), "a backend folder"),
        (re.compile(r"\bMIREL_PLATFORM\b"), "the chosen backend"),
        (re.compile(r"\bPkgConfig::(?!ICU\b|RE2\b)[A-Z0-9_]+"), "a backend's library"),
        (re.compile(r"\b(WIN32|APPLE|UNIX|LINUX|MINGW|MSVC|CMAKE_SYSTEM_NAME)\b"),
         "an operating-system test"),
    ]
    script_rules = [
        (re.compile(r"\b(src|tests|bench|fuzz|scripts)/platform/[A-Za-z0-9_]+"), "a backend folder"),
        (re.compile(r"\"platform\",\s*\"[A-Za-z0-9_]+\""), "a backend folder"),
        (re.compile(r"\bsys\.platform\b|\bplatform\.system\(|\bos\.name\b|\$OSTYPE\b|"
                    r"\buname\b"), "an operating-system test"),
    ]
    if targets:
        cmake_rules.append((re.compile(r"\b(" + "|".join(map(re.escape, sorted(targets))) + r")\b"),
                            "a backend's target"))
    if folders:
        cmake_rules.append((re.compile(r"\b(" + folder_words + r")/"), "a backend folder"))
        script_rules.append((re.compile(r"\bpackaging/(" + folder_words + r")\b"),
                             "a backend's packaging"))
        cmake_rules.append((re.compile(r"\bpackaging/(" + folder_words + r")\b"),
                            "a backend's packaging"))

    def in_backend(path: pathlib.Path) -> bool:
        return any(d == path or d in path.parents for d in backend_dirs)

    # The layout's own checks (tests/build) name the forms they look for.
    tests = args.source / "tests"
    own = tests / "build"
    neutral = [p for root in NEUTRAL_ROOTS if (args.source / root).is_dir()
               for p in (args.source / root).rglob("*")
               if p.is_file() and not in_backend(p) and own not in p.parents
               and "node_modules" not in p.parts and "__pycache__" not in p.parts]
    neutral.append(platform / "platform.hpp")
    # The lists that add the chosen backend's folders say so by variable, which is the one way.
    by_variable = re.compile(r"platform/\$\{MIREL_PLATFORM\}")
    for path in sorted(set(neutral)):
        if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            text = by_variable.sub("", strip_cmake_comments(path.read_text()))
            rules = cmake_rules
        elif path.suffix in CODE:
            text = strip_cpp_comments(path.read_text())
            rules = test_code_rules if tests in path.parents else code_rules
        elif path.suffix in (".sh", ".py"):
            text = strip_script_comments(path.read_text(), path.suffix == ".py")
            rules = script_rules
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
    print(f"{len(set(neutral))} neutral files and the root name no backend; "
          f"{len(backend_dirs)} backend folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
