// The single-instance service in a test application: a later launch hands over before any other
// plugin starts; the primary passes later launches to its callback, holding those that come
// before the application is up.
#include "services/single_instance/single_instance.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_instance_channel.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/journal_plugin.hpp"
#include "fakes/test_config.hpp"
#include "toolkit/app.hpp"

namespace mirel {
namespace {

using testing::backend_log;
using testing::fake_platform;
using testing::journal_plugin;

using testing::channel_log;
using fake_channel = testing::fake_instance_channel;

// With the role handed_over, the claim during build ends this process's start-up: plugins
// registered after the service are not initialized, the backend is not loaded, and run() returns
// at once. The journal, the backend log and the setup flag each watch one of those steps.
TEST(single_instance, a_later_launch_hands_over_and_exits_0_before_other_plugins) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel =
      std::make_unique<fake_channel>(services::instance_channel::role::handed_over, seen);
  bool setup_ran = false;
  toolkit::app_builder b;
  // Registration order matters here: the service comes first, so "later" would write to the
  // journal if initialization went on past the hand-over. The callback may be null because this
  // process delivers no launches.
  b.plugin(std::make_unique<services::single_instance>(nullptr, std::move(channel), "/home/u/work"))
      .plugin(std::make_unique<journal_plugin>("later", journal))
      .setup([&](toolkit::app&) -> result<void> {
        setup_ran = true;
        return {};
      });
  // A hand-over is not a build error. The build still yields an application, and the early end
  // shows up in the status that run() returns.
  auto built = b.build(testing::test_configuration(), fake_platform(log, {"mirel", "mirel://x?y"}));
  ASSERT_TRUE(built.ok()) << built.err().message;
  // The three claimed values come from three places: the identifier from the configuration, the
  // arguments from the platform parts, and the working directory from the service's last
  // constructor argument.
  EXPECT_EQ(seen->claimed_id, testing::test_identifier);
  EXPECT_EQ(seen->claimed_args, (std::vector<std::string>{"mirel", "mirel://x?y"}));
  EXPECT_EQ(seen->claimed_cwd, "/home/u/work");
  EXPECT_TRUE(journal->empty());
  EXPECT_FALSE(log->loaded);
  // Start-up ends with status 0 without running the loop: no window, no setup.
  EXPECT_EQ((*built)->run(), 0);
  EXPECT_TRUE(log->windows.empty());
  EXPECT_FALSE(setup_ran);
}

// The fake channel keeps the handler it was given, so the test can play a later launch by calling
// it with arguments, folder and launch token.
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
      std::move(channel), "/"));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  // The fake loop returns by itself, but the application object stays up, so a launch sent after
  // run() goes straight to the callback.
  EXPECT_EQ((*built)->run(), 0);
  // The handler is called on the next line, so an unset one has to stop the test here.
  ASSERT_TRUE(seen->handler);
  seen->handler({"mirel", "a", "b"}, "/tmp/somewhere", "");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, (std::vector<std::string>{"mirel", "a", "b"}));
  EXPECT_EQ(launches[0].second, "/tmp/somewhere");
}

// The token given with a launch holds while that launch's callback runs. Focus requests made
// inside it carry the token; those made after it, or in a launch that brought no token, carry an
// empty one.
TEST(single_instance, a_launch_token_serves_focus_requests_of_that_launch_only) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel = std::make_unique<fake_channel>(services::instance_channel::role::primary, seen);
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [](toolkit::app& a, std::vector<std::string>, std::string) {
        (void)a.get_window("main")->set_focus();
      },
      std::move(channel), "/"));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  seen->handler({"mirel", "mirel://a"}, "/", "token-1");
  seen->handler({"mirel", "mirel://b"}, "/", "");
  (void)(*built)->get_window("main")->set_focus();  // outside any launch
  // Three focus requests give three entries: "token-1" from the first launch, "" from the second,
  // which had no token, and "" from the direct call. A token left over from the first launch would
  // show up in the second or third place.
  EXPECT_EQ(log->windows[0].log->focus_tokens, (std::vector<std::string>{"token-1", "", ""}));
}

// Launches can arrive from the claim onward, long before a window exists. They have to wait until
// setup has run and then reach the callback in order of arrival.
TEST(single_instance, launches_before_the_application_is_up_wait_for_it_in_order) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  // These two are queued on the fake before the build, so they arrive while the service is
  // claiming its role.
  seen->launches_at_claim = {{{"mirel", "first"}, "/one"}, {{"mirel", "second"}, "/two"}};
  auto journal = std::make_shared<std::vector<std::string>>();
  toolkit::app_builder b;
  b
      .plugin(std::make_unique<services::single_instance>(
          [journal](toolkit::app& a, std::vector<std::string> args, std::string cwd) {
            // Argument 0 is the program name, so args.at(1) is the word that tells the launches
            // apart. The suffix records whether the main window existed at the moment of delivery.
            journal->push_back("launch " + args.at(1) + " in " + cwd +
                               (a.get_window("main") ? " (window exists)" : ""));
          },
          std::make_unique<fake_channel>(services::instance_channel::role::primary, seen), "/"))
      .plugin(std::make_unique<journal_plugin>("later", journal))
      .setup([journal](toolkit::app&) -> result<void> {
        journal->push_back("setup");
        return {};
      });
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  // One more between the build and the loop.
  seen->handler({"mirel", "third"}, "/three", "");
  // Three launches have arrived by now, yet the journal holds just the plugin's initialization:
  // neither the build nor the handler call delivered any.
  EXPECT_EQ(*journal, std::vector<std::string>{"init later"});
  EXPECT_EQ((*built)->run(), 0);
  // Setup comes before the first held launch, so a callback can rely on whatever setup prepared.
  // The launch from between build and run queues behind the two from the claim.
  const std::vector<std::string> expected = {
      "init later", "setup", "launch first in /one (window exists)",
      "launch second in /two (window exists)", "launch third in /three (window exists)"};
  EXPECT_EQ(*journal, expected);
  // Once up, a launch goes straight through.
  seen->handler({"mirel", "fourth"}, "/four", "");
  EXPECT_EQ(journal->back(), "launch fourth in /four (window exists)");
}

// A callback may assume a main window, as the focus test above does. When none can be made, a held
// launch must not be delivered.
TEST(single_instance, held_launches_are_dropped_when_the_window_cannot_be_made) {
  auto log = std::make_shared<backend_log>();
  log->fail_with = "no webview";
  auto seen = std::make_shared<channel_log>();
  seen->launches_at_claim = {{{"mirel", "early"}, "/"}};
  int delivered = 0;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [&delivered](toolkit::app&, std::vector<std::string>, std::string) { ++delivered; },
      std::make_unique<fake_channel>(services::instance_channel::role::primary, seen), "/"));
  // The build succeeds although fail_with is set, since windows are made in run().
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ::testing::internal::CaptureStderr();
  // Status 101 is the start-up failure. The message it prints is captured so that it does not
  // clutter the test output.
  EXPECT_EQ((*built)->run(), 101);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace mirel
