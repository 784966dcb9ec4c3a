// The WebKit relay with the page-side bridge, run in JavaScriptCore over a stand-in for the host's
// message handler that records what reaches it and answers as the router would.
#include "platform/webkitgtk/webkit_relay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/js_context.hpp"
#include "toolkit/scripts.hpp"

// Sanitizer builds: JavaScriptCore keeps allocations where LeakSanitizer cannot follow them. The
// name is the sanitizer runtime's hook, not ours to choose.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace mirel::gtk {
namespace {

using nlohmann::json;
using testing::js_context;

constexpr std::string_view fake_host = R"js(
var posted = [];
var host_replies = {};
window.webkit = { messageHandlers: { mirel: { postMessage: function (text) {
  var line_end = text.indexOf('\n');
  var message = { address: text.slice(0, line_end), body: text.slice(line_end + 1) };
  posted.push(message);
  var request = JSON.parse(message.body);
  var reply = host_replies[request.cmd] ||
      { ok: false, error: 'Command ' + request.cmd + ' not allowed by ACL' };
  return Promise.resolve(JSON.stringify(Object.assign({ id: request.id }, reply)));
} } } };
)js";

TEST(webkit_relay, carries_the_document_address_and_the_request_and_hands_the_answer_back) {
  js_context js(fake_host);
  js.run(toolkit::page_bridge_script());
  js.run(webkit_relay_script());
  js.run("host_replies['plugin:notification|notify'] = { ok: true, value: { shown: 3 } };");

  js.run(
      "var out = []; __MIREL_IPC__.invoke('plugin:notification|notify', { options: { title: 'T' "
      "} }).then(function (v) { out.push(['ok', v]); }, function (e) { out.push(['err', e]); });"
      "__MIREL_IPC__.invoke('plugin:opener|open_url')"
      ".then(function (v) { out.push(['ok', v]); }, function (e) { out.push(['err', e]); });");
  EXPECT_EQ(
      js.run("out"),
      json::array({json::array({"ok", {{"shown", 3}}}),
                   json::array({"err", "Command plugin:opener|open_url not allowed by ACL"})}));
  // One string per request: the address the relay read in its own world, a line feed, the text.
  EXPECT_EQ(js.run("posted[0].address"), "https://app.mirel.example/inbox#top");
  EXPECT_EQ(json::parse(js.run("posted[0].body").get<std::string>()),
            (json{{"id", 1},
                  {"cmd", "plugin:notification|notify"},
                  {"payload", {{"options", {{"title", "T"}}}}}}));

  // A request that is no text never leaves the document.
  js.run("document.dispatchEvent(new CustomEvent('mirel:ipc-request', { detail: { id: 9 } }));");
  EXPECT_EQ(js.run("posted.length"), 2);
}

// The two worlds' scripts run in no promised order: requests made before the relay exists wait
// for it, and a relay that is already there is found.
TEST(webkit_relay, requests_wait_for_the_relay_whichever_runs_first) {
  {
    SCOPED_TRACE("bridge first, request at document start");
    js_context js(fake_host);
    js.run(toolkit::page_bridge_script());
    js.run(
        "var out = []; __MIREL_IPC__.invoke('plugin:notification|is_permission_granted')"
        ".catch(function (e) { out.push(e); });");
    EXPECT_EQ(js.run("[posted.length, out.length]"), json({0, 0}));
    js.run(webkit_relay_script());
    EXPECT_EQ(js.run("[posted.length, out]"),
              json({1, {"Command plugin:notification|is_permission_granted not allowed by ACL"}}));
  }
  {
    SCOPED_TRACE("relay first");
    js_context js(fake_host);
    js.run(webkit_relay_script());
    js.run(toolkit::page_bridge_script());
    js.run("__MIREL_IPC__.invoke('plugin:x|y');");
    EXPECT_EQ(js.run("posted.length"), 1);
  }
}

// A document where the webview registered no handler in the relay's world (the page's own world,
// a frame): the relay stays silent and the bridge's requests find no route.
TEST(webkit_relay, without_the_hosts_handler_does_nothing) {
  js_context js;
  js.run(toolkit::page_bridge_script());
  js.run(webkit_relay_script());
  EXPECT_EQ(js.run("var settled = false; __MIREL_IPC__.invoke('plugin:x|y').then("
                   "function () { settled = true; }, function () { settled = true; }); settled"),
            false);
}

}  // namespace
}  // namespace mirel::gtk
