// The page scripts, run in JavaScriptCore (the webview's engine) over a small stand-in of the
// DOM: what each one sends through the page-side bridge, and what the page sees of it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/shell.hpp"
#include "services/notification/scripts.hpp"
#include "services/opener/scripts.hpp"
#include "support/js_context.hpp"
#include "toolkit/scripts.hpp"

// Sanitizer builds: JavaScriptCore keeps allocations where LeakSanitizer cannot follow them. The
// name is the sanitizer runtime's hook, not ours to choose.
extern "C" const char* __lsan_default_suppressions() {
  // The part after "leak:" is matched against the names in a leak's allocation stack, so a leak
  // whose stack passes through that library is not reported while others still are.
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace mirel {
namespace {

using nlohmann::json;

// What the scripts need beyond the DOM stand-in: anchors, a URL parser that knows schemes, and a
// recording bridge whose answers the test chooses.
constexpr std::string_view environment = R"js(
function HTMLAnchorElement(href, target) { this.href = href; this.target = target || ''; this.nodeName = 'A'; }
function HTMLSpanElement() { this.nodeName = 'SPAN'; }
function URL(text) {
  var m = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(String(text));
  if (!m) throw new TypeError('Invalid URL');
  this.protocol = m[1].toLowerCase() + ':';
  this.href = String(text);
}

// The recording bridge: every call with its receiver; answers by identifier, a
// { reject: text } answer rejects, a { throws: text } answer throws synchronously.
var calls = [];
var answers = {};
var rejections = 0;
var recording_bridge = {
  invoke: function (cmd, args) {
    'use strict';
    calls.push({ cmd: cmd, args: JSON.parse(JSON.stringify(args)),
                 receiver: this === undefined ? 'none' : 'some' });
    var answer = answers[cmd];
    if (answer && answer.throws) throw new Error(answer.throws);
    if (answer && answer.reject) {
      var p = Promise.reject(answer.reject);
      p.catch(function () { rejections++; });
      return p;
    }
    return Promise.resolve(answer === undefined ? null : answer);
  },
};
)js";

// What the application does to every plugin script before injecting it.
std::string as_plugin_script(std::string_view source) {
  // The function scope keeps a script's own var and function declarations off the global object,
  // which the test that counts new globals relies on. The newline before the closing brace matters
  // too: without it, a source ending in a line comment would swallow the closing text.
  return "(function () {\n" + std::string(source) + "\n})();";
}

// Every case starts from the DOM stand-in and the environment above.
class js_context : public testing::js_context {
 public:
  // The environment only defines recording_bridge; it does not install it. A test that wants a
  // bridge assigns it to window.__MIREL_IPC__ itself, and a test that leaves this out runs the
  // script without one.
  js_context() : testing::js_context(environment) {}
};

// Expected when the title is missing: "mirel" takes its place, and there is no body key at all.
// The comparison is exact, so a body sent as null or as an empty string would fail. The receiver
// "none" means that invoke was called as a plain function, with no object before the dot.
const json notify_mirel = {{"cmd", "plugin:notification|notify"},
                           {"args", {{"options", {{"title", "mirel"}}}}},
                           {"receiver", "none"}};
// The second message of a successful call, expected right after its notification. Its arguments do
// not depend on the title or the body.
const json attention = {{"cmd", "plugin:window|request_user_attention"},
                        {"args", {{"label", "main"}, {"value", {{"type", "Critical"}}}}},
                        {"receiver", "none"}};

// Builds the recorded form of a notification with the given options. Key order does not matter in
// the comparison, but an extra or a missing key does.
json notify_with(json options) {
  return {{"cmd", "plugin:notification|notify"},
          {"args", {{"options", std::move(options)}}},
          {"receiver", "none"}};
}

// One call of __mirelNotify under a chosen state of the bridge, with the messages that must come
// out of it in order.
struct bridge_case {
  std::string_view name;
  std::string_view before;  // runs before the script is injected
  std::string_view call;    // an expression; its value is checked against `returns`
  json calls;
  // Null means that the value is not checked, so a case cannot expect null itself. The one case
  // that looks at the return value asks for its typeof and compares the text.
  json returns = nullptr;
};

// Pins how arguments become options. A null or undefined title becomes "mirel" but an empty one is
// kept, and other titles are sent as their text, so 42 gives "42". The bodies 0, false and NaN are
// left out, while an object is sent as its text.
TEST(desktop_bridge_script, sends_one_notification_and_one_attention_request_per_call) {
  // The two failure cases differ on purpose. When invoke throws, the call ends before the
  // attention request, so one message is recorded; when the returned promise rejects, both are.
  // The late bridge case requires the script to look the bridge up at each call and not once at
  // injection.
  const bridge_case cases[] = {
      {"no arguments", "", "__mirelNotify()", {notify_mirel, attention}},
      {"empty title stays empty",
       "",
       "__mirelNotify('', 'Body')",
       {notify_with({{"title", ""}, {"body", "Body"}}), attention}},
      {"null title and zero body", "", "__mirelNotify(null, 0)", {notify_mirel, attention}},
      {"undefined title, false body",
       "",
       "__mirelNotify(undefined, false)",
       {notify_mirel, attention}},
      {"NaN body is left out",
       "",
       "__mirelNotify('T', NaN)",
       {notify_with({{"title", "T"}}), attention}},
      {"number title, object body",
       "",
       "__mirelNotify(42, {})",
       {notify_with({{"title", "42"}, {"body", "[object Object]"}}), attention}},
      {"array title is its text",
       "",
       "__mirelNotify([1, 2], 'x')",
       {notify_with({{"title", "1,2"}, {"body", "x"}}), attention}},
      {"several calls are not merged",
       "",
       "__mirelNotify('a'); __mirelNotify('b'); __mirelNotify()",
       {notify_with({{"title", "a"}}), attention, notify_with({{"title", "b"}}), attention,
        notify_mirel, attention}},
      {"no bridge object: nothing sent, no error", "delete window.__MIREL_IPC__",
       "__mirelNotify('T', 'B')", json::array()},
      {"bridge without invoke", "window.__MIREL_IPC__ = {}", "__mirelNotify('T')", json::array()},
      {"bridge installed after the script ran",
       "delete window.__MIREL_IPC__",
       "window.__MIREL_IPC__ = recording_bridge, __mirelNotify()",
       {notify_mirel, attention}},
      {"throwing invoke skips the attention request",
       "answers['plugin:notification|notify'] = { throws: 'boom' }",
       "__mirelNotify('T')",
       {notify_with({{"title", "T"}})}},
      {"rejected notification still asks for attention",
       "answers['plugin:notification|notify'] = { reject: 'Command plugin:notification|notify not "
       "allowed by ACL' }",
       "__mirelNotify('T')",
       {notify_with({{"title", "T"}}), attention}},
      {"title whose text conversion throws", "",
       "__mirelNotify({ toString: function () { throw 1; } })", json::array()},
      {"returns undefined",
       "",
       "typeof __mirelNotify('x', 'y')",
       {notify_with({{"title", "x"}, {"body", "y"}}), attention},
       "undefined"},
  };
  // A fresh context for each case keeps a deleted bridge, a changed answer or a recorded call from
  // reaching the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    js_context js;
    // The bridge goes in before the case's own preparation, because some cases delete it or put an
    // empty object in its place. The script comes last and so meets the state the case asked for.
    js.run("window.__MIREL_IPC__ = recording_bridge;");
    js.run(c.before);
    js.run(as_plugin_script(shell::desktop_bridge_script()));
    const json returned = js.run(c.call);
    // Read in a run of its own, after the call has finished. Comparing the whole list checks order
    // and number as well as content: three calls must give notification and attention three times
    // over, not three notifications first.
    EXPECT_EQ(js.run("calls"), c.calls);
    if (!c.returns.is_null()) {
      EXPECT_EQ(returned, c.returns);
    }
  }
}

// No bridge is installed here, so the globals must appear without one. Names are compared before
// and after injection, which also catches a helper that leaks out of the script.
TEST(desktop_bridge_script, publishes_two_plain_globals_and_nothing_else) {
  js_context js;
  // getOwnPropertyNames also lists properties that are not enumerable, so a global hidden from
  // Object.keys would still be found.
  const json before = js.run("Object.getOwnPropertyNames(globalThis).sort()");
  js.run(as_plugin_script(shell::desktop_bridge_script()));
  json after = js.run("Object.getOwnPropertyNames(globalThis).sort()");
  json added = json::array();
  for (const auto& name : after)
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  // The order follows from the sort by character code: after the shared underscores, upper-case M
  // comes before lower-case m.
  EXPECT_EQ(added, json({"__MIREL_DESKTOP__", "__mirelNotify"}));
  EXPECT_EQ(js.run("window.__MIREL_DESKTOP__"), true);
  // The length is the number of declared parameters, title and body. A parameter with a default
  // value in the signature would lower it.
  EXPECT_EQ(js.run("typeof __mirelNotify + ':' + __mirelNotify.length"), "function:2");
  for (const auto* name : {"__MIREL_DESKTOP__", "__mirelNotify"}) {
    SCOPED_TRACE(name);
    const json d = js.run(std::string("var d = Object.getOwnPropertyDescriptor(window, '") + name +
                          "'); [d.writable, d.enumerable, d.configurable]");
    // These are the flags a plain assignment to window gives. A property made with defineProperty
    // and no flags would have all three false, and then the replacement and the delete below would
    // have no effect.
    EXPECT_EQ(d, json({true, true, true}));
  }
  // The page may replace or delete them.
  EXPECT_EQ(js.run("window.__MIREL_DESKTOP__ = 'mine'; delete window.__mirelNotify; "
                   "[window.__MIREL_DESKTOP__, typeof window.__mirelNotify]"),
            json({"mine", "undefined"}));
}

// One use of the page's Notification object after start-up, with the value the page sees and
// everything the bridge recorded.
struct shim_case {
  std::string_view name;
  std::string_view before;  // answers, before the shim runs
  std::string_view action;  // runs after the shim's start-up has settled
  json result;
  // The full record, compared as a whole: the start-up question is its first entry, and what the
  // action sent follows it.
  json calls;  // after the start-up question
};

// The question the shim asks on its own when it is injected. It heads the expected list of each
// case, so asking twice or not at all fails all of them.
const json ask_granted = {{"cmd", "plugin:notification|is_permission_granted"},
                          {"args", json::object()},
                          {"receiver", "none"}};

// Covers the start-up question, construction with and without new, and the permission property.
// The answer true gives "granted", false or a rejection gives "denied", and null, which the bridge
// returns when no answer is set, leaves "default".
TEST(notification_shim, stands_in_for_the_standard_notification_object) {
  const json request_permission = {{"cmd", "plugin:notification|request_permission"},
                                   {"args", json::object()},
                                   {"receiver", "none"}};
  // The title is written into the caller's own options object, replacing one already there, and
  // the object is then frozen; the case with new reads both back from o. The case without new
  // drops the call's result by taking the second array element, so it checks only that the call
  // does not throw and that the message is sent.
  const shim_case cases[] = {
      {"start-up: granted",
       "answers['plugin:notification|is_permission_granted'] = true",
       "Notification.permission",
       "granted",
       {ask_granted}},
      {"start-up: not granted",
       "answers['plugin:notification|is_permission_granted'] = false",
       "Notification.permission",
       "denied",
       {ask_granted}},
      {"start-up: refused question",
       "answers['plugin:notification|is_permission_granted'] = { reject: 'Command "
       "plugin:notification|is_permission_granted not allowed by ACL' }",
       "Notification.permission",
       "denied",
       {ask_granted}},
      {"start-up: no answer either way", "", "Notification.permission", "default", {ask_granted}},
      {"constructed with new",
       "",
       "var o = { body: 'B', tag: 't' }; var n = new Notification('T', o); "
       "[o.title, Object.isFrozen(o), Object.keys(n).length, n instanceof Notification]",
       {"T", true, 0, true},
       {ask_granted, notify_with({{"body", "B"}, {"tag", "t"}, {"title", "T"}})}},
      {"called without new",
       "",
       "[Notification('T'), 1][1]",
       1,
       {ask_granted, notify_with({{"title", "T"}})}},
      {"title overwrites the caller's",
       "",
       "var o = { title: 'old' }; new Notification('new', o); o.title",
       "new",
       {ask_granted, notify_with({{"title", "new"}})}},
      {"sent whatever the permission says",
       "answers['plugin:notification|is_permission_granted'] = false",
       "new Notification('T', {}); Notification.permission",
       "denied",
       {ask_granted, notify_with({{"title", "T"}})}},
      {"refused notification is an unhandled rejection, not an exception",
       "answers['plugin:notification|notify'] = { reject: 'Command plugin:notification|notify not "
       "allowed by ACL' }",
       "new Notification('T'); 'no exception'",
       "no exception",
       {ask_granted, notify_with({{"title", "T"}})}},
      {"requestPermission asks the service",
       "answers['plugin:notification|request_permission'] = 'granted'",
       "Notification.requestPermission(); 0",
       0,
       {ask_granted, request_permission}},
      {"permission is read-only",
       "",
       "var m; try { Notification.permission = 'granted'; } catch (e) { m = e.message; } "
       "[m, Notification.permission]",
       {"Readonly property", "default"},
       {ask_granted}},
      {"permission is an enumerable accessor",
       "",
       "var d = Object.getOwnPropertyDescriptor(Notification, 'permission'); "
       "[typeof d.get, typeof d.set, d.enumerable, Object.keys(Notification).indexOf('permission') "
       ">= 0]",
       {"function", "function", true, true},
       {ask_granted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    js_context js;
    js.run("window.__MIREL_IPC__ = recording_bridge;");
    // Answers have to be in place before injection, since the shim asks its question while it
    // starts and a later answer would not be seen.
    js.run(c.before);
    // Read in the same turn as the script: the start-up answer has not arrived yet.
    EXPECT_EQ(js.run(as_plugin_script(services::notification_shim_script()) +
                     "; Notification.permission"),
              "default");
    // This is a later run than the injection, so the start-up answer has been stored by now. That
    // is why a case can read "granted" here just after the check above read "default".
    EXPECT_EQ(js.run(c.action), c.result);
    EXPECT_EQ(js.run("calls"), c.calls);
  }
}

// The promise hands the page the service's answer unchanged, while the stored permission knows
// only the standard states: "prompt" resolves as "prompt" but reads back as "default".
TEST(notification_shim, request_permission_answers_and_stores_the_state) {
  struct permission_case {
    std::string_view answer, stored;
  };
  // The start-up answer false would leave "denied". The rows that store "granted" or "default"
  // therefore show that the later answer replaced it; the "denied" row alone could not.
  const permission_case cases[] = {{"granted", "granted"},
                                   {"denied", "denied"},
                                   {"prompt", "default"},
                                   {"prompt-with-rationale", "default"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    js_context js;
    // The start-up answer would say otherwise; the page's own request wins.
    js.run(
        "window.__MIREL_IPC__ = recording_bridge; "
        "answers['plugin:notification|is_permission_granted'] = false;");
    js.run("answers['plugin:notification|request_permission'] = '" + std::string(c.answer) + "'");
    js.run(as_plugin_script(services::notification_shim_script()));
    // Promise callbacks run only after the current script has ended, so got still holds "pending"
    // when this run returns it. The next run sees the answer.
    EXPECT_EQ(js.run("var got = 'pending'; Notification.requestPermission().then(function (a) { "
                     "got = a; }); got"),
              "pending");
    // Both values are read together: first what the promise delivered, then what the property
    // holds after it.
    EXPECT_EQ(js.run("[got, Notification.permission]"), json({c.answer, c.stored}));
  }
}

// One click, described by the path it travels and by its event fields, and whether the interceptor
// has to take it over.
struct click_case {
  std::string_view name;
  std::string_view path;   // composedPath() of the click, as an expression
  std::string_view event;  // the event's fields
  bool taken;              // default prevented and sent to the opener
};

// A click is taken when the primary button hits an anchor whose target is _blank, or any anchor
// with ctrl or shift held, and the scheme is http, https, mailto or tel. Meta, alt or an earlier
// preventDefault leaves it to the page.
TEST(link_click_interceptor, takes_only_links_meant_for_another_window) {
  // Each refused case breaks one condition and meets the others. The custom scheme has both _blank
  // and ctrl, so only its scheme can stop it; the last one has the right name, address and target
  // but is not an HTMLAnchorElement, so comparing nodeName would wrongly accept it.
  const click_case cases[] = {
      {"_blank https", "[new HTMLAnchorElement('https://example.com/a', '_blank')]", "{button: 0}",
       true},
      {"_blank http", "[new HTMLAnchorElement('http://example.com/', '_blank')]", "{button: 0}",
       true},
      {"_blank mailto", "[new HTMLAnchorElement('mailto:a@example.com', '_blank')]", "{button: 0}",
       true},
      {"_blank tel", "[new HTMLAnchorElement('tel:+100', '_blank')]", "{button: 0}", true},
      {"upper-case scheme is the same scheme",
       "[new HTMLAnchorElement('HTTPS://example.com/', '_blank')]", "{button: 0}", true},
      {"ctrl on a plain link", "[new HTMLAnchorElement('https://example.com/')]",
       "{button: 0, ctrlKey: true}", true},
      {"shift on a plain link", "[new HTMLAnchorElement('https://example.com/')]",
       "{button: 0, shiftKey: true}", true},
      {"anchor further up the path",
       "[new HTMLSpanElement(), new HTMLAnchorElement('https://example.com/', '_blank'), document]",
       "{button: 0}", true},
      {"plain click on a plain link", "[new HTMLAnchorElement('https://example.com/')]",
       "{button: 0}", false},
      {"other target", "[new HTMLAnchorElement('https://example.com/', '_top')]", "{button: 0}",
       false},
      {"meta with _blank", "[new HTMLAnchorElement('https://example.com/', '_blank')]",
       "{button: 0, metaKey: true}", false},
      {"alt with _blank", "[new HTMLAnchorElement('https://example.com/', '_blank')]",
       "{button: 0, altKey: true}", false},
      {"middle button", "[new HTMLAnchorElement('https://example.com/', '_blank')]", "{button: 1}",
       false},
      {"secondary button with ctrl", "[new HTMLAnchorElement('https://example.com/')]",
       "{button: 2, ctrlKey: true}", false},
      {"already prevented by the page", "[new HTMLAnchorElement('https://example.com/', '_blank')]",
       "{button: 0, defaultPrevented: true}", false},
      {"anchor without an address", "[new HTMLAnchorElement('', '_blank')]", "{button: 0}", false},
      {"javascript address", "[new HTMLAnchorElement('javascript:void 0', '_blank')]",
       "{button: 0}", false},
      {"file address", "[new HTMLAnchorElement('file:///etc/passwd', '_blank')]", "{button: 0}",
       false},
      {"ftp address", "[new HTMLAnchorElement('ftp://example.com/', '_blank')]", "{button: 0}",
       false},
      {"custom scheme", "[new HTMLAnchorElement('mirel://x', '_blank')]",
       "{button: 0, ctrlKey: true}", false},
      {"no anchor on the path", "[new HTMLSpanElement(), document]", "{button: 0, ctrlKey: true}",
       false},
      {"something merely named A",
       "[{ nodeName: 'A', href: 'https://example.com/', target: '_blank' }]", "{button: 0}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    js_context js;
    js.run("window.__MIREL_IPC__ = recording_bridge;");
    js.run(as_plugin_script(services::link_click_interceptor_script()));
    const json outcome = js.run("var path = " + std::string(c.path) +
                                "; var e = new Event('click', " + std::string(c.event) +
                                "); e.composedPath = function () { return path; }; "
                                "document.dispatchEvent(e); [e.defaultPrevented, calls]");
    // A click the page had already cancelled stays cancelled although the interceptor leaves it
    // alone. The search only sees that the field is named, so a case may mention defaultPrevented
    // only to set it to true.
    const bool was_prevented_before = c.event.find("defaultPrevented") != std::string_view::npos;
    EXPECT_EQ(outcome[0].get<bool>(), c.taken || was_prevented_before);
    if (c.taken) {
      const std::string href =
          js.run("path.filter(function (n) { return n instanceof HTMLAnchorElement; })[0].href");
      // Exactly one request is allowed. A second one would open the same link twice.
      EXPECT_EQ(outcome[1], json::array({{{"cmd", "plugin:opener|open_url"},
                                          {"args", {{"url", href}}},
                                          {"receiver", "none"}}}));
    } else {
      EXPECT_EQ(outcome[1], json::array());
    }
  }
}

// Here window.__MIREL_IPC__ was never set, so the address cannot be sent anywhere. The click must
// be cancelled all the same, and the missing bridge must not raise an error.
TEST(link_click_interceptor, cancels_the_click_even_without_a_bridge) {
  js_context js;
  js.run(as_plugin_script(services::link_click_interceptor_script()));
  EXPECT_EQ(
      js.run("var e = new Event('click', {button: 0}); var a = new HTMLAnchorElement("
             "'https://example.com/', '_blank'); e.composedPath = function () { return [a]; }; "
             "document.dispatchEvent(e); e.defaultPrevented"),
      true);
}

// The page-side bridge over a stand-in for a backend's relay: it answers the bridge's hello,
// records each request and answers as the router would. Each backend's own relay is tested with
// its backend.
constexpr std::string_view fake_relay = R"js(
var posted = [];
var host_replies = {};
document.addEventListener('mirel:ipc-hello', function () {
  document.dispatchEvent(new CustomEvent('mirel:ipc-ready'));
});
document.addEventListener('mirel:ipc-request', function (event) {
  posted.push({ body: event.detail });
  var request = JSON.parse(event.detail);
  var reply = host_replies[request.cmd] ||
      { ok: false, error: 'Command ' + request.cmd + ' not allowed by ACL' };
  var text = JSON.stringify(Object.assign({ id: request.id }, reply));
  Promise.resolve().then(function () {
    document.dispatchEvent(new CustomEvent('mirel:ipc-response', { detail: text }));
  });
});
)js";

// Follows requests from invoke through the document events to the relay and back: one granted, one
// refused, one that cannot be written, and then stray answers. The steps share one context, so the
// request numbers and the posted list carry on from step to step.
TEST(page_bridge, invoke_round_trip_through_a_relay) {
  js_context js;
  // The relay listens before the bridge script runs, so a hello sent while that script starts
  // finds its listener and is answered with ready.
  js.run(fake_relay);
  js.run(toolkit::page_bridge_script());
  // Only this command has a reply. The relay refuses any other with the text checked further down.
  js.run("host_replies['plugin:notification|notify'] = { ok: true, value: { shown: 3 } };");

  // A granted call: the host gets the request; the promise resolves.
  EXPECT_EQ(js.run("var out = []; var invoke = window.__MIREL_IPC__.invoke; "
                   "invoke('plugin:notification|notify', { options: { title: 'T' } })"
                   ".then(function (v) { out.push(['ok', v]); }, function (e) { out.push(['err', "
                   "e]); }); out.length"),
            0)
      << "answered only after the host replied";
  // The relay answers from a promise callback, after the run that sent the request, so the result
  // shows up only in this later run.
  EXPECT_EQ(js.run("out"), json::array({json::array({"ok", {{"shown", 3}}})}));
  // The request travels as JSON text and is parsed here, so key order does not matter. The first
  // id is 1, and the arguments of invoke arrive under the name payload.
  EXPECT_EQ(json::parse(js.run("posted[0].body").get<std::string>()),
            (json{{"id", 1},
                  {"cmd", "plugin:notification|notify"},
                  {"payload", {{"options", {{"title", "T"}}}}}}));

  // A refusal rejects with the host's text; no arguments travel as an empty record.
  js.run(
      "out = []; __MIREL_IPC__.invoke('plugin:opener|open_url')"
      ".then(function (v) { out.push(['ok', v]); }, function (e) { out.push(['err', e]); });");
  // The rejection value is the host's plain string and not an Error object, so a page handler can
  // compare or show it directly.
  EXPECT_EQ(
      js.run("out"),
      json::array({json::array({"err", "Command plugin:opener|open_url not allowed by ACL"})}));
  // Calling invoke without arguments must still send an object. A missing payload or a null would
  // fail here.
  EXPECT_EQ(json::parse(js.run("posted[1].body").get<std::string>())["payload"], json::object());

  // Arguments that cannot be written as JSON reject in the page and never reach the host.
  EXPECT_EQ(js.run("out = []; var cyclic = {}; cyclic.self = cyclic; "
                   "__MIREL_IPC__.invoke('plugin:notification|notify', cyclic)"
                   ".catch(function (e) { out.push(e instanceof TypeError); }); 0"),
            0);
  // The length is still 2, from the granted and the refused call, so the cyclic one was never
  // posted. Its TypeError came through the promise: had invoke thrown it directly, the catch
  // handler would not have run.
  EXPECT_EQ(js.run("[out, posted.length]"), json::array({json::array({true}), 2}));

  // Answers that are not for a waiting request are ignored; the bridge cannot be replaced.
  EXPECT_EQ(
      js.run(
          "document.dispatchEvent(new CustomEvent('mirel:ipc-response', { detail: "
          "'{\"id\":99,\"ok\":true}' })); "
          "document.dispatchEvent(new CustomEvent('mirel:ipc-response', { detail: 'not json' })); "
          "document.dispatchEvent(new CustomEvent('mirel:ipc-response', { detail: { id: 1 } })); "
          "var before = window.__MIREL_IPC__; window.__MIREL_IPC__ = null; "
          "[window.__MIREL_IPC__ === before, Object.isFrozen(before), "
          "Object.getOwnPropertyDescriptor(window, '__MIREL_IPC__').configurable]"),
      json::array({true, true, false}));
}

// Three requests wait at once and are answered in reverse, so each answer has to be matched by its
// id and not by its position.
TEST(page_bridge, answers_find_their_requests_out_of_order) {
  js_context js;
  // The fake relay is not loaded here, so nothing answers a hello. The test sends the ready event
  // itself, once the bridge has been installed and can hear it.
  js.run(toolkit::page_bridge_script());
  // A relay that holds requests until the test answers them, last first.
  js.run(
      "document.dispatchEvent(new CustomEvent('mirel:ipc-ready'));"
      "var held = []; document.addEventListener('mirel:ipc-request', function (e) { "
      "held.push(JSON.parse(e.detail)); });"
      "var out = []; ['a', 'b', 'c'].forEach(function (name) {"
      "  __MIREL_IPC__.invoke('plugin:x|' + name).then(function (v) { out.push(name + '=' + v); "
      "}); });");
  // The copy made by slice keeps held in its order, since reverse works in place. Each value is
  // the last letter of the command in upper case, so "plugin:x|c" is answered with "C".
  js.run(
      "held.slice().reverse().forEach(function (r) {"
      "  document.dispatchEvent(new CustomEvent('mirel:ipc-response', "
      "    { detail: JSON.stringify({ id: r.id, ok: true, value: r.cmd.slice(-1).toUpperCase() }) "
      "})); });");
  // Matching by arrival order would give "a=C" first. The pairs show that each promise got its own
  // answer, and their order shows that none waited for an earlier request.
  EXPECT_EQ(js.run("out"), json({"c=C", "b=B", "a=A"}));
}

}  // namespace
}  // namespace mirel
