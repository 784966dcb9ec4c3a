"""Reading the shell's windows and page as a screen reader does: over AT-SPI, with pyatspi.

The shell must be launched with the accessibility bridge on: t.launch(unset=("NO_AT_BRIDGE",)).
The sandbox's accessibility bus (at-spi-bus-launcher) carries the tree; WebKit's sandboxed web
process reaches it through its proxy, so the page's nodes hang below the view's.
"""

import functools

import pyatspi

from harness import as_shell_user, wait_for


# The shell's accessibility bridge answers only its own user's peers: each read goes out as that
# user, so every connection to the application is made with that user's credentials.
def read_as_shell_user(function):
    @functools.wraps(function)
    def call(*args, **kwargs):
        with as_shell_user():
            return function(*args, **kwargs)
    return call


@read_as_shell_user
def application(name="mirel"):
    """The accessible application of that name, or None."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def wait_for_application(name="mirel", timeout=None):
    return wait_for("the %s application on the accessibility bus" % name,
                    lambda: application(name), timeout)


@read_as_shell_user
def nodes(root, skip_roles=(), max_depth=40):
    """Every accessible below root, depth first, as (role name, name, accessible)."""
    found = []

    def walk(node, depth):
        try:
            role = node.getRoleName()
            found.append((role, node.name, node))
            if role in skip_roles or depth >= max_depth:
                return
            for child in node:
                if child is not None:
                    walk(child, depth + 1)
        except Exception:  # a node that went away while being read
            pass
    walk(root, 0)
    return found


@read_as_shell_user
def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


@read_as_shell_user
def text_of(node):
    """The text a node holds (its Text interface), or ""."""
    try:
        text = node.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, -1)


@read_as_shell_user
def document(app_name="mirel", title=None):
    """The page's document node (role "document web"), optionally with that title; None while
    the application has not yet joined the accessibility bus."""
    app = application(app_name)
    if app is None:
        return None
    for role, name, node in nodes(app):
        if role == "document web" and (title is None or name == title):
            return node
    return None


def wait_for_document(title=None, timeout=None):
    return wait_for("the page%s in the accessibility tree" % (" %r" % title if title else ""),
                    lambda: document(title=title), timeout)


@read_as_shell_user
def menu_items(app_name="mirel"):
    """Names of the menu items now shown in the application's popup menus, in order, without the
    page (whose nodes are no menu)."""
    app = application(app_name)
    if app is None:
        return []
    return [name for role, name, node in nodes(app, skip_roles=("document web",))
            if role in ("menu item", "check menu item", "radio menu item", "menu")
            and showing(node) and name]
