// The application's rules: initialization order, windows, setup, events, failures.
#include "toolkit/app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/journal_plugin.hpp"
#include "fakes/test_config.hpp"
#include "toolkit/scripts.hpp"

namespace mirel {
namespace {

using testing::backend_log;
using testing::fake_platform;
using testing::journal_plugin;

// Start-up has two halves. `build` initializes the plugins and loads the backend; `run` then
// creates the window and calls the set-up. The shared journal records the order across both.
TEST(app_builder, initializes_in_registration_order_then_loads_the_backend) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  toolkit::app_builder b;
  for (const char* name : {"first", "second", "third"})
    b.plugin(std::make_unique<journal_plugin>(name, journal));
  // Notes whether the window existed at that moment, which is what tells the two possible orders
  // of window and set-up apart.
  b.setup([journal](toolkit::app& a) -> result<void> {
    journal->push_back(a.get_window("main") ? "setup (window exists)" : "setup (no window)");
    return {};
  });
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok()) << built.err().message;
  EXPECT_TRUE(log->loaded);
  const std::vector<std::string> after_build = {"init first", "init second", "init third"};
  EXPECT_EQ(*journal, after_build);
  // Core services follow the application's plugins.
  EXPECT_NE((*built)->find_plugin("window"), nullptr);
  // Windows are made by `run()`, so code that runs between the two calls gets a null pointer here.
  EXPECT_EQ((*built)->get_window("main"), nullptr);

  EXPECT_EQ((*built)->run(), 0);
  // Three initializations and one set-up: `run()` initializes nothing a second time.
  ASSERT_EQ(journal->size(), 4u);
  EXPECT_EQ(journal->back(), "setup (window exists)");
}

// The scripts are read from the hooks that the window was created with, so `run()` has to come
// before the checks.
TEST(app_builder, page_scripts_follow_the_bridge_in_registration_order) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  toolkit::app_builder b;
  for (const char* name : {"a", "b", "c"})
    b.plugin(std::make_unique<journal_plugin>(name, journal));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& scripts = log->windows[0].hooks.scripts;
  // The bridge and one script for each of the three plugins.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].source, toolkit::page_bridge_script());
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(scripts[i + 1].source.find(std::string("/*") + "abc"[i] + "*/"), std::string::npos);
    EXPECT_TRUE(scripts[i + 1].top_level_only);
  }
}

TEST(app_builder, main_window_opens_the_front_end_address_with_its_record) {
  auto log = std::make_shared<backend_log>();
  auto built = toolkit::app_builder().build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& w = log->windows[0];
  EXPECT_EQ(w.address, std::string(testing::test_origin) + "/");
  EXPECT_EQ(w.config.title, testing::test_title);
  // The test icon is 2 pixels wide; 16 bytes at four per pixel are 4 pixels, so it has two rows.
  EXPECT_EQ(w.icon.width, 2u);
  EXPECT_EQ(w.icon.rgba.size(), 16u);
}

// Initialization stops at the first plugin that fails: the ones after it are not started and the
// backend is not loaded.
TEST(app_builder, a_failing_plugin_fails_the_build_before_the_backend_loads) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  toolkit::app_builder b;
  // The third constructor argument makes the journal plugin fail with `boom`, after it has written
  // its line.
  b.plugin(std::make_unique<journal_plugin>("ok", journal))
      .plugin(std::make_unique<journal_plugin>("broken", journal, true))
      .plugin(std::make_unique<journal_plugin>("never", journal));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_FALSE(built.ok());
  // The message must name the plugin as well as carry the plugin's own error.
  EXPECT_NE(built.err().message.find("broken"), std::string::npos);
  EXPECT_NE(built.err().message.find("boom"), std::string::npos);
  // The entries are those of `ok` and `broken`; one from `never` would make it three.
  EXPECT_EQ(journal->size(), 2u);
  EXPECT_FALSE(log->loaded);
}

TEST(app_builder, loads_the_backend_with_the_storage_folders_or_fails_with_it) {
  auto parts = fake_platform(std::make_shared<backend_log>());
  parts.storage = {"/home/u/.local/share/app", "/home/u/.cache/app"};
  toolkit::storage_folders seen;
  // Replaces the fake's loader with one that copies the folders it is given and then fails, so one
  // build shows both what was passed in and how the error comes back.
  parts.load_backend =
      [&seen](
          const toolkit::storage_folders& s) -> result<std::unique_ptr<toolkit::window_backend>> {
    seen = s;
    return make_error("cannot open the display");
  };
  auto built = toolkit::app_builder().build(testing::test_configuration(), std::move(parts));
  ASSERT_FALSE(built.ok());
  // The backend's message comes through unchanged, without a prefix such as plugin failures get.
  EXPECT_EQ(built.err().message, "cannot open the display");
  EXPECT_EQ(seen.data, "/home/u/.local/share/app");
  EXPECT_EQ(seen.cache, "/home/u/.cache/app");
}

TEST(app, window_creation_failure_stops_with_status_101_and_skips_setup) {
  auto log = std::make_shared<backend_log>();
  // Makes window creation fail. The backend itself still loads, so the build succeeds and the
  // failure appears in `run()`.
  log->fail_with = "no webview";
  bool setup_ran = false;
  auto built = toolkit::app_builder()
                   .setup([&](toolkit::app&) -> result<void> {
                     setup_ran = true;
                     return {};
                   })
                   .build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ::testing::internal::CaptureStderr();
  const int status = (*built)->run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  // The whole captured text is compared, so a second message would fail the test.
  EXPECT_EQ(err, "Failed to setup app: no webview\n");
  EXPECT_FALSE(setup_ran);
}

// The window is created and set-up runs, so this failure arrives through the window's `on_failed`
// hook while the loop is running. It must end with the same message and status as a window that
// could not be made.
TEST(app, a_webview_failing_after_start_up_ends_the_loop_with_status_101_once) {
  auto log = std::make_shared<backend_log>();
  int later_tasks = 0;
  auto built =
      toolkit::app_builder()
          .setup([&](toolkit::app& a) -> result<void> {
            // The webview's set-up finishes on the loop and fails there.
            a.loop().dispatch([&log] { log->windows.at(0).hooks.on_failed("no runtime"); });
            // Queued behind the failing task, so it shows whether the loop goes on after the
            // failure.
            a.loop().dispatch([&later_tasks] { ++later_tasks; });
            return {};
          })
          .build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ::testing::internal::CaptureStderr();
  const int status = (*built)->run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no runtime\n");
  EXPECT_EQ(status, 101);
  // The loop stops at the failure and leaves the tasks already queued behind it undone.
  EXPECT_EQ(later_tasks, 0);
}

// The application is built but not run: events work without the loop, and `emit` has called its
// listeners by the time it returns.
TEST(app, events_reach_their_listeners_until_unsubscribed) {
  auto built = toolkit::app_builder().build(testing::test_configuration(),
                                            fake_platform(std::make_shared<backend_log>()));
  ASSERT_TRUE(built.ok());
  auto& a = **built;
  std::vector<std::string> got;
  const auto id = a.listen("deep-link://new-url", [&](std::string_view p) { got.emplace_back(p); });
  // Listens to another event, so a delivery that ignored the name would add `wrong` to the list.
  a.listen("other", [&](std::string_view) { got.emplace_back("wrong"); });
  a.emit("deep-link://new-url", "[\"mirel://a\"]");
  a.unlisten(id);
  a.emit("deep-link://new-url", "[\"mirel://b\"]");
  // The single entry covers both rules: the second address was emitted after `unlisten`, and the
  // listener for `other` was not called.
  EXPECT_EQ(got, std::vector<std::string>{"[\"mirel://a\"]"});
}

}  // namespace
}  // namespace mirel
