#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""The shell module (loaded by the executable on a first launch) and the backend module (loaded by
the shell) come from one place only. An installed shell loads them from their install location,
not modules planted beside the executable or in the working directory; a module that others could
have written (the file itself, or a folder anywhere above it), or one reached through a symbolic
link, is refused at start-up with status 101."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402


def modules(t):
    """The shell module and the window module of the backend under test."""
    return ("libmirel-shell.so", t.backend()["window_module"])


# Loaded by WebKit into each web process, from the folder the window module judged it in.
EXTENSION = "web-extensions/libmirel-bridge.so"

# Code that must never run: it leaves a marker the moment it is loaded.
PLANT_SOURCE = r"""
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void planted(void) {
  int fd = open(MARKER, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) { write(fd, WHERE "\n", sizeof(WHERE)); close(fd); }
}
"""


def sh(*argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    check(done.returncode == 0, "%s failed (%d): %s%s" % (" ".join(argv), done.returncode,
                                                         done.stdout, done.stderr))
    return done.stdout


def plant(t, path, marker, where):
    source = os.path.join(t.run_dir, "plant.c")
    with open(source, "w") as f:
        f.write(PLANT_SOURCE)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    sh("cc", "-shared", "-fPIC", "-DMARKER=%s" % _c_string(marker),
       "-DWHERE=%s" % _c_string(where), "-o", path, source)


def _c_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def refused_at_start(t, what, expected_error):
    status, _, err, _ = t.run(timeout=60)
    check_equal(status, 101, "%s: exit status (stderr %r)" % (what, err))
    check(expected_error in err, "%s: stderr %r lacks %r" % (what, err, expected_error))
    check(not t.windows(class_name=None, name="mirel"), "%s: no window" % what)


class mounts:
    """Mounts made in this case's own mount namespace, undone in reverse order on leaving."""

    def __init__(self):
        self.m_points = []

    def __enter__(self):
        return self

    def bind(self, source, target):
        sh("mount", "--bind", source, target)
        self.m_points.append(target)

    def tmpfs(self, target, mode):
        sh("mount", "-t", "tmpfs", "-o", "mode=%o" % mode, "tmpfs", target)
        self.m_points.append(target)

    def __exit__(self, *exc):
        for point in reversed(self.m_points):
            subprocess.run(["umount", point])


def refused_under_loose_parent(t):
    """The build folder shown inside a parent that every user may write (a tmpfs of mode 0777 over
    the real parent): the executable refuses its shell module because of that folder."""
    build = os.path.dirname(t.shell)
    parent = os.path.dirname(build)
    if parent == "/":
        print("skipped: the build folder lies directly under /")
        return
    kept = os.path.join(t.run_dir, "build-kept")
    os.mkdir(kept)
    with mounts() as m:
        m.bind(build, kept)
        m.tmpfs(parent, 0o777)
        os.mkdir(build)
        m.bind(kept, build)
        refused_at_start(t, "a folder above the modules that every user may write",
                         "the folder %s is writable by every user" % parent)


def refused_through_link(t, module):
    """The build folder with `module` a symbolic link to the real one (a tmpfs of mode 0755 over
    the build folder, the other files bound in): the module is refused, its target unseen."""
    build = os.path.dirname(t.shell)
    kept = os.path.join(t.run_dir, "build-kept-" + module)
    os.mkdir(kept)
    with mounts() as m:
        m.bind(build, kept)
        m.tmpfs(build, 0o755)
        for name in (os.path.basename(t.shell),) + modules(t):
            seen = os.path.join(build, name)
            if name == module:
                os.symlink(os.path.join(kept, name), seen)
            else:
                open(seen, "w").close()
                m.bind(os.path.join(kept, name), seen)
        refused_at_start(t, "%s reached through a link" % module,
                         "%s is a symbolic link" % os.path.join(build, module))


def main(t):
    marker = os.path.join(t.run_dir, "planted-code-ran")
    modules(t)  # read before any mount hides the build folder

    # The build tree's executable refuses either module when others could have written it. The
    # copy is mounted over the module in this test's own mount namespace only.
    for module in modules(t) + (EXTENSION,):
        build_module = os.path.join(os.path.dirname(t.shell), module)
        module = os.path.basename(module)
        for mode, error in [(0o664, "is writable by its group"),
                            (0o646, "is writable by every user")]:
            loose = os.path.join(t.run_dir, "loose-%o-%s" % (mode, module))
            sh("cp", build_module, loose)
            os.chmod(loose, mode)
            sh("mount", "--bind", loose, build_module)
            try:
                refused_at_start(t, "%s of mode %o" % (module, mode), error)
            finally:
                sh("umount", build_module)
        stranger = os.path.join(t.run_dir, "stranger-" + module)
        sh("cp", build_module, stranger)
        os.chown(stranger, 65534, 65534)
        sh("mount", "--bind", stranger, build_module)
        try:
            refused_at_start(t, "%s of another user" % module, "belongs to user id 65534")
        finally:
            sh("umount", build_module)
        if module in modules(t):
            refused_through_link(t, module)
    refused_under_loose_parent(t)

    # Install as a package would, then show the installed tree at its real prefix (an overlay in
    # this namespace only), so the installed executable finds its module where it was built to.
    root = os.path.join(t.run_dir, "root")
    sh("cmake", "--install", t.build_dir, env=dict(os.environ, DESTDIR=root))
    prefix = sh("sed", "-n", "s/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p",
                os.path.join(t.build_dir, "CMakeCache.txt")).strip()
    bindir = os.path.join(root + prefix, "bin")
    check(os.path.isfile(os.path.join(bindir, "mirel")), "installed executable in %s" % bindir)

    # Modules planted where a search would look: beside the executable, and in the working folder.
    workdir = os.path.join(t.run_dir, "work")
    for module in modules(t):
        plant(t, os.path.join(bindir, module), marker, module + " beside the executable")
        plant(t, os.path.join(workdir, module), marker, module + " in the working folder")

    sh("mount", "-t", "overlay", "overlay", "-o", "lowerdir=%s:%s" % (root + prefix, prefix),
       prefix)
    try:
        installed = os.path.join(prefix, "bin", "mirel")
        shell = t.launch(program=installed, cwd=workdir)
        t.wait_for_window("the installed shell's window to map", class_name=None, pid=shell.pid)
        t.wait_for_load(t.front_end)
        # The installed extension carries the page's requests.
        check_equal(t.page_eval("__MIREL_IPC__.invoke('plugin:window|request_user_attention', "
                                "{label: 'main', value: {type: 'Informational'}}).then("
                                "function (v) { return ['ok', v]; })"),
                    ["ok", None], "a request of the installed shell's page")
        check(shell.running(), "the installed shell keeps running")
        check(not os.path.exists(marker), "planted code ran: %r" %
              (open(marker).read() if os.path.exists(marker) else ""))
        shell.stop()
    finally:
        subprocess.run(["umount", "-l", prefix])


run_case(main)
