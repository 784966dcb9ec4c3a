// The single-instance service in a test application: a later launch hands over before any other
// plugin starts; the primary passes later launches to its callback, holding those that come
// before the application is up, and keeps of each only what lies within the hand-over's bounds.
#include "services/single_instance/single_instance.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/single_instance/hand_over_bounds.hpp"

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

// The fake channel answers the claim with the role it was built with and records what it was asked
// in `seen`. With `handed_over`, the service, registered first, ends start-up, so the builder
// starts neither the next plugin nor the backend. The callback may be null here because this
// process receives no launches.
TEST(single_instance, a_later_launch_hands_over_and_exits_0_before_other_plugins) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel =
      std::make_unique<fake_channel>(services::instance_channel::role::handed_over, seen);
  bool setup_ran = false;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(nullptr, std::move(channel), "/home/u/work"))
      .plugin(std::make_unique<journal_plugin>("later", journal))
      .setup([&](toolkit::app&) -> result<void> {
        // Set from inside the set-up callback, so that its absence can be checked after `run()` as
        // well as after the build.
        setup_ran = true;
        return {};
      });
  // A delivered launch is not an error: the build succeeds and the early exit shows up in what
  // `run()` returns. The arguments given to the fake platform are the ones the channel must see.
  auto built = b.build(testing::test_configuration(), fake_platform(log, {"mirel", "mirel://x?y"}));
  ASSERT_TRUE(built.ok()) << built.err().message;
  // The three claimed values come from three places: the identifier from the configuration, the
  // arguments from the platform and the working directory from the service's constructor.
  EXPECT_EQ(seen->claimed_id, testing::test_identifier);
  EXPECT_EQ(seen->claimed_args, (std::vector<std::string>{"mirel", "mirel://x?y"}));
  EXPECT_EQ(seen->claimed_cwd, "/home/u/work");
  // The journal plugin writes a line when it is initialized, so an empty journal shows that it was
  // not started.
  EXPECT_TRUE(journal->empty());
  EXPECT_FALSE(log->loaded);
  // Start-up ends with status 0 without running the loop: no window, no setup.
  EXPECT_EQ((*built)->run(), 0);
  EXPECT_TRUE(log->windows.empty());
  EXPECT_FALSE(setup_ran);
}

// Here the claim itself fails, so the build fails, in contrast to a launch that was handed over,
// where it succeeds and `run()` returns 0.
TEST(single_instance, a_launch_nobody_took_ends_start_up_with_one_line_saying_so) {
  struct row {
    const char* name;
    error failure;
    std::string said;
    error_kind kind;
  };
  // The error kind selects the wording. `not_handed_over` gets a sentence of its own about the
  // link, with the channel's message in parentheses; an error made without a kind counts as
  // `failed` and gets the general prefix for a plugin that did not initialize.
  const row rows[] = {
      {"the running instance did not take it",
       make_error("the running instance does not answer", error_kind::not_handed_over),
       "mirel: the link was not delivered: the running instance did not take this launch (the "
       "running instance does not answer)",
       error_kind::not_handed_over},
      {"the channel itself failed", make_error("cannot create the instance mutex"),
       "plugin single-instance failed to initialize: cannot create the instance mutex",
       error_kind::failed},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto journal = std::make_shared<std::vector<std::string>>();
    auto log = std::make_shared<backend_log>();
    auto seen = std::make_shared<channel_log>();
    // This error takes precedence over the role given to the fake channel below, so the claim
    // reports a failure and not a hand-over.
    seen->fails_with = r.failure;
    toolkit::app_builder b;
    b
        .plugin(std::make_unique<services::single_instance>(
            nullptr,
            std::make_unique<fake_channel>(services::instance_channel::role::handed_over, seen),
            "/"))
        .plugin(std::make_unique<journal_plugin>("later", journal));
    auto built = b.build(testing::test_configuration(), fake_platform(log, {"mirel", "mirel://x"}));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.err().message, r.said);
    // The kind has to survive the rewording of the message, so that a caller can tell the two
    // failures apart without reading the text.
    EXPECT_EQ(built.err().kind, r.kind);
    EXPECT_TRUE(journal->empty()) << "no plugin after the single-instance service started";
    EXPECT_FALSE(log->loaded);
  }
}

// The primary's side: the test plays a later launch by calling the handler that the service gave
// to the channel.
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
  // Launches are held back until the application is up, so the loop runs before the handler is
  // called. With the fake platform `run()` returns, and the application stays usable afterwards.
  EXPECT_EQ((*built)->run(), 0);
  ASSERT_TRUE(seen->handler);
  // The arguments are the launch's argument list, its working directory and its activation token,
  // which is empty here.
  seen->handler({"mirel", "a", "b"}, "/tmp/somewhere", "");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, (std::vector<std::string>{"mirel", "a", "b"}));
  EXPECT_EQ(launches[0].second, "/tmp/somewhere");
}

// The token belongs to the launch being handled and is taken, not read: the first take empties it,
// and the next one gets an empty string.
TEST(single_instance, a_launch_token_goes_to_one_focus_request_of_that_launch) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel = std::make_unique<fake_channel>(services::instance_channel::role::primary, seen);
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [](toolkit::app& a, std::vector<std::string>, std::string) {
        // Two requests while the launch is handled: only the first gets the token.
        (void)a.get_window("main")->set_focus(a.take_activation_token());
        (void)a.get_window("main")->set_focus(a.take_activation_token());
      },
      std::move(channel), "/"));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  // Asserted here because the first window's log is indexed at the end of the test.
  ASSERT_EQ(log->windows.size(), 1u);
  seen->handler({"mirel", "mirel://a"}, "/", "token-1");
  // A launch without a token must not inherit the one from the launch before it.
  seen->handler({"mirel", "mirel://b"}, "/", "");
  // Outside any launch there is nothing to take.
  (void)(*built)->get_window("main")->set_focus((*built)->take_activation_token());
  // Five requests, in order: two from the first launch, of which the first gets `token-1`; two
  // from the second launch, which had no token; and one made outside any launch.
  EXPECT_EQ(log->windows[0].log->focus_tokens,
            (std::vector<std::string>{"token-1", "", "", "", ""}));
}

// Follows launches that arrive at three moments: during the claim, between the build and `run()`,
// and once the application is up.
TEST(single_instance, launches_before_the_application_is_up_wait_for_it_in_order) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  // The fake delivers these while the service is claiming the instance, which is during the build
  // and before the `later` plugin is initialized.
  seen->launches_at_claim = {{{"mirel", "first"}, "/one"}, {{"mirel", "second"}, "/two"}};
  auto journal = std::make_shared<std::vector<std::string>>();
  toolkit::app_builder b;
  b
      .plugin(std::make_unique<services::single_instance>(
          [journal](toolkit::app& a, std::vector<std::string> args, std::string cwd) {
            // Each entry notes whether the main window existed at that moment, so the journal
            // shows the order and also that the callback had a window to work with.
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
  // The build is done and three launches are waiting, yet none has been delivered: a finished
  // build does not yet count as being up.
  EXPECT_EQ(*journal, std::vector<std::string>{"init later"});
  EXPECT_EQ((*built)->run(), 0);
  // Set-up comes before the held launches, so whatever it prepares is there for the callback. The
  // launch that came after the build queues behind the two from the claim.
  const std::vector<std::string> expected = {
      "init later", "setup", "launch first in /one (window exists)",
      "launch second in /two (window exists)", "launch third in /three (window exists)"};
  EXPECT_EQ(*journal, expected);
  // Once up, a launch goes straight through.
  seen->handler({"mirel", "fourth"}, "/four", "");
  // The entry is there as soon as the handler returns, with no further turn of the loop.
  EXPECT_EQ(journal->back(), "launch fourth in /four (window exists)");
}

// A held launch needs a window to act on. When start-up fails, it must be discarded and not
// delivered to an application without one.
TEST(single_instance, held_launches_are_dropped_when_the_window_cannot_be_made) {
  auto log = std::make_shared<backend_log>();
  // This fails the creation of the window, not the loading of the backend, so the build below
  // still succeeds and the failure shows in `run()`.
  log->fail_with = "no webview";
  auto seen = std::make_shared<channel_log>();
  seen->launches_at_claim = {{{"mirel", "early"}, "/"}};
  int delivered = 0;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [&delivered](toolkit::app&, std::vector<std::string>, std::string) { ++delivered; },
      std::make_unique<fake_channel>(services::instance_channel::role::primary, seen), "/"));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ::testing::internal::CaptureStderr();
  // Standard error is captured around this call to keep the expected failure message out of the
  // test output.
  EXPECT_EQ((*built)->run(), 101);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(delivered, 0);
}

// The hand-over's bounds: each field against its limit, one past it, and text that is not plain
// UTF-8. Fields at fault come out empty; the rest stay as they came.
struct bounds_case {
  // One later launch as it arrives, and what must be left of it. The fields are judged separately,
  // so a fault in one does not touch the other two.
  std::string name;
  std::vector<std::string> args;
  std::string cwd, token;
  // False means that the field must come out empty. The arguments are kept or dropped as a whole,
  // so one flag covers the list.
  bool args_kept, cwd_kept, token_kept;
  std::string line;  // what the running instance says it dropped, empty for nothing
};

// Lengths are built from the constants, but the expected messages spell out the numbers, so
// changing a limit means changing both. Arguments are numbered from 0. In the 6 MiB row each
// argument is 131071 bytes: 48 of them make 6291408, still within 6291456, and the next one,
// argument 48, brings the sum to 6422479. The row with a NUL in the token passes its length of 5,
// because a plain literal would end at the NUL.
std::vector<bounds_case> bounds_cases() {
  using services::max_activation_token;
  using services::max_argument;
  using services::max_arguments;
  using services::max_working_directory;
  // Two arguments, numbers 0 and 1, so whatever `with` appends first is the `argument 2` named in
  // the messages.
  const std::vector<std::string> link = {"/usr/bin/mirel", "mirel://auth/callback?code=abc"};
  // Copies the base list and appends to the copy, which keeps the rows independent of each other.
  auto with = [&](std::vector<std::string> extra) {
    auto args = link;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::string x_startup_id = "xdg-open-4242-host-mirel-3_TIME123456";
  const std::string prefix = "mirel: dropped from a later launch: ";
  return {
      {"a real launch keeps everything", link, "/home/u", x_startup_id, true, true, true, ""},
      {"no token, no arguments", {}, "/", "", true, true, true, ""},
      {"non-ASCII text is kept", with({"/home/u/Bücher/€𝄞"}), "/home/u/Bücher", "token-é", true,
       true, true, ""},
      {"a token at the limit", link, "/", std::string(max_activation_token, 't'), true, true, true,
       ""},
      {"a token one byte past it", link, "/", std::string(max_activation_token + 1, 't'), true,
       true, false, prefix + "the activation token (1025 bytes, limit 1024)"},
      {"a 5 kB token", link, "/", std::string(5000, 't'), true, true, false,
       prefix + "the activation token (5000 bytes, limit 1024)"},
      {"a token not UTF-8", link, "/", "abc\xff", true, true, false,
       prefix + "the activation token (not plain UTF-8)"},
      {"a token holding a NUL", link, "/", std::string("ab\0cd", 5), true, true, false,
       prefix + "the activation token (not plain UTF-8)"},
      {"a working directory at the limit", link, "/" + std::string(max_working_directory - 1, 'd'),
       "", true, true, true, ""},
      {"a working directory one byte past it", link, "/" + std::string(max_working_directory, 'd'),
       "", true, false, true, prefix + "the working directory (4096 bytes, limit 4095)"},
      {"a working directory in Latin-1", link, "/home/\xe9t\xe9", "", true, false, true,
       prefix + "the working directory (not plain UTF-8)"},
      {"an argument at the limit", with({std::string(max_argument, 'a')}), "/", "", true, true,
       true, ""},
      {"an argument one byte past it drops them all", with({std::string(max_argument + 1, 'a')}),
       "/", "", false, true, true,
       prefix + "the arguments (argument 2 is 131072 bytes, limit 131071)"},
      {"one argument not UTF-8 drops them all", with({"\xc0\xaf"}), "/", "", false, true, true,
       prefix + "the arguments (argument 2 is not plain UTF-8)"},
      {"as many arguments as the limit", std::vector<std::string>(max_arguments, "a"), "/", "",
       true, true, true, ""},
      {"one argument more", std::vector<std::string>(max_arguments + 1, "a"), "/", "", false, true,
       true, prefix + "the arguments (1025 of them, limit 1024)"},
      {"long arguments past 6 MiB together",
       std::vector<std::string>(50, std::string(max_argument, 'a')), "/", "", false, true, true,
       prefix + "the arguments (6422479 bytes up to argument 48, limit 6291456)"},
      {"every field at fault, said on one line", with({"\xff"}), std::string(5000, 'd'),
       std::string(2000, 't'), false, false, false,
       prefix + "the arguments (argument 2 is not plain UTF-8), the working directory (5000 bytes, "
                "limit 4095), the activation token (2000 bytes, limit 1024)"},
  };
}

// Calls the bounding functions directly, without an application; the last test in this group
// checks that the service applies them.
TEST(hand_over_bounds, keeps_each_field_within_its_limit_and_drops_the_rest) {
  for (const auto& c : bounds_cases()) {
    SCOPED_TRACE(c.name);
    // The views point into the row's own strings, which live as long as the table does.
    const std::vector<std::string_view> views(c.args.begin(), c.args.end());
    const auto kept = services::bound_hand_over({views, c.cwd, c.token});
    EXPECT_EQ(kept.args, c.args_kept ? c.args : std::vector<std::string>{});
    EXPECT_EQ(kept.cwd, c.cwd_kept ? c.cwd : "");
    EXPECT_EQ(kept.activation_token, c.token_kept ? c.token : "");
    // All dropped fields share one line, without a line break at its end. When nothing was dropped
    // the text is empty, so there is nothing to print.
    EXPECT_EQ(services::describe_dropped(kept.dropped), c.line);
  }
}

// Two conditions in one check: the text must be well-formed UTF-8, and it must not contain a NUL,
// although a NUL is valid UTF-8.
TEST(hand_over_bounds, plain_utf8_is_well_formed_text_without_a_nul) {
  struct utf8_case {
    // Views and not C strings, so that a row can hold a NUL by giving its length; the view made
    // from a plain literal stops at the first NUL.
    std::string_view name, text;
    bool plain;
  };
  // The overlong forms, the surrogate and the value past the last code point all have the right
  // pattern of lead and continuation bits. Matching those patterns is therefore not enough: the
  // check must also look at the range of the value.
  const utf8_case cases[] = {
      {"empty", "", true},
      {"ASCII", "mirel://cb?code=1", true},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", true},
      {"the last code point", "\xf4\x8f\xbf\xbf", true},
      {"a NUL", std::string_view("a\0b", 3), false},
      {"a lone continuation byte", "\x80", false},
      {"an overlong slash", "\xc0\xaf", false},
      {"an overlong three-byte form", "\xe0\x80\xaf", false},
      {"an overlong four-byte form", "\xf0\x80\x80\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a lead byte that never starts a sequence", "\xf5\x80\x80\x80", false},
      {"cut short at the end", "ok\xe2\x82", false},
      {"a missing continuation", "\xe2\x28\xa1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(services::is_plain_utf8(c.text), c.plain);
  }
}

// The fake channel passes on whatever the test gives it, so the limits seen here are applied by
// the service itself, whichever channel is in use.
TEST(single_instance, a_launch_is_bounded_before_the_callback_or_a_window_sees_it) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel = std::make_unique<fake_channel>(services::instance_channel::role::primary, seen);
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [&launches](toolkit::app& a, std::vector<std::string> args, std::string cwd) {
        launches.emplace_back(std::move(args), std::move(cwd));
        (void)a.get_window("main")->set_focus(a.take_activation_token());
      },
      std::move(channel), "/"));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  ::testing::internal::CaptureStderr();
  // A backend whose receiver let these through: the link goes on without the oversized token; the
  // arguments beside one that is not UTF-8 go as a whole.
  seen->handler({"mirel", "mirel://a"}, "/home/u", std::string(5000, 't'));
  // The one bad argument empties the whole list, but the working directory and the token are
  // within bounds and still go through.
  seen->handler({"mirel", "mirel://b", "\xff"}, "/home/u", "token-2");
  // One line for each launch that lost something, in order of arrival. The capture starts after
  // `run()`, so start-up output cannot mix with it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "mirel: dropped from a later launch: the activation token (5000 bytes, limit 1024)\n"
            "mirel: dropped from a later launch: the arguments (argument 2 is not plain UTF-8)\n");
  // Both launches arrive although each lost a field. A callback must therefore cope with an empty
  // argument list, as the second launch shows.
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].first, (std::vector<std::string>{"mirel", "mirel://a"}));
  EXPECT_EQ(launches[1].first, std::vector<std::string>{});
  EXPECT_EQ(launches[1].second, "/home/u");
  // The first launch still asks for focus, with an empty token in place of the oversized one; the
  // second keeps its token despite losing its arguments.
  EXPECT_EQ(log->windows[0].log->focus_tokens, (std::vector<std::string>{"", "token-2"}));
}

}  // namespace
}  // namespace mirel
