// The page-side bridge over the channel the shell's web-process extension gives a top-level
// document, run in JavaScriptCore over a stand-in for that channel which records what reaches it
// and answers as the router would, when the test says so.
#include "platform/webkit/bridge_channel.hpp"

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

namespace mirel::webkit {
namespace {

using nlohmann::json;
using testing::js_context;

// The channel as the extension defines it: a configurable property of the window, set before any
// page script. Answers wait until answer_all() so that the tests choose their order.
std::string fake_channel() {
  return R"js(
var sent = [];
var waiting = [];
var host_replies = {};
Object.defineProperty(window, ')js" +
         std::string(bridge_channel_global) + R"js(', { configurable: true, value:
  function (text, on_answer) {
    sent.push(text);
    var request = JSON.parse(text);
    var reply = host_replies[request.cmd] ||
        { ok: false, error: 'Command ' + request.cmd + ' not allowed by ACL' };
    waiting.push(function () { on_answer(JSON.stringify(Object.assign({ id: request.id }, reply))); });
  } });
function answer_all(reverse) {
  var now = reverse ? waiting.reverse() : waiting;
  waiting = [];
  now.forEach(function (f) { f(); });
}
var out = [];
function record(promise) {
  promise.then(function (v) { out.push(['ok', v]); }, function (e) { out.push(['err', e]); });
}
null;
)js";
}

TEST(bridge_channel, carries_each_request_and_gives_each_answer_to_its_caller_alone) {
  js_context js(fake_channel());
  js.run(toolkit::page_bridge_script());
  // Taken away before any page script runs.
  EXPECT_EQ(js.run("Object.getOwnPropertyNames(window).indexOf('" +
                   std::string(bridge_channel_global) + "')"),
            -1);
  js.run("host_replies['plugin:notification|notify'] = { ok: true, value: { shown: 3 } };");
  js.run(
      "record(__MIREL_IPC__.invoke('plugin:notification|notify', { options: { title: 'T' } }));"
      "record(__MIREL_IPC__.invoke('plugin:opener|open_url'));");
  EXPECT_EQ(json::parse(js.run("sent[0]").get<std::string>()),
            (json{{"id", 1},
                  {"cmd", "plugin:notification|notify"},
                  {"payload", {{"options", {{"title", "T"}}}}}}));
  // Out of order, each answer settles the promise of the request it answers.
  js.run("answer_all(true);");
  EXPECT_EQ(js.run("out"),
            json::array({json::array({"err", "Command plugin:opener|open_url not allowed by ACL"}),
                         json::array({"ok", {{"shown", 3}}})}));
}

// What any script of the page can send as the old relay's events reaches no request: answers come
// only through the channel, and requests leave only through it.
TEST(bridge_channel, events_in_the_page_neither_answer_nor_carry_requests) {
  js_context js(fake_channel());
  js.run(toolkit::page_bridge_script());
  js.run("record(__MIREL_IPC__.invoke('plugin:opener|open_url'));");
  js.run(
      "document.dispatchEvent(new CustomEvent('mirel:ipc-ready'));"
      "document.dispatchEvent(new CustomEvent('mirel:ipc-response',"
      "  { detail: JSON.stringify({ id: 1, ok: true, value: 'FORGED' }) }));"
      "document.dispatchEvent(new CustomEvent('mirel:ipc-request',"
      "  { detail: JSON.stringify({ id: 7, cmd: 'plugin:x|y', payload: {} }) }));");
  EXPECT_EQ(js.run("[out.length, sent.length]"), json({0, 1}));
  js.run("answer_all();");
  EXPECT_EQ(
      js.run("out"),
      json::array({json::array({"err", "Command plugin:opener|open_url not allowed by ACL"})}));
}

// A document the extension gave no channel (a nested frame): the bridge's requests find no route.
TEST(bridge_channel, without_a_channel_requests_go_nowhere) {
  js_context js;
  js.run(toolkit::page_bridge_script());
  EXPECT_EQ(js.run("var settled = false; __MIREL_IPC__.invoke('plugin:x|y').then("
                   "function () { settled = true; }, function () { settled = true; }); settled"),
            false);
}

}  // namespace
}  // namespace mirel::webkit
