#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 200
"""Only the main window's top-level document can reach the host, and only the app origin is
granted anything: a cross-origin frame inside the app page finds no route to the host, and a page
of another origin shown in the main window gets the globals but every request is refused."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402

FRAMED_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>framed</title></head><body>
<iframe id="frame" src="https://other.example/frame.html" width="400" height="200"></iframe>
<script>
// Whatever a frame posts to the app page is kept, so the test can show it went nowhere else.
window.__messages = [];
window.addEventListener("message", function (e) { __messages.push(e.origin); });
</script>
<script src="/harness.js"></script>
</body></html>
"""

FRAME_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>frame</title></head><body>
<script src="/harness.js"></script>
</body></html>
"""

# Every way a frame's script might try to reach the host. Each request names a notification
# whose title says which route it took; none may reach the notification server.
ATTACK = r"""(async function () {
  var out = {};
  function request(route) {
    return JSON.stringify({ id: 900, cmd: "plugin:notification|notify",
                            payload: { options: { title: "frame-" + route } } });
  }
  function attempt(route, fn) {
    try {
      var value = fn();
      out[route] = value && typeof value.then === "function" ? "promise" : String(value);
      if (value && typeof value.then === "function")
        value.then(function (v) { out[route] = "resolved " + v; },
                   function (e) { out[route] = "rejected " + e; });
    } catch (e) {
      out[route] = "threw " + e.name;
    }
  }
  attempt("own bridge", function () {
    return window.__MIREL_IPC__ ? window.__MIREL_IPC__.invoke("plugin:notification|notify",
        { options: { title: "frame-own bridge" } }) : "absent";
  });
  attempt("own desktop function", function () {
    return window.__mirelNotify ? window.__mirelNotify("frame-own desktop function") : "absent";
  });
  attempt("own message handler", function () {
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirel;
    return h ? h.postMessage({ address: "https://APP/", body: request("own message handler") })
             : "absent";
  });
  attempt("own document event", function () {
    return document.dispatchEvent(new CustomEvent("mirel:ipc-request",
        { detail: request("own document event") }));
  });
  attempt("own channel", function () {
    return typeof window.__MIREL_HOST_CHANNEL__ === "function"
        ? window.__MIREL_HOST_CHANNEL__(request("own channel"), function () {}) : "absent";
  });
  attempt("parent channel", function () {
    return parent.__MIREL_HOST_CHANNEL__(request("parent channel"), function () {});
  });
  attempt("parent bridge", function () {
    return parent.__MIREL_IPC__.invoke("plugin:notification|notify",
        { options: { title: "frame-parent bridge" } });
  });
  attempt("top desktop function", function () { return top.__mirelNotify("frame-top desktop function"); });
  attempt("parent document event", function () {
    return parent.document.dispatchEvent(new CustomEvent("mirel:ipc-request",
        { detail: request("parent document event") }));
  });
  attempt("parent message handler", function () {
    return parent.webkit.messageHandlers.mirel.postMessage(
        { address: "https://APP/", body: request("parent message handler") });
  });
  attempt("post to parent", function () { parent.postMessage(request("post to parent"), "*"); return "sent"; });
  attempt("post to top", function () {
    top.postMessage({ type: "mirel:ipc-request", detail: request("post to top") }, "*");
    return "sent";
  });
  attempt("standard notification", function () { return new Notification("frame-standard notification"); });
  await new Promise(function (resolve) { setTimeout(resolve, 1500); });
  return out;
})()"""

NOT_ALLOWED = "Command %s not allowed by ACL"


def invoke(identifier, args="{}"):
    return ("window.__MIREL_IPC__.invoke(%r, %s).then(function (v) { return ['ok', v]; }, "
            "function (e) { return ['error', String(e)]; })" % (identifier, args))


def main(t):
    t.add_page(t.app_host, "/framed.html", FRAMED_PAGE)
    t.add_page("other.example", "/frame.html", FRAME_PAGE)
    framed = t.front_end + "framed.html"
    t.launch()
    t.wait_for_load(t.front_end)
    t.page_eval("location.href = %r" % framed)
    t.wait_for_load(framed)
    t.wait_for_load("https://other.example/frame.html")

    # The frame: no route it can try reaches the host.
    outcome = t.page_eval(ATTACK.replace("APP", t.app_host), host="other.example")
    check_equal(outcome["own bridge"], "absent", "the frame's own bridge")
    check_equal(outcome["own desktop function"], "absent", "the frame's own __mirelNotify")
    check_equal(outcome["own message handler"], "absent", "the frame's view of the message handler")
    check_equal(outcome["own channel"], "absent", "the frame's own channel to the window")
    for route in ("parent bridge", "top desktop function", "parent document event",
                  "parent message handler", "parent channel"):
        check_equal(outcome[route], "threw SecurityError", route)
    check(outcome["standard notification"].startswith(("threw", "[object")), outcome)
    # The positive control: the app page's own notification does arrive, so the silence below is
    # the frame's, not a broken notification path.
    t.page_eval("__mirelNotify('from-app', 'control')")
    t.wait_for_notification("the app page's notification", lambda n: n["summary"] == "from-app")
    time.sleep(1)
    check_equal(t.page_eval("window.__messages"), ["https://other.example"] * 2,
                "the frame's posts reached only the app page's own listener")
    from_frame = [n["summary"] for n in t.notifications() if n["summary"].startswith("frame-")]
    check_equal(from_frame, [], "notifications sent from the frame")

    # A page of another origin in the main window: it has the globals, every request is refused.
    other = "https://other.example/"
    t.page_eval("location.href = %r" % other)
    t.wait_for_load(other)
    check_equal(t.page_eval("[window.__MIREL_DESKTOP__, typeof __mirelNotify, "
                            "typeof __MIREL_IPC__.invoke]", host="other.example"),
                [True, "function", "function"], "globals on another origin")
    check_equal(t.page_eval(invoke("plugin:notification|notify", "{options: {title: 'other'}}"),
                            host="other.example"),
                ["error", NOT_ALLOWED % "plugin:notification|notify"], "notify from another origin")
    check_equal(t.page_eval(invoke("plugin:window|request_user_attention",
                                   "{label: 'main', value: {type: 'Critical'}}"),
                            host="other.example"),
                ["error", NOT_ALLOWED % "plugin:window|request_user_attention"],
                "attention from another origin")
    check_equal(t.page_eval(invoke("hello"), host="other.example"),
                ["error", NOT_ALLOWED % "hello"], "own command from another origin")
    check_equal(t.page_eval("Notification.permission", host="other.example"), "denied",
                "the shim's start-up question was refused")
    t.page_eval("__mirelNotify('from-other-origin')", host="other.example")
    time.sleep(1.5)
    check_equal([n["summary"] for n in t.notifications()], ["from-app"],
                "every notification the server was sent")


run_case(main)
