#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""Every document of the main window gets the page bridge and the page scripts before its own
scripts; requests are answered with the host's texts; a _blank link click goes nowhere."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

# What the page's first inline script sees, before harness.js and before the load event.
PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>%(title)s</title>
<script>
window.__first = {
  ipc: typeof window.__MIREL_IPC__ === "object" && typeof window.__MIREL_IPC__.invoke,
  desktop: window.__MIREL_DESKTOP__ === true,
  notify: typeof window.__mirelNotify,
  shim: !!Object.getOwnPropertyDescriptor(Notification, "permission") &&
        typeof Object.getOwnPropertyDescriptor(Notification, "permission").get,
  permission: Notification.permission
};
window.__rejections = [];
window.addEventListener("unhandledrejection", function (e) { __rejections.push(String(e.reason)); });
window.__clicks = [];
window.addEventListener("click", function (e) { __clicks.push(e.defaultPrevented); });
</script></head>
<body style="margin:0">
<a id="blank" href="https://other.example/landing" target="_blank"
   style="display:block;width:300px;height:80px;background:#ccc">new window link</a>
<script src="/harness.js"></script>
</body></html>
"""

FIRST = "window.__first"
EXPECTED_FIRST = {"ipc": "function", "desktop": True, "notify": "function", "shim": "function"}


def check_first(seen, what):
    """What the first script saw. The shim's start-up question may already have its answer by
    then (the bridge's channel can answer within a parse), so the permission is either value;
    what it reads once loaded is checked apart."""
    seen = dict(seen)
    check(seen.pop("permission") in ("default", "granted"), "%s: permission %r" % (what, seen))
    check_equal(seen, EXPECTED_FIRST, what)


# Calls back into the page from inside each page script and keeps the stack there: WebKit names
# each injected script "user-script:<n>", numbered in the order it injects them.
STACKS = r"""(function () {
  var stacks = {};
  var click = new MouseEvent("click", { button: 0 });
  click.composedPath = function () { stacks.interceptor = new Error().stack; return []; };
  document.dispatchEvent(click);
  var options = {};
  Object.defineProperty(options, "title", { set: function () { stacks.shim = new Error().stack; } });
  new Notification("order probe", options);
  __mirelNotify({ toString: function () { stacks.bridge = new Error().stack; return "order probe"; } });
  return stacks;
})()"""


def script_number(stack, what):
    match = re.search(r"user-script:(\d+):", stack or "")
    check(match, "no page script on the stack of the %s: %r" % (what, stack))
    return int(match.group(1))


def invoke(identifier, args="{}"):
    return ("window.__MIREL_IPC__.invoke(%r, %s).then(function (v) { return ['ok', v]; }, "
            "function (e) { return ['error', String(e)]; })" % (identifier, args))


def main(t):
    for name in ("probe.html", "second.html"):
        t.add_page(t.app_host, "/" + name, PROBE_PAGE % {"title": name})

    t.launch()
    window = t.wait_for_window()
    t.wait_for_load(t.front_end)
    check_equal(t.page_eval("[typeof __MIREL_IPC__.invoke, __MIREL_DESKTOP__, typeof __mirelNotify]"),
                ["function", True, "function"], "the shipped page's globals")
    stacks = t.page_eval(STACKS)
    order = [script_number(stacks.get(k), k) for k in ("interceptor", "shim", "bridge")]
    check(order[0] < order[1] < order[2],
          "page scripts run as link-click interceptor, notification shim, desktop bridge: %r"
          % stacks)

    # Load, navigate, reload: each new document has them before its own first script.
    probe = t.front_end + "probe.html"
    t.page_eval("location.href = %r" % probe)
    t.wait_for_load(probe)
    check_first(t.page_eval(FIRST), "first script of a navigated-to document")
    # The shim's start-up question went through the page bridge and the host answered it.
    check_equal(t.page_eval("Notification.permission"), "granted", "permission after start-up")

    second = t.front_end + "second.html"
    t.page_eval("location.href = %r" % second)
    t.wait_for_load(second)
    check_first(t.page_eval(FIRST), "first script after a second navigation")
    t.page_eval("window.__marker = 1, location.reload()")
    t.wait_for_report("the reloaded page",
                      lambda r: r["href"] == second and len([x for x in t.reports("load")
                                                             if x["report"]["href"] == second]) >= 2)
    marker, first = t.page_eval("[typeof window.__marker, " + FIRST + "]")
    check_equal(marker, "undefined", "the reloaded page's own globals")
    check_first(first, "first script after a reload")

    # Answers: a granted request resolves, a refused one rejects with the host's exact text.
    check_equal(t.page_eval(invoke("plugin:window|request_user_attention",
                                   "{label: 'main', value: {type: 'Critical'}}")),
                ["ok", None], "granted attention request")
    check_equal(t.page_eval(invoke("plugin:window|set_title", "{value: 'x'}")),
                ["error", "Command plugin:window|set_title not allowed by ACL"], "refused set_title")
    check_equal(t.page_eval(invoke("plugin:deep-link|get_current")),
                ["error", "Command plugin:deep-link|get_current not allowed by ACL"],
                "refused deep-link query")
    check_equal(t.page_eval(invoke("my_own_command")),
                ["error", "Command my_own_command not found"], "own command")
    check_equal(t.title(window), "mirel", "the title stayed")

    # Answers reach only the request that asked: whatever the page's own scripts dispatch as the
    # old relay's events, or leave on the window, changes no outcome, and the channel the
    # bridge took is gone from the page.
    forge = """(function () {
      function forge() {
        for (var id = 1; id < 200; id++)
          document.dispatchEvent(new CustomEvent('mirel:ipc-response',
              { detail: JSON.stringify({ id: id, ok: true, value: 'FORGED' }) }));
      }
      document.addEventListener('mirel:ipc-request', forge);
      document.dispatchEvent(new CustomEvent('mirel:ipc-ready'));
      var asked = [%s, %s];
      forge();
      return Promise.all(asked).then(function (outcomes) {
        return outcomes.concat([typeof window.__MIREL_HOST_CHANNEL__,
                                '__MIREL_HOST_CHANNEL__' in window]);
      });
    })()""" % (invoke("plugin:window|set_title", "{value: 'x'}"),
               invoke("plugin:window|request_user_attention",
                      "{label: 'main', value: {type: 'Informational'}}"))
    check_equal(t.page_eval(forge),
                [["error", "Command plugin:window|set_title not allowed by ACL"], ["ok", None],
                 "undefined", False], "requests beside forged answers")

    # A real left click on a _blank https link: cancelled, refused, nothing opens.
    rect = t.page_eval("(function (r) { return [r.left, r.top, r.width, r.height]; })"
                       "(document.getElementById('blank').getBoundingClientRect())")
    t.click(window, int(rect[0] + rect[2] / 2), int(rect[1] + rect[3] / 2))
    deadline = time.time() + 20
    while time.time() < deadline and not t.page_eval("window.__clicks.length"):
        time.sleep(0.2)
    check_equal(t.page_eval("window.__clicks"), [True], "the click reached the page, cancelled")
    deadline = time.time() + 10
    while time.time() < deadline and not t.page_eval("window.__rejections.length"):
        time.sleep(0.2)
    check_equal(t.page_eval("window.__rejections"),
                ["Command plugin:opener|open_url not allowed by ACL"], "the opener request's answer")
    time.sleep(1)
    check_equal(t.page_eval("location.href"), second, "the page stayed")
    check_equal(t.browser_urls(), [], "addresses the default browser received")
    check(not t.requests(host="other.example"), "nothing loaded the link's address")
    check_equal(len(t.windows()), 1, "windows of the shell")


run_case(main)
