#!/usr/bin/env python3
"""Holds the toast interfaces that src/platform/win32/toast_abi.hpp declares against the Windows
SDK: each interface's IID and its methods, in vtable order and with their parameter counts, as
the SDK's IDL has them (a declaration may stop after the last method the shell calls); each
event handler's IID as the SDK's header has it and as the parameterized-interface rule computes
it from the IDL. Prints one line per check and 'N passed, N failed'."""
import argparse
import os
import re
import sys
import uuid

results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def declared(abi_text):
    """{idl name: (iid, base, [(method, parameter count)])} from the shell's header."""
    out = {}
    # The comment just above each interface names it, over one or more lines.
    pattern = re.compile(
        r"((?:^// [^\n]*\n)+)struct \w+ : (IInspectable|IUnknown) \{\n"
        r'  static constexpr GUID iid = make_guid\("([0-9A-Fa-f-]{36})"\);\n(.*?)\n\};',
        re.S | re.M)
    matches = list(pattern.finditer(abi_text))
    structs = len(re.findall(r"^struct \w+ : (?:IInspectable|IUnknown) \{", abi_text, re.M))
    check("every interface in the header is read", len(matches) == structs,
          (len(matches), structs))
    for m in matches:
        methods = []
        for meth in re.finditer(r"virtual HRESULT STDMETHODCALLTYPE (\w+)\((.*?)\) = 0;",
                                m.group(4), re.S):
            params = [p for p in meth.group(2).split(",") if p.strip()]
            methods.append((meth.group(1), len(params)))
        name = " ".join(line[3:].strip() for line in m.group(1).splitlines())
        out[name] = (m.group(3).upper(), m.group(2), methods)
    return out


PREFIX = {"propget": "get_", "propput": "put_", "eventadd": "add_", "eventremove": "remove_"}


def idl_interfaces(idl_text, namespace):
    """{qualified name: (iid, base, [(method, parameter count)])} from one IDL file."""
    out = {}
    pattern = re.compile(
        r"\[uuid\(([0-9A-Fa-f-]{36})\)\]\s*interface (\w+) : (\w+)(?:\s+requires[^{]*)?\s*\{(.*?)\}",
        re.S)
    for m in pattern.finditer(idl_text):
        methods = []
        for line in m.group(4).splitlines():
            meth = re.search(r"HRESULT (\w+)\((.*)\);", line)
            if not meth:
                continue
            attrs = re.findall(r"\[(\w+)", line.split("HRESULT")[0])
            prefix = next((PREFIX[a] for a in attrs if a in PREFIX), "")
            params = len(re.findall(r"\[(?:in|out)\]", meth.group(2)))
            methods.append((prefix + meth.group(1), params))
        out[f"{namespace}.{m.group(2)}"] = (m.group(1).upper(), m.group(3), methods)
    return out


def default_interfaces(idl_text):
    """{runtime class name: its default interface's name} from one IDL file."""
    out = {}
    for m in re.finditer(r"runtimeclass (\w+)\s*\{\s*\[default\] interface ([\w.]+);", idl_text):
        out[m.group(1)] = m.group(2)
    return out


# The rule by which Windows names an instance of a parameterized interface: a version 5 UUID in
# this namespace, of the instance's signature.
PINTERFACE_NAMESPACE = uuid.UUID("11f47ad5-7b73-42c0-abae-878b1e16adee")
TYPED_EVENT_HANDLER = "9de1c534-6ae1-11e0-84e1-18a905bcc53f"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--abi", required=True)
    p.add_argument("--sdk", required=True, help="folder with the SDK's IDL and header")
    args = p.parse_args()
    with open(args.abi, encoding="utf-8") as f:
        ours = declared(f.read())

    def read(name):
        with open(os.path.join(args.sdk, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    notifications = read("windows.ui.notifications.idl")
    sdk = idl_interfaces(notifications, "Windows.UI.Notifications")
    sdk.update(idl_interfaces(read("windows.data.xml.dom.idl"), "Windows.Data.Xml.Dom"))
    header = read("windows.ui.notifications.h")
    defaults = default_interfaces(notifications)

    check("the header declares interfaces", len(ours) >= 8, sorted(ours))
    for name, (iid, base, methods) in sorted(ours.items()):
        if name.startswith("Windows.Foundation.TypedEventHandler<"):
            sender, result = re.match(r".*<([\w.]+)\*, ([\w.]+)\*>", name).groups()

            def signature(t):
                if t == "IInspectable":
                    return "cinterface(IInspectable)"
                cls = t.rsplit(".", 1)[1]
                return f"rc({t};{{{sdk[defaults[cls]][0].lower()}}})"

            computed = str(uuid.uuid5(PINTERFACE_NAMESPACE, f"pinterface({{{TYPED_EVENT_HANDLER}}};"
                                      f"{signature(sender)};{signature(result)})")).upper()
            abi = lambda t: t if t == "IInspectable" else "ABI::" + t.replace(".", "::")
            in_header = re.search(r'__declspec\(uuid\("([0-9a-fA-F-]{36})"\)\)\s*ITypedEventHandler<'
                                  + re.escape(f"{abi(sender)}*, {abi(result)}*>"), header)
            check(f"{name}: IID", iid == computed and in_header
                  and in_header.group(1).upper() == iid,
                  (iid, computed, in_header and in_header.group(1)))
            check(f"{name}: one Invoke(sender, args) on IUnknown",
                  base == "IUnknown" and methods == [("Invoke", 2)], (base, methods))
            continue
        found = sdk.get(name)
        check(f"{name}: in the SDK", found, name)
        if not found:
            continue
        check(f"{name}: IID", iid == found[0], (iid, found[0]))
        check(f"{name}: derives from {found[1]}", base == found[1], base)
        check(f"{name}: methods in the SDK's order", methods == found[2][:len(methods)],
              (methods, found[2]))
    print(f"{sum(results)} passed, {len(results) - sum(results)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
