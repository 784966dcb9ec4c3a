#!/usr/bin/python3
# e2e-needs: shell
"""Page content runs sandboxed: the web process that shows the app page is started by bubblewrap,
in namespaces and a root of its own. Of the user's home it sees only the shell's own cache and data
folders: not the user's files, the configuration, the desktop entries or other programs' caches,
nor the page's HTTP cache and HSTS records. The page's storage stays where it was and persists
across runs, and a browser the shell starts keeps the user's cache folder."""

import os
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case, wait_for  # noqa: E402


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split(":", 1)[1].strip()
    return None


def comm(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                children.setdefault(int(status_field(int(entry), "PPid")), []).append(int(entry))
            except (OSError, TypeError, ValueError):
                pass
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def namespace(pid, kind):
    return os.readlink("/proc/%d/ns/%s" % (pid, kind))


def mount_points(pid):
    """Where something is mounted in pid's mount namespace (mountinfo's fifth field, unescaped)."""
    with open("/proc/%d/mountinfo" % pid) as f:
        return [line.split()[4].encode().decode("unicode_escape") for line in f]


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [item.decode(errors="replace").split("=", 1) for item in f.read().split(b"\0")]
    return {p[0]: p[1] for p in pairs if len(p) == 2}


def within(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def record_browser_cache_folder(t):
    """Makes the recording browser also note the cache folder it was started with."""
    log = os.path.join(t.run_dir, "browser-cache.log")
    script = os.path.join(t.run_dir, "browser.sh")
    with open(script) as f:
        shebang, rest = f.read().split("\n", 1)
    with open(script, "w") as f:
        f.write('%s\nprintf "%%s\\n" "${XDG_CACHE_HOME-unset}" >>%s\n%s'
                % (shebang, shlex.quote(log), rest))
    return log


APP_ID = "io.quorvane.desktop"

# Writes a value with each of the page's stores and resolves once both are written.
STORE = """new Promise((resolve, reject) => {
  localStorage.setItem("kept", "local value");
  const open = indexedDB.open("kept", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("values");
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const tx = open.result.transaction("values", "readwrite");
    tx.objectStore("values").put("indexed value", "kept");
    tx.oncomplete = () => { open.result.close(); resolve("stored"); };
    tx.onerror = () => reject(tx.error);
  };
})"""

# Both values, as the page reads them back.
READ = """new Promise((resolve, reject) => {
  const open = indexedDB.open("kept", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("values");
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const get = open.result.transaction("values").objectStore("values").get("kept");
    get.onsuccess = () => resolve([localStorage.getItem("kept"), get.result === undefined ? null : get.result]);
    get.onerror = () => reject(get.error);
  };
})"""


def main(t):
    home = os.environ["HOME"]
    cache = os.environ["XDG_CACHE_HOME"]
    shell_data = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID)
    shell_cache = os.path.join(cache, APP_ID)
    # Where the web process keeps its libraries' caches: the shell's own, apart from the page's.
    library_cache = os.path.join(shell_cache, "sandbox")
    secret = os.path.join(home, "secret.txt")
    # Another program's cache, and a file in the cache folder itself.
    planted = [os.path.join(cache, "other-program", "session.txt"),
               os.path.join(cache, "planted.txt")]
    for path in [secret] + planted:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("not for pages")
    browser_cache_log = record_browser_cache_folder(t)
    t.start_window_manager()  # to close the window as a user does, at the end
    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)

    web = wait_for("a web process under the shell", lambda: [
        p for p in descendants(shell.pid) if comm(p).startswith("WebKitWebProces")])
    for pid in web:
        parent = int(status_field(pid, "PPid"))
        check_equal(comm(parent), "bwrap", "the program that started web process %d" % pid)
        for kind in ("pid", "mnt"):
            check(namespace(pid, kind) != namespace(shell.pid, kind),
                  "web process %d shares the shell's %s namespace" % (pid, kind))
        inside = "/proc/%d/root" % pid
        outer, inner = os.stat("/"), os.stat(inside + "/")
        check((outer.st_dev, outer.st_ino) != (inner.st_dev, inner.st_ino),
              "web process %d has the host's root" % pid)
        for hidden in [secret, os.environ["XDG_CONFIG_HOME"],
                       os.path.join(os.environ["XDG_DATA_HOME"], "applications")] + planted:
            check(not os.path.exists(inside + hidden),
                  "web process %d sees %s" % (pid, hidden))
        # Of the cache folder, only the way to the shell's libraries' folder is there: no other
        # program's folder, and none of the page's own cache (its HTTP cache, its HSTS records).
        check_equal(sorted(os.listdir(inside + cache)), [APP_ID],
                    "what web process %d sees in the cache folder" % pid)
        check_equal(sorted(os.listdir(inside + shell_cache)), ["sandbox"],
                    "what web process %d sees in the shell's cache folder" % pid)
        for point in mount_points(pid):
            if within(point, home):
                check(within(point, library_cache) or within(point, shell_data),
                      "web process %d has %s mounted, outside the shell's folders" % (pid, point))
        check(library_cache in mount_points(pid),
              "web process %d is not given the shell's cache folder" % pid)
        check_equal(environment(pid).get("XDG_CACHE_HOME"), library_cache,
                    "the cache folder web process %d's libraries use" % pid)
    check_equal(t.page_eval("document.title"), "mirel e2e app", "the sandboxed page's title")

    # The page's storage is kept where it always was: its data folder, and its cache folder
    # outside the one the web process sees.
    check_equal(t.page_eval(STORE), "stored", "the page's stores written")
    wait_for("the page's local storage in the shell's data folder", lambda: os.path.exists(
        os.path.join(shell_data, "localstorage", "https_%s_0.localstorage" % t.app_host)))
    wait_for("the page's IndexedDB in the shell's data folder", lambda: os.path.isdir(
        os.path.join(shell_data, "databases", "indexeddb", "v1", "https_%s_0" % t.app_host)))
    check(os.path.isdir(os.path.join(shell_cache, "WebKitCache")),
          "the page's HTTP cache is not in %s" % shell_cache)

    # A browser the shell starts keeps the user's cache folder, not the shell's libraries' one.
    target = "https://login.%s/auth/v1/authorize?client_id=mirel" % t.idp_suffix
    t.page_eval("location.href = %r, 'navigating'" % target)
    t.wait_for_browser_url("the browser to get the sign-in address", lambda u: u == target)
    with open(browser_cache_log) as f:
        check_equal(f.read().splitlines(), [cache], "the browser's cache folder")

    # Closing the window ends the shell cleanly: no GLib warning (they are fatal here) on the way.
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "alt+F4"], check=True)
    check_equal(shell.wait(30, "the shell after its window closed"), 0, "the shell's exit status")
    check("has no handler" not in shell.stderr(), "warnings at close: %r" % shell.stderr())

    # The next run's page finds what the last one stored.
    t.launch()
    t.wait_for_window()
    t.wait_for_load(t.front_end)
    check_equal(t.page_eval(READ), ["local value", "indexed value"], "the stores in the next run")


run_case(main)
