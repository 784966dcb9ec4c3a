// The frame-press script, run in JavaScriptCore over a stand-in for the window and the host's
// handler: which presses it tells the host of.
#include "platform/webkit/frame_press.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/js_context.hpp"

// Sanitizer builds: JavaScriptCore keeps allocations where LeakSanitizer cannot follow them. The
// name is the sanitizer runtime's hook, not ours to choose.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace mirel::webkit {
namespace {

using testing::js_context;

// `nested` makes the window a nested frame's (its top is another window).
std::string environment(bool nested) {
  return std::string(R"js(
var posted = 0;
window.__listeners = {};
window.addEventListener = EventTarget.prototype.addEventListener;
window.dispatchEvent = EventTarget.prototype.dispatchEvent;
window.webkit = { messageHandlers: { "mirel-frame-press": {
  postMessage: function () { posted += 1; } } } };
window.top = )js") +
         (nested ? "{}; 0;" : "window; 0;");
}

struct press_case {
  const char* name;
  bool nested;
  std::vector<std::string> events;  // dispatched in order: "type" trusted, "type!" synthetic
  int told;
};

const std::vector<press_case> cases = {
    {"a click in a nested frame", true, {"pointerdown"}, 1},
    {"a key in a nested frame", true, {"keydown"}, 1},
    {"a page's synthetic events", true, {"pointerdown!", "keydown!"}, 0},
    {"what is not a press", true, {"pointermove", "pointerup", "keyup", "click"}, 0},
    {"the top-level document's presses", false, {"pointerdown", "keydown"}, 0},
    {"each press once", true, {"pointerdown", "keydown", "pointerdown"}, 3},
};

TEST(frame_press, tells_the_host_of_trusted_presses_in_nested_frames_only) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    js_context js(environment(c.nested));
    js.run(frame_press_script());
    for (const auto& e : c.events) {
      const bool synthetic = e.ends_with('!');
      const std::string type = synthetic ? e.substr(0, e.size() - 1) : e;
      js.run("window.dispatchEvent(new Event('" + type +
             "', { isTrusted: " + (synthetic ? "false" : "true") + " }))");
    }
    EXPECT_EQ(js.run("posted"), c.told);
  }
}

TEST(frame_press, uses_the_handler_the_host_registers) {
  EXPECT_EQ(frame_press_handler, "mirel-frame-press");
  EXPECT_NE(frame_press_script().find(frame_press_handler), std::string_view::npos);
}

}  // namespace
}  // namespace mirel::webkit
