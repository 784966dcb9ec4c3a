#!/usr/bin/python3
# e2e-needs: shell
"""Page content runs sandboxed: the web process that shows the app page is started by bubblewrap,
in namespaces and a root of its own. Of the user's home it sees only the shell's own data folder:
not the user's files, the configuration, the desktop entries or any cache folder (its own cache
folder, the user's, is not there), nor the page's HTTP cache and HSTS records. Nothing it can write
is read outside it: fontconfig and Mesa caches planted through its root, and in the folder where
earlier versions kept the libraries' caches, are neither opened nor mapped by any process at the
next start, nor is a link planted as the media-keys salt followed, and the shell and the network
process map no file the web process could write. The shell and its web processes run as an
unprivileged user, never as root. The page's storage stays where it was and
persists across runs, and a browser the shell starts keeps the user's cache folder."""

import ctypes
import glob
import os
import shlex
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import as_shell_user, check, check_equal, run_case, wait_for  # noqa: E402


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


def writable_mounts(pid):
    """The mount points in pid's mount namespace that are mounted read-write."""
    with open("/proc/%d/mountinfo" % pid) as f:
        fields = [line.split() for line in f]
    return [x[4].encode().decode("unicode_escape") for x in fields if "rw" in x[5].split(",")]


def mapped_files(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}


def same_file(a, b):
    try:
        x, y = os.stat(a), os.stat(b)
    except FileNotFoundError:
        return False
    return (x.st_dev, x.st_ino) == (y.st_dev, y.st_ino)


# What fontconfig and Mesa would take from a cache folder: valid fontconfig caches of the system's
# font folders (under the names fontconfig looks for) and a Mesa shader-cache index.
SYSTEM_FONT_CACHES = sorted(glob.glob("/var/cache/fontconfig/*.cache-*"))
CACHE_FILES = [("fontconfig/" + os.path.basename(p), p) for p in SYSTEM_FONT_CACHES] + [
    ("mesa_shader_cache/index", None)]


def plant_caches(folder):
    """Writes CACHE_FILES into folder; returns the paths written."""
    written = []
    for name, source in CACHE_FILES:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            if source:
                with open(source, "rb") as s:
                    f.write(s.read())
            else:
                f.write(b"planted" * 256)
        written.append(path)
    return written


IN_OPEN = 0x20


class open_watch:
    """Records every opening of a file in, or a listing of, the given folders (inotify), whichever
    process does it."""

    def __init__(self, folders):
        self.m_libc = ctypes.CDLL(None, use_errno=True)
        self.m_fd = self.m_libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        check(self.m_fd >= 0, "inotify_init1: errno %d" % ctypes.get_errno())
        self.m_folders = {}
        for folder in folders:
            wd = self.m_libc.inotify_add_watch(self.m_fd, folder.encode(), IN_OPEN)
            check(wd >= 0, "watching %s: errno %d" % (folder, ctypes.get_errno()))
            self.m_folders[wd] = folder

    def opened(self):
        found = []
        while True:
            try:
                data = os.read(self.m_fd, 65536)
            except BlockingIOError:
                return found
            offset = 0
            while offset < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                found.append(os.path.join(self.m_folders[wd], name))
                offset += 16 + length


def record_browser_cache_folder(t):
    """Makes the recording browser also note the cache folder it was started with."""
    log = os.path.join(t.run_dir, "browser-cache.log")
    open(log, "w").close()
    t.give_to_user(log)  # the browser runs as the shell's user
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
    # Where earlier versions kept the caches of all the shell's processes' libraries, bound
    # read-write into the web process's sandbox: what a web process wrote there then is still there.
    earlier = os.path.join(shell_cache, "sandbox")
    planted_earlier = plant_caches(earlier)
    secret = os.path.join(home, "secret.txt")
    # Another program's cache, and a file in the cache folder itself.
    planted = [os.path.join(cache, "other-program", "session.txt"),
               os.path.join(cache, "planted.txt")]
    for path in [secret] + planted:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("not for pages")
    t.give_to_user(home)  # the user's own files, as the shell's earlier runs left them
    browser_cache_log = record_browser_cache_folder(t)
    t.start_window_manager()  # to close the window as a user does, at the end
    shell = t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)

    web = wait_for("a web process under the shell", lambda: [
        p for p in descendants(shell.pid) if comm(p).startswith("WebKitWebProces")])
    # No browser engine runs as root: the shell and its web processes run as the session's user.
    check(t.uid != 0, "the sandbox names an unprivileged user to run the shell as")
    for pid in [shell.pid] + web:
        check_equal([int(u) for u in status_field(pid, "Uid").split()], [t.uid] * 4,
                    "the user ids (real, effective, saved, file system) of process %d" % pid)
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
        # No cache folder at all: no other program's, not the page's own (its HTTP cache, its
        # HSTS records), nor one for its libraries, which WebKit would bind read-write.
        check(not os.path.exists(inside + cache), "web process %d sees the cache folder" % pid)
        for point in mount_points(pid):
            if within(point, home):
                check(within(point, shell_data),
                      "web process %d has %s mounted, outside the shell's data folder" % (pid, point))
        # It inherits the user's cache folder, as every process the shell starts does; that is
        # not in its root.
        check_equal(environment(pid).get("XDG_CACHE_HOME"), cache,
                    "the cache folder web process %d's libraries use" % pid)
    check_equal(t.page_eval("document.title"), "mirel e2e app", "the sandboxed page's title")

    # Caches planted through the web process's root: in its libraries' cache folder, where the
    # shell's libraries keep theirs too, and in every folder of the home it can write.
    pid = web[0]
    inside = "/proc/%d/root" % pid
    targets = [environment(pid).get("XDG_CACHE_HOME")] + [
        p for p in writable_mounts(pid) if within(p, home)]
    planted_outside = []
    # As the web process's own user: its sandbox's user namespace maps no other.
    with as_shell_user():
        for folder in targets:
            for path in plant_caches(inside + folder):
                host = path[len(inside):]
                # What reached the host's folders is watched at the next start; the rest went
                # with the sandbox.
                if same_file(path, host):
                    planted_outside.append(host)
    check(not any(within(p, cache) for p in planted_outside),
          "the web process wrote into the cache folder: %r" % planted_outside)
    # The salt WebKit keeps in the media-keys folder, which the web process can write, and which
    # the shell reads at every start: made a link to a private file of the user's.
    private = os.path.join(home, "private")
    os.makedirs(private)
    with open(os.path.join(private, "key"), "w") as f:
        f.write("not for pages")
    salt = os.path.join(shell_data, "mediakeys", "v1", "salt")
    if os.path.lexists(inside + salt):
        os.unlink(inside + salt)
    os.symlink(os.path.join(private, "key"), inside + salt)
    check(os.path.islink(salt), "the link planted as the salt is not in the data folder")
    t.give_to_user(home)  # what the web process and the user wrote is the user's

    # The page's storage is kept where it always was: its data folder, and its cache folder,
    # which the web process does not see.
    check_equal(t.page_eval(STORE), "stored", "the page's stores written")
    wait_for("the page's local storage in the shell's data folder", lambda: os.path.exists(
        os.path.join(shell_data, "localstorage", "https_%s_0.localstorage" % t.app_host)))
    wait_for("the page's IndexedDB in the shell's data folder", lambda: os.path.isdir(
        os.path.join(shell_data, "databases", "indexeddb", "v1", "https_%s_0" % t.app_host)))
    check(os.path.isdir(os.path.join(shell_cache, "WebKitCache")),
          "the page's HTTP cache is not in %s" % shell_cache)

    # A browser the shell starts keeps the user's cache folder.
    target = "https://login.%s/auth/v1/authorize?client_id=mirel" % t.idp_suffix
    t.page_eval("location.href = %r, 'navigating'" % target)
    t.wait_for_browser_url("the browser to get the sign-in address", lambda u: u == target)
    with open(browser_cache_log) as f:
        check_equal(f.read().splitlines(), [cache], "the browser's cache folder")

    # Closing the window ends the shell cleanly: no GLib warning (they are fatal here) on the way.
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "alt+F4"], check=True)
    check_equal(shell.wait(30, "the shell after its window closed"), 0, "the shell's exit status")
    check("has no handler" not in shell.stderr(), "warnings at close: %r" % shell.stderr())

    # The next run: nothing planted is opened or mapped, by any process, and the page finds what
    # the last run stored.
    caches = planted_earlier + planted_outside
    watch = open_watch(sorted({os.path.dirname(p) for p in caches} | {private}))
    shell = t.launch()
    t.wait_for_window()
    t.wait_for_load(t.front_end)
    check_equal(t.page_eval(READ), ["local value", "indexed value"], "the stores in the next run")
    web = t.web_processes(shell)
    check(web, "no web process in the next run")
    network = [p for p in descendants(shell.pid) if comm(p).startswith("WebKitNetworkPr")]
    check(network, "no network process in the next run")
    for pid in network:
        check_equal(environment(pid).get("XDG_CACHE_HOME"), cache,
                    "the cache folder network process %d's libraries use" % pid)
    # What the web process can write now, as it sees it (the same paths as outside).
    writable = [p for pid in web for p in writable_mounts(pid) if within(p, home)]
    for pid in [shell.pid] + network:
        for path in mapped_files(pid):
            check(not any(within(path, folder) for folder in writable + [earlier]),
                  "process %d (%s) maps %s, which a web process can write" % (pid, comm(pid), path))
    check_equal(watch.opened(), [], "planted caches and the salt's target opened in the next run")
    check(os.path.isfile(salt) and not os.path.islink(salt), "the planted salt is still a link")


run_case(main)
