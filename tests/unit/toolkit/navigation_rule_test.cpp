// The navigation rule: which addresses a frame may load, and which navigations reach the hooks.
#include "toolkit/navigation_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/test_config.hpp"
#include "toolkit/app.hpp"
#include "url/url.hpp"

namespace mirel::toolkit {
namespace {

using frame = navigation_frame;
using ruling = navigation_ruling;

// The address the window was created with, unless a row names another.
constexpr std::string_view app_address = "https://app.mirel.example/";

struct rule_case {
  std::string_view name;
  frame where;
  std::string_view target;
  ruling expected;
  std::string_view own = app_address;
};

constexpr rule_case cases[] = {
    // The window's own document: every address that parses goes to the hooks.
    {"top level, the app", frame::top_level, "https://app.mirel.example/inbox", ruling::ask_hooks},
    {"top level, plain http", frame::top_level, "http://app.mirel.example/", ruling::ask_hooks},
    {"top level, mail link", frame::top_level, "mailto:someone@example.com", ruling::ask_hooks},
    {"top level, the app's scheme", frame::top_level, "mirel://callback?code=1", ruling::ask_hooks},
    {"top level, unreadable", frame::top_level, "https://[::1", ruling::proceed},
    {"top level, empty", frame::top_level, "", ruling::proceed},
    // A file dropped on the window, or a file address a page navigates to: the page stays.
    {"top level, a dropped file", frame::top_level, "file:///home/ana/report.pdf", ruling::cancel},
    {"top level, a Windows path", frame::top_level, "file:///C:/Users/ana/report.pdf",
     ruling::cancel},
    {"top level, upper-case scheme", frame::top_level, "FILE:///etc/passwd", ruling::cancel},
    {"top level, mixed-case scheme", frame::top_level, "File://host/share/x", ruling::cancel},
    {"top level, a share", frame::top_level, "file://server/share/x.txt", ruling::cancel},
    {"top level, bare scheme", frame::top_level, "file:", ruling::cancel},
    {"top level, leading space", frame::top_level, " file:///x", ruling::cancel},
    {"top level, a look-alike scheme", frame::top_level, "filer:///x", ruling::ask_hooks},
    {"top level, no scheme", frame::top_level, "fil", ruling::proceed},
    {"top level, the window's own file", frame::top_level, "file:///C:/app/index.html",
     ruling::ask_hooks, "file:///C:/app/index.html"},
    {"top level, the window's own file, spelt otherwise", frame::top_level,
     "FILE:///C:/app/index.html", ruling::ask_hooks, "file:///C:/app/index.html"},
    {"top level, beside the window's own file", frame::top_level, "file:///C:/app/other.html",
     ruling::cancel, "file:///C:/app/index.html"},
    {"top level, the app page itself", frame::top_level, "https://app.mirel.example/",
     ruling::ask_hooks},
    // A nested frame: web documents and a page's own documents only.
    {"frame, https", frame::subframe, "https://other.example/embedded", ruling::ask_hooks},
    {"frame, http", frame::subframe, "http://other.example/", ruling::ask_hooks},
    {"frame, upper-case scheme", frame::subframe, "HTTPS://other.example/", ruling::ask_hooks},
    {"frame, about:blank", frame::subframe, "about:blank", ruling::ask_hooks},
    {"frame, about:srcdoc", frame::subframe, "about:srcdoc", ruling::ask_hooks},
    {"frame, data", frame::subframe, "data:text/html,<p>x</p>", ruling::ask_hooks},
    {"frame, blob", frame::subframe, "blob:https://app.mirel.example/0b1c", ruling::ask_hooks},
    {"frame, local file", frame::subframe, "file:///C:/windows/win.ini", ruling::cancel},
    {"frame, mail link", frame::subframe, "mailto:someone@example.com", ruling::cancel},
    {"frame, telephone", frame::subframe, "tel:+15550100", ruling::cancel},
    {"frame, the app's scheme", frame::subframe, "mirel://callback?code=1", ruling::cancel},
    {"frame, secure websocket", frame::subframe, "wss://other.example/", ruling::cancel},
    {"frame, ftp", frame::subframe, "ftp://other.example/f", ruling::cancel},
    {"frame, javascript", frame::subframe, "javascript:alert(1)", ruling::cancel},
    {"frame, a look-alike scheme", frame::subframe, "https-x://other.example/", ruling::cancel},
    {"frame, unreadable", frame::subframe, "https://[::1", ruling::cancel},
    {"frame, empty", frame::subframe, "", ruling::cancel},
    // A webview that cannot name the frame: held to the frame's rule.
    {"unknown, https", frame::unknown, "https://app.mirel.example/", ruling::ask_hooks},
    {"unknown, about:blank", frame::unknown, "about:blank", ruling::ask_hooks},
    {"unknown, data", frame::unknown, "data:,x", ruling::ask_hooks},
    {"unknown, local file", frame::unknown, "file:///etc/passwd", ruling::cancel},
    {"unknown, upper-case file", frame::unknown, "FILE:///home/ana/report.pdf", ruling::cancel},
    {"unknown, mail link", frame::unknown, "mailto:someone@example.com", ruling::cancel},
    {"unknown, the app's scheme", frame::unknown, "mirel://callback", ruling::cancel},
    {"unknown, unreadable", frame::unknown, "https://[::1", ruling::cancel},
};

TEST(navigation_rule, decides_each_row) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = url::parse(c.target);
    EXPECT_EQ(rule_navigation(c.where, parsed ? &*parsed : nullptr, c.own), c.expected);
  }
}

// A plugin that records what its navigation hook was told and lets everything through.
class navigation_recorder final : public plugin {
 public:
  struct seen {
    std::string target;
    navigation_frame where;
    user_gesture gesture;
    std::uint64_t press;
  };
  explicit navigation_recorder(std::shared_ptr<std::vector<seen>> log) : m_log(std::move(log)) {}
  std::string_view name() const override { return "recorder"; }
  bool on_navigation(app&, window&, const url& target, navigation_frame where,
                     attribution by) override {
    m_log->push_back({target.href(), where, by.gesture, by.input});
    return true;
  }

 private:
  std::shared_ptr<std::vector<seen>> m_log;
};

// An application with the recorder as its one plugin, run until its window is made.
struct recorded_app {
  std::shared_ptr<std::vector<navigation_recorder::seen>> seen =
      std::make_shared<std::vector<navigation_recorder::seen>>();
  std::shared_ptr<testing::backend_log> log = std::make_shared<testing::backend_log>();
  std::unique_ptr<app> application;

  explicit recorded_app(configuration config) {
    app_builder b;
    b.plugin(std::make_unique<navigation_recorder>(seen));
    auto built = b.build(std::move(config), testing::fake_platform(log));
    if (!built) throw std::runtime_error(built.err().message);
    application = std::move(built.value());
    application->run();
    if (log->windows.size() != 1) throw std::runtime_error("not one window");
  }
  const webview_hooks& hooks() const { return log->windows[0].hooks; }
  window* main() const { return application->get_window("main"); }
};

// Every backend hands its navigations to the application's hook, which applies the rule before
// any plugin is asked: a refused frame address reaches no hook, and the hooks learn the frame and
// the attribution as the backend gave them, except that a nested frame's is never the user's.
TEST(navigation_rule, applies_before_the_plugins_hooks) {
  recorded_app a(testing::test_configuration());
  const auto& seen = a.seen;
  const auto& hooks = a.hooks();
  window* main = a.main();
  ASSERT_NE(main, nullptr);

  EXPECT_FALSE(
      hooks.on_navigation(*main, "file:///etc/passwd", frame::subframe, user_gesture::yes));
  EXPECT_FALSE(
      hooks.on_navigation(*main, "mailto:a@example.com", frame::unknown, user_gesture::yes));
  EXPECT_FALSE(
      hooks.on_navigation(*main, "file:///tmp/dropped.txt", frame::top_level, user_gesture::no));
  EXPECT_TRUE(seen->empty()) << "a refused address reached a hook";

  EXPECT_TRUE(hooks.on_navigation(*main, "https://[::1", frame::top_level, user_gesture::no));
  EXPECT_TRUE(seen->empty()) << "an unreadable address reached a hook";

  EXPECT_TRUE(
      hooks.on_navigation(*main, "https://other.example/f", frame::subframe, user_gesture::yes));
  EXPECT_TRUE(hooks.on_navigation(*main, "about:blank", frame::unknown, user_gesture::unknown));
  EXPECT_TRUE(
      hooks.on_navigation(*main, "mailto:a@example.com", frame::top_level, user_gesture::no));
  EXPECT_TRUE(hooks.on_navigation(*main, "https://other.example/g", frame::subframe,
                                  attribution(user_gesture::yes, 4)));
  EXPECT_TRUE(hooks.on_navigation(*main, "https://other.example/h", frame::unknown,
                                  attribution(user_gesture::yes, 5)));
  ASSERT_EQ(seen->size(), 5u);
  EXPECT_EQ((*seen)[0].target, "https://other.example/f");
  EXPECT_EQ((*seen)[0].where, frame::subframe);
  EXPECT_EQ((*seen)[0].gesture, user_gesture::no);
  EXPECT_EQ((*seen)[1].where, frame::unknown);
  EXPECT_EQ((*seen)[1].gesture, user_gesture::unknown);
  EXPECT_EQ((*seen)[2].where, frame::top_level);
  EXPECT_EQ((*seen)[3].gesture, user_gesture::no);
  EXPECT_EQ((*seen)[3].press, 0u);
  EXPECT_EQ((*seen)[4].gesture, user_gesture::yes);
  EXPECT_EQ((*seen)[4].press, 5u);
}

// Each window is held to its own address: a window the configuration points at a local file
// shows that file, and no other.
TEST(navigation_rule, lets_a_window_show_its_own_file_only) {
  auto config = testing::test_configuration();
  config.app.windows[0].url = "file:///C:/app/index.html";
  recorded_app a(std::move(config));
  const auto& seen = a.seen;
  const auto& hooks = a.hooks();
  window* main = a.main();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(
      hooks.on_navigation(*main, "file:///C:/app/index.html", frame::top_level, user_gesture::no));
  EXPECT_FALSE(hooks.on_navigation(*main, "file:///C:/Users/ana/dropped.pdf", frame::top_level,
                                   user_gesture::yes));
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ((*seen)[0].target, "file:///C:/app/index.html");
}

}  // namespace
}  // namespace mirel::toolkit
