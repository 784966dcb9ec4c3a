#!/usr/bin/env python3
"""The Windows installer under Wine, in a fresh prefix of its own: one install, upgrade and
uninstall cycle.

The package is stripped and within its budgets, each stripped file linked to the debug
information kept beside the package in the build tree. Silent install with no WebView2 runtime (its message on stderr; files, Start-menu shortcut and
its AppUserModelID read back through IPropertyStore, Apps entry, scheme keys, and the names,
version and publisher agreeing with the executable's and installer's version blocks and the
icon set's .ico); the installed mirel.exe starts with the stand-in loader and answers a deep
link; an upgrade over it with the runtime present asks the running shell to close, replaces the
files and keeps a planted storage file; the silent uninstall leaves the prefix's files and HKCU
as they were before the install, but for the page's storage; a scheme key another program owns
survives an uninstall. A window that only poses as the shell (its class, even the shell's
instance mutex) neither blocks an install nor is closed by one, while the real shell beside it
is. An uninstall removes only what its install and the shell wrote, and only while it names this
install: another program's verb, icon and value under the scheme's key stay, and so do the
shortcut, the Apps entry and the scheme of a second install elsewhere. Prints 'N passed, N
failed' and exits non-zero on any failure."""
import argparse
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib

args = None
results = []
UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
EDGE_CLIENT = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def check(name, ok, detail=""):
    results.append((name, bool(ok)))
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def wine_env(extra=None):
    env = dict(os.environ)
    # winemenubuilder off: it would mirror the shortcut into the host's own menus (and record that
    # in HKCU\Software\Wine), which a Windows install never does.
    env.update(WINEPREFIX=args.test_prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    env.update(extra or {})
    return env


def wine(*argv, extra=None, timeout=120):
    try:
        return subprocess.run([args.wine, *argv], env=wine_env(extra), timeout=timeout,
                              capture_output=True, text=True, errors="replace")
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(e.cmd, None, "", f"timed out after {timeout} s")


def settle():
    # Until every process of the prefix has ended (the uninstaller runs a copy of itself).
    try:
        subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        print("some process of the prefix did not end", flush=True)


def to_windows(path):
    return "Z:" + path.replace("/", "\\")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def reg_values(key):
    """The values of one key as {name: data}, None when the key does not exist."""
    out = wine("reg", "query", key)
    if out.returncode != 0:
        return None
    values = {}
    for line in out.stdout.splitlines():
        m = re.match(r"^\s{4}(.*?)\s{4}(REG_\w+)\s{4}(.*)$", line) or \
            re.match(r"^\s{4}(.*?)\s{4}(REG_\w+)$", line)
        if m:
            data = m.group(3) if m.lastindex >= 3 else ""
            values["" if m.group(1) == "(Default)" else m.group(1)] = data
    return values


def hkcu_snapshot():
    """Every HKCU key and value, exported by Wine's reg, as a set of lines; but for Wine's console
    host's settings, which it writes when a console program first runs (Windows has them)."""
    path = os.path.join(args.work, "hkcu.reg")
    wine("reg", "export", "HKCU", to_windows(path), "/y")
    text = ""
    if os.path.exists(path):
        text = read_bytes(path).decode("utf-16", errors="replace")
        os.remove(path)
    lines, key = set(), ""
    for line in text.replace("\\\r\n  ", "").splitlines():
        key = line if line.startswith("[") else key
        if line and not key.startswith("[HKEY_CURRENT_USER\\Console"):
            lines.add(key + " " + line if not line.startswith("[") else line)
    return lines


def file_snapshot(root):
    found = set()
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(base, name), root))
    return found


def version_strings(path):
    """The StringFileInfo values of a PE file's version block, found by their UTF-16 names."""
    data = read_bytes(path)
    found = {}
    for name in ("CompanyName", "ProductName", "ProductVersion"):
        key = (name + "\0").encode("utf-16-le")
        at = data.find(key)
        if at < 0:
            continue
        at += len(key)
        at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
        end = at
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        found[name] = data[at:end].decode("utf-16-le")
    return found


APP_USER_MODEL = (bytes.fromhex("55284c9f799f394ba8d0e1d42de1d5f3"), 5)  # fmtid, pid


def shortcut_app_id(path):
    """System.AppUserModel.ID from a shortcut's property store data block (MS-SHLLINK 2.5.7,
    MS-PROPSTORE). Wine 8's shell link IPropertyStore is a stub that neither saves nor reads, so
    the test reads the bytes Windows' IPropertyStore reads."""
    data = read_bytes(path)
    at = data.find(struct.pack("<I", 0xA0000009))
    while at >= 4:
        block_size = struct.unpack_from("<I", data, at - 4)[0]
        end, pos = at - 4 + block_size, at + 4
        while pos + 8 <= end:
            storage_size, version = struct.unpack_from("<II", data, pos)
            if storage_size == 0 or version != 0x53505331:
                break
            fmtid, value = data[pos + 8:pos + 24], pos + 24
            while fmtid == APP_USER_MODEL[0] and value + 4 <= pos + storage_size:
                value_size = struct.unpack_from("<I", data, value)[0]
                if value_size == 0:
                    break
                pid, vt = struct.unpack_from("<IxH", data, value + 4)
                if pid == APP_USER_MODEL[1] and vt == 0x1F:
                    chars = struct.unpack_from("<I", data, value + 13)[0]
                    text = data[value + 17:value + 17 + 2 * chars].decode("utf-16-le")
                    return text.rstrip("\0")
                value += value_size
            pos += storage_size
        at = data.find(struct.pack("<I", 0xA0000009), at + 4)
    return None


def ico_images(path):
    data = read_bytes(path)
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


def pe_sections(data):
    """A PE file's section names; long names (/4 and the like) from its string table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    symbols, nsymbols = struct.unpack_from("<II", data, pe + 12)
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table, strings = pe + 24 + optional, symbols + 18 * nsymbols
    names = {}
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii", "replace")
        if raw.startswith("/") and symbols:
            at = strings + int(raw[1:])
            raw = data[at:data.index(b"\0", at)].decode("ascii", "replace")
        size, offset = struct.unpack_from("<II", data, table + 40 * i + 16)
        names[raw] = data[offset:offset + size]
    return names


def debug_link(data):
    """The file a stripped PE names for its debug information, and whether its CRC matches."""
    link = pe_sections(data).get(".gnu_debuglink")
    if not link:
        return None, False
    name = link[:link.index(b"\0")].decode()
    crc = struct.unpack_from("<I", link, (len(name) + 4) // 4 * 4)[0]
    path = os.path.join(os.path.dirname(args.setup), "debug", name)
    return name, os.path.exists(path) and zlib.crc32(read_bytes(path)) == crc


def carries_icon(path):
    data = read_bytes(path)
    return all(image in data for image in ico_images(args.ico))


def events(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_for(log, predicate, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = [e for e in events(log) if predicate(e)]
        if found:
            return found
        time.sleep(0.2)
    return []


class decoy:
    """A program that poses as the running shell (tests/platform/win32/e2e/standin/decoy_window.cpp)."""

    def __init__(self, mode, hold_mutex=False):
        argv = [args.wine, args.decoy, mode] + ([args.identifier] if hold_mutex else [])
        self.process = subprocess.Popen(argv, env=wine_env(), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready.wait(60)

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())
            if line.strip() == "ready":
                self.ready.set()
        self.ready.set()

    def running(self):
        return self.process.poll() is None

    def asked_to_close(self):
        return "closed" in self.lines

    def stop(self):
        if self.running():
            self.process.kill()
        self.process.wait()


def main():
    global args
    p = argparse.ArgumentParser()
    for name in ("setup", "zip", "standin", "decoy", "probe", "ico", "wine", "work",
                 "name", "version", "publisher", "identifier", "scheme"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--installer-budget", type=float, required=True, help="MB")
    p.add_argument("--install-budget", type=float, required=True, help="MB")
    args = p.parse_args()
    args.test_prefix = os.path.join(args.work, "prefix")
    subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    # A prefix made here, not a copy of the one the other tests share: a copy carries whatever
    # those tests left in it, such as the scheme keys of the shell they ran, and their wineserver
    # may not have written all of its registry to disk when the copy is taken.
    made = wine("wineboot", "--init", timeout=300)
    settle()
    if made.returncode != 0:
        print("cannot make the test prefix:", made.stderr[-400:], flush=True)
        return 1
    try:
        cycle()
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
    passed = sum(ok for _, ok in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


def cycle():
    drive = os.path.join(args.test_prefix, "drive_c")
    users = [u for u in glob.glob(os.path.join(drive, "users", "*")) if
             os.path.basename(u) != "Public" and os.path.isdir(os.path.join(u, "AppData"))]
    home = users[0]
    local = os.path.join(home, "AppData", "Local")
    install = os.path.join(local, "Programs", "mirel")
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", args.name + ".lnk")
    storage = os.path.join(local, args.identifier)
    with zipfile.ZipFile(args.zip) as z:
        packaged = {os.path.basename(n): z.read(n) for n in z.namelist() if not n.endswith("/")}
    command_line = f'"{install_windows(install)}\\mirel.exe" "%1"'

    # Stripped, within budget, and the debug information kept where a crash can be read with it.
    for name in ("mirel.exe",):
        sections = pe_sections(packaged[name])
        linked, matches = debug_link(packaged[name])
        check(f"the packaged {name} carries no debug information",
              not any(n.startswith(".debug") for n in sections), sorted(sections))
        check("and names its debug information in the build tree, which matches it",
              linked == name + ".debug" and matches, (linked, matches))
    setup_mb = os.path.getsize(args.setup) / 1e6
    check(f"the installer is within {args.installer_budget:g} MB", setup_mb <= args.installer_budget,
          setup_mb)

    # Keys every Windows has and a fresh Wine prefix lacks; the uninstaller leaves them.
    for key in (UNINSTALL, r"HKCU\Software\Classes"):
        wine("reg", "add", key, "/f")
    files_before = file_snapshot(drive)
    hkcu_before = hkcu_snapshot()

    # Install, silently, with no WebView2 runtime: it says so, and installs all the same.
    run = wine(args.setup, "/S", timeout=300)
    settle()
    check("the silent install succeeds", run.returncode == 0, (run.returncode, run.stderr[-400:]))
    check("with no runtime, the installer says so with the download page",
          "WebView2 Runtime is not installed" in run.stderr
          and "https://developer.microsoft.com/microsoft-edge/webview2/" in run.stderr, run.stderr)
    installed = sorted(os.listdir(install)) if os.path.isdir(install) else []
    check("the zip's files and the uninstaller are installed under LOCALAPPDATA\\Programs\\mirel",
          installed == sorted([*packaged, "uninstall.exe"])
          and all(read_bytes(os.path.join(install, n)) == packaged[n] for n in packaged),
          installed)
    aumid = shortcut_app_id(shortcut) if os.path.exists(shortcut) else None
    check("the Start-menu shortcut carries the application identifier",
          aumid == args.identifier, (os.path.exists(shortcut), aumid))
    apps = reg_values(UNINSTALL + "\\" + args.identifier) or {}
    expected = {"DisplayName": args.name, "DisplayVersion": args.version,
                "Publisher": args.publisher,
                "DisplayIcon": f'"{install_windows(install)}\\mirel.exe",0',
                "UninstallString": f'"{install_windows(install)}\\uninstall.exe"',
                "QuietUninstallString": f'"{install_windows(install)}\\uninstall.exe" /S'}
    check("the Apps entry names, versions and uninstalls this install",
          all(apps.get(k, "").lower() == v.lower() for k, v in expected.items()), apps)
    size = sum(os.path.getsize(os.path.join(install, n)) for n in installed)
    check(f"the install is within {args.install_budget:g} MB", size / 1e6 <= args.install_budget,
          size / 1e6)
    check("the Apps entry's size is the installed files' size in KiB",
          int(apps.get("EstimatedSize", "0"), 0) == (size + 1023) // 1024,
          (apps.get("EstimatedSize"), size))
    scheme = reg_values(rf"HKCU\Software\Classes\{args.scheme}") or {}
    opener = reg_values(rf"HKCU\Software\Classes\{args.scheme}\shell\open\command") or {}
    check("the scheme keys open this install with the link",
          "URL Protocol" in scheme and opener.get("", "").lower() == command_line.lower(),
          (scheme, opener))
    blocks = {"the executable": version_strings(os.path.join(install, "mirel.exe")),
              "the installer": version_strings(args.setup)}
    for what, block in blocks.items():
        check(f"{what}'s version block agrees with the Apps entry",
              block == {"CompanyName": apps.get("Publisher"), "ProductName": apps.get("DisplayName"),
                        "ProductVersion": apps.get("DisplayVersion")}, (block, apps))
    check("the shortcut is named as the Apps entry", os.path.basename(shortcut) ==
          apps.get("DisplayName", "?") + ".lnk", shortcut)
    check("the installer and the uninstaller carry the icon set's .ico",
          carries_icon(args.setup) and carries_icon(os.path.join(install, "uninstall.exe")))

    # The installed shell, with the stand-in loader in place of the SDK's, answers a deep link.
    loader = os.path.join(install, "WebView2Loader.dll")
    shutil.copy(args.standin, loader)
    log = os.path.join(args.work, "standin.log")
    commands = os.path.join(args.work, "commands")
    open(commands, "w").close()
    extra = {"MIREL_STANDIN_LOG": to_windows(log), "MIREL_STANDIN_COMMANDS": to_windows(commands)}
    exe = os.path.join(install, "mirel.exe")
    primary = subprocess.Popen([args.wine, exe], env=wine_env(extra), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        started = wait_for(log, lambda e: e["event"] == "navigation-starting")
        check("the installed shell starts", started, events(log)[-3:])
        second = wine(exe, f"{args.scheme}://cb?x#y", extra=extra, timeout=60)
        replaced = wait_for(log, lambda e: e["event"] == "execute-script", 20)
        check("the installed shell answers a deep link",
              second.returncode == 0 and replaced and "/?x#y" in replaced[0]["script"],
              (second.returncode, replaced))

        # Upgrade over it with the runtime present: the running shell is asked to close, the
        # files are replaced in place and the page's storage stays.
        planted = os.path.join(storage, "EBWebView", "Default", "Local Storage", "planted")
        os.makedirs(os.path.dirname(planted), exist_ok=True)
        with open(planted, "w") as f:
            f.write("kept")
        wine("reg", "add", UNINSTALL + "\\" + args.identifier, "/v", "DisplayVersion", "/d",
             "1.0.0", "/f")
        wine("reg", "add", "HKCU\\" + EDGE_CLIENT, "/v", "pv", "/d", "131.0.2903.40", "/f")
        # Beside it, a program that registers the shell's window class and would end on
        # WM_CLOSE: not the installer's to close.
        poser = decoy("honour")
        try:
            run = wine(args.setup, "/S", timeout=300)
            try:
                status = primary.wait(30)
            except subprocess.TimeoutExpired:
                status = None
            poser_left = poser.running() and not poser.asked_to_close()
        finally:
            poser.stop()
    finally:
        if primary.poll() is None:
            primary.kill()
            primary.wait()
    settle()
    check("the upgrade closes the running shell", status == 0, status)
    check("the upgrade leaves a window of the shell's class that another program made alone",
          poser_left, poser.lines)
    check("the upgrade succeeds and, with the runtime present, says nothing about it",
          run.returncode == 0 and "WebView2" not in run.stderr, (run.returncode, run.stderr))
    check("the upgrade replaces the files in place",
          all(read_bytes(os.path.join(install, n)) == packaged[n] for n in packaged))
    check("the upgrade records the new version",
          (reg_values(UNINSTALL + "\\" + args.identifier) or {}).get("DisplayVersion") ==
          args.version)
    check("the upgrade keeps the page's storage",
          os.path.exists(planted) and read_bytes(planted) == b"kept")
    wine("reg", "delete", "HKCU\\" + EDGE_CLIENT, "/f")
    wine("reg", "delete", r"HKCU\Software\Microsoft\EdgeUpdate", "/f")

    # Silent uninstall: nothing of the install is left, the page's storage is.
    run = wine(os.path.join(install, "uninstall.exe"), "/S", timeout=120)
    settle()
    files_after = file_snapshot(drive)
    hkcu_after = hkcu_snapshot()
    storage_rel = os.path.relpath(storage, drive)
    check("the silent uninstall keeps the page's storage", os.path.exists(planted))
    # Left on purpose: the page's storage, and the copy of itself the uninstaller runs from the
    # temporary folder (deleted at the next restart, which the prefix never sees).
    temp_copy = re.compile(r"^users/[^/]+/Temp/~nsu[^/]*\.tmp(/Un\.exe)?$")
    added = {f for f in files_after - files_before
             if not f.startswith(storage_rel) and not temp_copy.match(f)}
    removed = files_before - files_after
    check("the silent uninstall leaves the prefix's files as before the install",
          run.returncode == 0 and not added and not removed, (run.returncode, added, removed))
    check("the silent uninstall leaves HKCU as before the install", hkcu_after == hkcu_before,
          (sorted(hkcu_after - hkcu_before)[:20], sorted(hkcu_before - hkcu_after)[:20]))

    # A program that poses as the shell, down to its instance mutex, and ignores WM_CLOSE: an
    # install over an install whose shell is not running goes ahead, and leaves it alone.
    run = wine(args.setup, "/S", timeout=300)
    settle()
    poser = decoy("ignore", hold_mutex=True)
    try:
        run = wine(args.setup, "/S", timeout=300)
        check("a window posing as the shell, which ignores WM_CLOSE, does not block an install",
              run.returncode == 0, (run.returncode, run.stderr[-400:]))
        check("nor is it asked to close", poser.running() and not poser.asked_to_close(),
              poser.lines)
    finally:
        poser.stop()
    settle()

    # Another program adds to the scheme's key; a second install elsewhere takes over the
    # shortcut, the Apps entry and the scheme. Uninstalling the first leaves all of that; the
    # second's uninstall removes its own and leaves the other program's additions.
    scheme_key = rf"HKCU\Software\Classes\{args.scheme}"
    theirs = {rf"{scheme_key}\shell\edit\command": ("", r'"C:\Other\other.exe" /edit "%1"'),
              rf"{scheme_key}\DefaultIcon": ("", r"C:\Other\other.exe,0"),
              scheme_key: ("FriendlyTypeName", "Other's links")}
    for key, (name, data) in theirs.items():
        wine("reg", "add", key, *(["/v", name] if name else ["/ve"]), "/d", data, "/f")
    second = os.path.join(drive, "Other", "mirel")
    run = wine(args.setup, "/S", "/D=" + install_windows(second), timeout=300)
    settle()
    check("a second install elsewhere succeeds", run.returncode == 0 and
          os.path.exists(os.path.join(second, "mirel.exe")), (run.returncode, run.stderr[-300:]))
    second_command = f'"{install_windows(second)}\\mirel.exe" "%1"'
    run = wine(os.path.join(install, "uninstall.exe"), "/S", timeout=120)
    settle()
    apps = reg_values(UNINSTALL + "\\" + args.identifier) or {}
    opener = reg_values(rf"{scheme_key}\shell\open\command") or {}
    check("the first install's uninstall removes its files", run.returncode == 0 and
          not os.path.exists(os.path.join(install, "mirel.exe")), run.returncode)
    check("and leaves the second install's shortcut",
          os.path.exists(shortcut) and any(install_windows(second).lower().encode(e) in
                                           read_bytes(shortcut).lower()
                                           for e in ("utf-16-le", "ascii")))
    check("and its Apps entry", apps.get("InstallLocation", "").lower() ==
          install_windows(second).lower(), apps)
    check("and its scheme", opener.get("", "").lower() == second_command.lower(), opener)

    run = wine(os.path.join(second, "uninstall.exe"), "/S", timeout=120)
    settle()
    left = {key: reg_values(key) or {} for key in theirs}
    check("the second install's uninstall removes its shortcut, Apps entry and scheme command",
          run.returncode == 0 and not os.path.exists(shortcut) and
          reg_values(UNINSTALL + "\\" + args.identifier) is None and
          reg_values(rf"{scheme_key}\shell\open\command") is None,
          (run.returncode, os.path.exists(shortcut)))
    check("and the values it wrote on the scheme's key",
          "URL Protocol" not in left[scheme_key] and "" not in left[scheme_key], left[scheme_key])
    check("another program's verb, icon and value under the scheme's key stay",
          all(left[key].get(name) == data for key, (name, data) in theirs.items()), left)
    for key in theirs:
        wine("reg", "delete", key, "/f")
    wine("reg", "delete", scheme_key, "/f")

    # A scheme key that opens another program is not ours to remove.
    wine(args.setup, "/S", "/NCRC", timeout=300)
    settle()
    other = r'"C:\Program Files\Other\other.exe" "%1"'
    wine("reg", "add", rf"HKCU\Software\Classes\{args.scheme}\shell\open\command", "/ve", "/d",
         other, "/f")
    wine(os.path.join(install, "uninstall.exe"), "/S", timeout=120)
    settle()
    opener = reg_values(rf"HKCU\Software\Classes\{args.scheme}\shell\open\command") or {}
    check("the uninstaller leaves a scheme key that opens another program",
          opener.get("") == other and not os.path.exists(install), opener)

    # Interactively, the last page offers to run the shell, ticked; Finish starts it.
    wine("reg", "add", "HKCU\\" + EDGE_CLIENT, "/v", "pv", "/d", "131.0.2903.40", "/f")
    open(log, "w").close()
    setup = subprocess.Popen([args.wine, args.setup], env=wine_env(extra),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 120
        while time.time() < deadline and not os.path.exists(os.path.join(install, "uninstall.exe")):
            time.sleep(0.2)
        shutil.copy(args.standin, loader)
        finish = wine(args.probe, "finish", f"{args.name} Setup", extra=extra, timeout=90)
        boxes = json.loads(finish.stdout or "{}").get("checkboxes", [])
        check("the last page offers to run the shell, ticked",
              boxes == [{"text": f"Run {args.name}", "checked": True}], (finish.returncode, boxes))
        started = wait_for(log, lambda e: e["event"] == "navigation-starting")
        check("Finish starts the installed shell", started, events(log)[-3:])
        setup.wait(60)
    finally:
        if setup.poll() is None:
            setup.kill()
            setup.wait()
    run = wine(os.path.join(install, "uninstall.exe"), "/S", timeout=120)
    settle()
    check("its uninstall closes it and succeeds", run.returncode == 0 and
          not os.path.exists(os.path.join(install, "mirel.exe")), (run.returncode, run.stderr))


def install_windows(path):
    # The prefix's C: drive as Windows names it.
    rel = os.path.relpath(path, os.path.join(args.test_prefix, "drive_c"))
    return "C:\\" + rel.replace("/", "\\")


if __name__ == "__main__":
    sys.exit(main())
