#!/usr/bin/python3
# e2e-needs: shell
"""Page content runs sandboxed: the web process that shows the app page is started by bubblewrap,
in namespaces and a root of its own. Of the user's home it sees only what WebKit binds for page
storage and caches: not the user's files, not the configuration, not the desktop entries."""

import os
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


def main(t):
    home = os.environ["HOME"]
    secret = os.path.join(home, "secret.txt")
    with open(secret, "w") as f:
        f.write("not for pages")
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
        for hidden in (secret, os.environ["XDG_CONFIG_HOME"],
                       os.path.join(os.environ["XDG_DATA_HOME"], "applications")):
            check(not os.path.exists(inside + hidden),
                  "web process %d sees %s" % (pid, hidden))
    check_equal(t.page_eval("document.title"), "mirel e2e app", "the sandboxed page's title")

    # Closing the window ends the shell cleanly: no GLib warning (they are fatal here) on the way.
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "alt+F4"], check=True)
    check_equal(shell.wait(30, "the shell after its window closed"), 0, "the shell's exit status")
    check("has no handler" not in shell.stderr(), "warnings at close: %r" % shell.stderr())


run_case(main)
