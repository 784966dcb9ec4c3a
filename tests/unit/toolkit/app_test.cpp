// The application's assembly rules: initialization order, hand-over, windows, setup, failures.
#include "toolkit/app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_instance_channel.hpp"
#include "fakes/fake_platform.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/single_instance/single_instance.hpp"
#include "toolkit/scripts.hpp"

namespace mirel {
namespace {

using testing::backend_log;
using testing::fake_platform;

toolkit::configuration test_config() {
  auto c = generated::build_configuration();
  EXPECT_TRUE(c.ok());
  return std::move(c.value());
}

// Records initialization into a shared journal; optionally fails.
class journal_plugin final : public toolkit::plugin {
 public:
  journal_plugin(std::string name, std::shared_ptr<std::vector<std::string>> journal,
                 bool fail = false)
      : m_name(std::move(name)), m_journal(std::move(journal)), m_fail(fail) {}
  std::string_view name() const override { return m_name; }
  result<void> initialize(toolkit::app& a, const nlohmann::json*) override {
    m_journal->push_back("init " + m_name + (a.get_window("main") ? " (window exists)" : ""));
    if (m_fail) return make_error("boom");
    return {};
  }
  std::vector<toolkit::init_script> init_scripts() const override {
    return {{"/*" + m_name + "*/", true}};
  }

 private:
  std::string m_name;
  std::shared_ptr<std::vector<std::string>> m_journal;
  bool m_fail;
};

using testing::channel_log;
using fake_channel = testing::fake_instance_channel;

TEST(assembly, registers_the_five_plugins_in_their_fixed_order) {
  const auto builder = shell::assemble();
  const std::vector<std::string_view> expected = {"single-instance", "opener", "deep-link",
                                                  "notification", "oauth-bridge"};
  EXPECT_EQ(builder.plugin_names(), expected);
}

TEST(app_builder, initializes_in_registration_order_then_loads_the_backend) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  toolkit::app_builder b;
  for (const char* name : {"first", "second", "third"})
    b.plugin(std::make_unique<journal_plugin>(name, journal));
  b.setup([journal](toolkit::app& a) -> result<void> {
    journal->push_back(a.get_window("main") ? "setup (window exists)" : "setup (no window)");
    return {};
  });
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok()) << built.err().message;
  EXPECT_TRUE(log->loaded);
  const std::vector<std::string> after_build = {"init first", "init second", "init third"};
  EXPECT_EQ(*journal, after_build);
  // Core services follow the application's plugins.
  EXPECT_NE((*built)->find_plugin("window"), nullptr);
  EXPECT_EQ((*built)->get_window("main"), nullptr);

  EXPECT_EQ((*built)->run(), 0);
  ASSERT_EQ(journal->size(), 4u);
  EXPECT_EQ(journal->back(), "setup (window exists)");
}

TEST(app_builder, page_scripts_follow_the_bridge_in_registration_order) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  toolkit::app_builder b;
  for (const char* name : {"a", "b", "c"})
    b.plugin(std::make_unique<journal_plugin>(name, journal));
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& scripts = log->windows[0].hooks.scripts;
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].source, toolkit::page_bridge_script());
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(scripts[i + 1].source.find(std::string("/*") + "abc"[i] + "*/"), std::string::npos);
    EXPECT_TRUE(scripts[i + 1].top_level_only);
  }
  EXPECT_EQ(log->windows[0].hooks.relay_script, toolkit::bridge_relay_script());
}

TEST(app_builder, main_window_opens_the_front_end_address_with_its_record) {
  auto log = std::make_shared<backend_log>();
  auto built = toolkit::app_builder().build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& w = log->windows[0];
  EXPECT_EQ(w.address, std::string(generated::app_origin) + "/");
  EXPECT_EQ(w.config.title, "mirel");
  EXPECT_EQ(w.icon.width, 32u);
  EXPECT_EQ(w.icon.rgba.size(), 4096u);
}

TEST(app_builder, a_failing_plugin_fails_the_build_before_the_backend_loads) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  toolkit::app_builder b;
  b.plugin(std::make_unique<journal_plugin>("ok", journal))
      .plugin(std::make_unique<journal_plugin>("broken", journal, true))
      .plugin(std::make_unique<journal_plugin>("never", journal));
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.err().message.find("broken"), std::string::npos);
  EXPECT_NE(built.err().message.find("boom"), std::string::npos);
  EXPECT_EQ(journal->size(), 2u);
  EXPECT_FALSE(log->loaded);
}

TEST(app_builder, a_backend_that_cannot_load_fails_the_build) {
  auto parts = fake_platform(std::make_shared<backend_log>());
  parts.load_backend =
      [](const toolkit::configuration&) -> result<std::unique_ptr<toolkit::window_backend>> {
    return make_error("cannot open the display");
  };
  auto built = toolkit::app_builder().build(test_config(), std::move(parts));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.err().message, "cannot open the display");
}

TEST(app, window_creation_failure_stops_with_status_101_and_skips_setup) {
  auto log = std::make_shared<backend_log>();
  log->fail_with = "no webview";
  bool setup_ran = false;
  auto built = toolkit::app_builder()
                   .setup([&](toolkit::app&) -> result<void> {
                     setup_ran = true;
                     return {};
                   })
                   .build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ::testing::internal::CaptureStderr();
  const int status = (*built)->run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err, "Failed to setup app: no webview\n");
  EXPECT_FALSE(setup_ran);
}

TEST(single_instance, a_later_launch_hands_over_and_exits_0_before_other_plugins) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel =
      std::make_unique<fake_channel>(services::instance_channel::role::handed_over, seen);
  bool setup_ran = false;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(nullptr, std::move(channel)))
      .plugin(std::make_unique<journal_plugin>("later", journal))
      .setup([&](toolkit::app&) -> result<void> {
        setup_ran = true;
        return {};
      });
  auto built = b.build(test_config(), fake_platform(log, {"mirel", "mirel://x?y"}));
  ASSERT_TRUE(built.ok()) << built.err().message;
  EXPECT_EQ(seen->claimed_id, "io.quorvane.desktop");
  EXPECT_EQ(seen->claimed_args, (std::vector<std::string>{"mirel", "mirel://x?y"}));
  EXPECT_TRUE(journal->empty());
  EXPECT_FALSE(log->loaded);
  // Start-up ends with status 0 without running the loop: no window, no setup.
  EXPECT_EQ((*built)->run(), 0);
  EXPECT_TRUE(log->windows.empty());
  EXPECT_FALSE(setup_ran);
}

TEST(single_instance, the_primary_passes_later_launches_to_the_callback) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel = std::make_unique<fake_channel>(services::instance_channel::role::primary, seen);
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [&](toolkit::app&, std::vector<std::string> args, std::string cwd) {
        launches.emplace_back(std::move(args), std::move(cwd));
      },
      std::move(channel)));
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  EXPECT_EQ((*built)->run(), 0);
  ASSERT_TRUE(seen->handler);
  seen->handler({"mirel", "a", "b"}, "/tmp/somewhere", "");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, (std::vector<std::string>{"mirel", "a", "b"}));
  EXPECT_EQ(launches[0].second, "/tmp/somewhere");
}

TEST(single_instance, a_launch_token_serves_focus_requests_of_that_launch_only) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel = std::make_unique<fake_channel>(services::instance_channel::role::primary, seen);
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [](toolkit::app& a, std::vector<std::string>, std::string) {
        (void)a.get_window("main")->set_focus();
      },
      std::move(channel)));
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  seen->handler({"mirel", "mirel://a"}, "/", "token-1");
  seen->handler({"mirel", "mirel://b"}, "/", "");
  (void)(*built)->get_window("main")->set_focus();  // outside any launch
  EXPECT_EQ(log->windows[0].log->focus_tokens, (std::vector<std::string>{"token-1", "", ""}));
}

TEST(single_instance, launches_before_the_application_is_up_wait_for_it_in_order) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  seen->launches_at_claim = {{{"mirel", "first"}, "/one"}, {{"mirel", "second"}, "/two"}};
  auto journal = std::make_shared<std::vector<std::string>>();
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
               [journal](toolkit::app& a, std::vector<std::string> args, std::string cwd) {
                 journal->push_back("launch " + args.at(1) + " in " + cwd +
                                    (a.get_window("main") ? " (window exists)" : ""));
               },
               std::make_unique<fake_channel>(services::instance_channel::role::primary, seen)))
      .plugin(std::make_unique<journal_plugin>("later", journal))
      .setup([journal](toolkit::app&) -> result<void> {
        journal->push_back("setup");
        return {};
      });
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  // One more between the build and the loop.
  seen->handler({"mirel", "third"}, "/three", "");
  EXPECT_EQ(*journal, std::vector<std::string>{"init later"});
  EXPECT_EQ((*built)->run(), 0);
  const std::vector<std::string> expected = {
      "init later", "setup", "launch first in /one (window exists)",
      "launch second in /two (window exists)", "launch third in /three (window exists)"};
  EXPECT_EQ(*journal, expected);
  // Once up, a launch goes straight through.
  seen->handler({"mirel", "fourth"}, "/four", "");
  EXPECT_EQ(journal->back(), "launch fourth in /four (window exists)");
}

TEST(single_instance, held_launches_are_dropped_when_the_window_cannot_be_made) {
  auto log = std::make_shared<backend_log>();
  log->fail_with = "no webview";
  auto seen = std::make_shared<channel_log>();
  seen->launches_at_claim = {{{"mirel", "early"}, "/"}};
  int delivered = 0;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [&delivered](toolkit::app&, std::vector<std::string>, std::string) { ++delivered; },
      std::make_unique<fake_channel>(services::instance_channel::role::primary, seen)));
  auto built = b.build(test_config(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ((*built)->run(), 101);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(delivered, 0);
}

TEST(app, events_reach_their_listeners_until_unsubscribed) {
  auto built =
      toolkit::app_builder().build(test_config(), fake_platform(std::make_shared<backend_log>()));
  ASSERT_TRUE(built.ok());
  auto& a = **built;
  std::vector<std::string> got;
  const auto id = a.listen("deep-link://new-url", [&](std::string_view p) { got.emplace_back(p); });
  a.listen("other", [&](std::string_view) { got.emplace_back("wrong"); });
  a.emit("deep-link://new-url", "[\"mirel://a\"]");
  a.unlisten(id);
  a.emit("deep-link://new-url", "[\"mirel://b\"]");
  EXPECT_EQ(got, std::vector<std::string>{"[\"mirel://a\"]"});
}

}  // namespace
}  // namespace mirel
