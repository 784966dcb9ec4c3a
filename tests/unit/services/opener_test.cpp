// The system URL opener: which addresses reach the desktop, and its page operation.
#include "services/opener/opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/fake_url_opener.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "toolkit/app.hpp"
#include "url/url.hpp"

namespace mirel::services {
namespace {

// Each table row below drives one opener on a fake desktop, and the fake's log shows what was
// launched. For this row type, `launched` is checked twice: as the success of `open_url` and as
// the presence of the address in that log. A refusal that still launched something would therefore
// fail.
struct open_case {
  const char* name;
  const char* address;
  bool launched;
};

// The refused rows must be addresses that `url::parse` accepts, because the test asserts the parse
// first; the refusal then comes from `open_url` and not from the parser. The https row carries a
// query and a fragment, so the log also shows that both reach the desktop.
const std::vector<open_case> open_cases = {
    {"https", "https://login.idp.example/auth/v1/authorize?x=1#f", true},
    {"http", "http://example.com/", true},
    {"mailto", "mailto:someone@example.com", true},
    {"tel", "tel:+100", true},
    {"file", "file:///etc/passwd", false},
    {"javascript", "javascript:alert(1)", false},
    {"a custom scheme", "someproto://login.idp.example/auth/v1/authorize", false},
    {"our own scheme", "mirel://cb?code=1", false},
    {"data", "data:text/html,hi", false},
};

// Every row asks without a user gesture, so an allowed scheme opens on a page's first request
// alone. Each row also builds a new opener; with one shared opener, the throttle would refuse the
// http row right after the https one.
TEST(opener, hands_only_web_mail_and_phone_addresses_to_the_desktop) {
  for (const auto& c : open_cases) {
    SCOPED_TRACE(c.name);
    // The opener owns the fake through a unique_ptr, so the log is shared separately and stays
    // readable after the fake has been moved in.
    auto log = std::make_shared<testing::opener_log>();
    opener o(false, std::make_unique<testing::fake_url_opener>(log));
    const auto target = url::parse(c.address);
    ASSERT_TRUE(target);
    EXPECT_EQ(o.open_url(*target, toolkit::user_gesture::no).ok(), c.launched);
    // The expectation is the parsed form, `href()`, and not the row's text, so a change of
    // spelling made by the parser does not count as a difference. A refused row must leave the log
    // empty.
    EXPECT_EQ(log->opened,
              c.launched ? std::vector<std::string>{target->href()} : std::vector<std::string>{});
  }
}

TEST(opener, reports_the_desktops_failure) {
  auto log = std::make_shared<testing::opener_log>();
  // This makes the fake's launch fail. The scheme is allowed and the request is the opener's
  // first, so neither the scheme rule nor the throttle can be the source of the error checked
  // below.
  log->fail_with = "no default browser";
  opener o(false, std::make_unique<testing::fake_url_opener>(log));
  const auto r = o.open_url(*url::parse("https://example.com/"), toolkit::user_gesture::yes);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().message, "no default browser");
}

// Requests at given times (milliseconds on a fake clock), without a user gesture unless marked,
// and which of them reach the desktop.
struct timed_request {
  // Counted from the start of the case, not from the request before: 300 followed by 600 means a
  // gap of 300 ms.
  int at;
  const char* address;
  // A row that gives just a time and an address is a request no user asked for; a bare gesture
  // converts to an attribution without a press number.
  toolkit::attribution by = toolkit::user_gesture::no;
};

struct throttle_case {
  const char* name;
  // Requests run in this order on one opener, so each outcome depends on those before it. Times
  // must not decrease, since the fake clock is set straight from them.
  std::vector<timed_request> requests;
  std::vector<const char*> opened;
};

// A gesture without a press number leaves time as the means to tell one action from the next. In
// the table, launches at 0 and 1000 ms both open, while those at 0, 20 and 999 ms after the first
// do not.
constexpr auto by_user = toolkit::user_gesture::yes;
// Treated like no gesture at all: the burst rule and the budget of three a minute both apply to
// it.
constexpr auto unsure = toolkit::user_gesture::unknown;
// The user's, following the window's press number `n`: within its span only, or vouched for by
// the webview's own gesture flag.
toolkit::attribution press(std::uint64_t n) { return {toolkit::user_gesture::yes, n}; }
// A press has one launch for a navigation merely within its span and one for a vouched one. In the
// table, press 1 opens a frame's address at 0 ms and the vouched sign-in at 20 ms, then nothing at
// 40 or 60 ms. If the vouched navigation comes first, a later one within the span is refused.
toolkit::attribution vouched(std::uint64_t n) { return {toolkit::user_gesture::yes, n, true}; }

// One request every `every` ms from 0 until `until`, each to a new address.
std::vector<timed_request> storm(int every, int until, const char* address = "https://a.example/") {
  // The end is exclusive: `storm(100, 4000)` makes 40 requests, at 0, 100 and so on up to 3900 ms.
  // All of them carry the single address passed in. `every` must be positive, or the loop does not
  // reach `until`.
  std::vector<timed_request> out;
  for (int t = 0; t < until; t += every) out.push_back({t, address});
  return out;
}

// The rows sit close to the limits. For a page, 2000 ms of quiet ends a burst and 1500 ms does
// not; the same address is a repeat at 3000 ms and opens at 5000 ms. Quiet is counted from the
// last request, even a refused one: after requests at 0, 1500, 3000 and 4500 ms, the one at 7000
// ms opens. The budget is three launches in a sliding minute: with launches at 0, 2100 and 4200
// ms, the request at 57900 ms is refused, and the one at 60000 ms opens because the first launch
// has just left the window.
const std::vector<throttle_case> throttle_cases = {
    {"one request opens", {{0, "https://a.example/"}}, {"https://a.example/"}},
    {"a storm every 100 ms for four seconds opens once",
     storm(100, 4000, "https://a.example/x"),
     {"https://a.example/x"}},
    {"a burst of different addresses opens its first only",
     {{0, "https://a.example/1"}, {300, "https://a.example/2"}, {600, "https://b.example/"}},
     {"https://a.example/1"}},
    {"the same address after 3 s is still a repeat",
     {{0, "https://a.example/"}, {3000, "https://a.example/"}},
     {"https://a.example/"}},
    {"the same address after 5 s opens again",
     {{0, "https://a.example/"}, {5000, "https://a.example/"}},
     {"https://a.example/", "https://a.example/"}},
    {"another address after 2 s of quiet opens",
     {{0, "https://a.example/"}, {2000, "https://b.example/"}},
     {"https://a.example/", "https://b.example/"}},
    {"refused requests keep the burst going",
     {{0, "https://a.example/"},
      {1500, "https://b.example/"},
      {3000, "https://c.example/"},
      {4500, "https://d.example/"},
      {7000, "https://e.example/"}},
     {"https://a.example/", "https://e.example/"}},
    {"the query and fragment make another address",
     {{0, "https://a.example/?x=1"},
      {2500, "https://a.example/?x=2"},
      {5000, "https://a.example/?x=2#f"}},
     {"https://a.example/?x=1", "https://a.example/?x=2", "https://a.example/?x=2#f"}},
    {"a refused scheme does not start a burst",
     {{0, "file:///etc/passwd"}, {10, "https://a.example/"}},
     {"https://a.example/"}},
    // What no user asked for opens a few times a minute, however slowly it is asked.
    {"requests just slower than a burst open three times a minute",
     {{0, "https://a.example/1"},
      {2100, "https://a.example/2"},
      {4200, "https://a.example/3"},
      {6300, "https://a.example/4"},
      {30000, "https://a.example/5"},
      {57900, "https://a.example/6"},
      {60000, "https://a.example/7"},
      {62100, "https://a.example/8"},
      {64200, "https://a.example/9"}},
     {"https://a.example/1", "https://a.example/2", "https://a.example/3", "https://a.example/7",
      "https://a.example/8", "https://a.example/9"}},
    {"refused requests do not spend the budget",
     {{0, "https://a.example/1"},
      {1000, "https://a.example/2"},
      {3000, "https://a.example/3"},
      {3500, "https://a.example/4"},
      {6000, "https://a.example/5"}},
     {"https://a.example/1", "https://a.example/3", "https://a.example/5"}},
    {"an unknown gesture counts as none",
     {{0, "https://a.example/1", unsure},
      {500, "https://a.example/2", unsure},
      {3000, "https://a.example/3", unsure},
      {6000, "https://a.example/4", unsure},
      {9000, "https://a.example/5", unsure}},
     {"https://a.example/1", "https://a.example/3", "https://a.example/4"}},
    // What the user asked for opens: within a burst, after a repeat, past the budget.
    {"a user's request in a page's burst opens",
     {{0, "https://a.example/"}, {300, "https://b.example/", by_user}},
     {"https://a.example/", "https://b.example/"}},
    {"the user's same address again opens",
     {{0, "https://a.example/", by_user}, {1000, "https://a.example/", by_user}},
     {"https://a.example/", "https://a.example/"}},
    {"a user's request after the budget is spent opens",
     {{0, "https://a.example/1"},
      {2100, "https://a.example/2"},
      {4200, "https://a.example/3"},
      {6300, "https://a.example/4"},
      {6400, "https://a.example/5", by_user}},
     {"https://a.example/1", "https://a.example/2", "https://a.example/3", "https://a.example/5"}},
    {"a user's launches spend nothing of the page's budget",
     {{0, "https://u.example/1", by_user},
      {1000, "https://u.example/2", by_user},
      {2000, "https://u.example/3", by_user},
      {4000, "https://a.example/1"},
      {6100, "https://a.example/2"},
      {8200, "https://a.example/3"}},
     {"https://u.example/1", "https://u.example/2", "https://u.example/3", "https://a.example/1",
      "https://a.example/2", "https://a.example/3"}},
    {"a user's launches less than a second apart are one action",
     {{0, "https://a.example/1", by_user},
      {0, "https://a.example/2", by_user},
      {20, "https://a.example/3", by_user},
      {999, "https://a.example/4", by_user},
      {1000, "https://a.example/5", by_user}},
     {"https://a.example/1", "https://a.example/5"}},
    // A press opens once, however many navigations follow it; each new press opens.
    {"one press opens once, whatever follows it",
     {{0, "https://a.example/1", press(1)},
      {40, "https://a.example/2", press(1)},
      {3000, "https://a.example/3", press(1)},
      {4900, "https://a.example/4", press(1)}},
     {"https://a.example/1"}},
    {"each of five presses opens, however close",
     {{0, "https://a.example/1", press(1)},
      {300, "https://a.example/2", press(2)},
      {600, "https://a.example/3", press(3)},
      {900, "https://a.example/4", press(4)},
      {1200, "https://a.example/5", press(5)}},
     {"https://a.example/1", "https://a.example/2", "https://a.example/3", "https://a.example/4",
      "https://a.example/5"}},
    {"what came within a press's span leaves the press's own navigation its launch",
     {{0, "https://frame.example/1", press(1)},
      {20, "https://a.example/sign-in", vouched(1)},
      {40, "https://frame.example/2", press(1)},
      {60, "https://a.example/again", vouched(1)}},
     {"https://frame.example/1", "https://a.example/sign-in"}},
    {"a press's own navigation, then nothing else of that press",
     {{0, "https://a.example/sign-in", vouched(1)}, {300, "https://frame.example/1", press(1)}},
     {"https://a.example/sign-in"}},
    {"a press's launch and then the webview's bare gesture are one action",
     {{0, "https://a.example/1", press(1)}, {500, "https://a.example/2", by_user}},
     {"https://a.example/1"}},
    {"a press spent, the page's budget is still the page's",
     {{0, "https://a.example/1", press(1)},
      {200, "https://a.example/2", press(1)},
      {2500, "https://a.example/3"}},
     {"https://a.example/1", "https://a.example/3"}},
    {"a page's request right after a user's is in the same burst",
     {{0, "https://a.example/", by_user}, {1500, "https://b.example/"}},
     {"https://a.example/"}},
};

// Each case gets its own opener, log and clock, so bursts, budgets and spent presses carry over
// between the requests of a case but not into the next case.
TEST(opener, opens_what_the_user_asked_for_and_bounds_the_rest) {
  for (const auto& c : throttle_cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<testing::opener_log>();
    // The clock function captures this pointer by value, so writing to `*now` changes the time the
    // opener reads on its next request, without any real waiting.
    auto now = std::make_shared<launch_throttle::clock::time_point>();
    opener o(false, std::make_unique<testing::fake_url_opener>(log), [now] { return *now; });
    // Saved before the loop because `*now` is overwritten for each request, and the row times are
    // offsets from this one point.
    const auto start = *now;
    for (const auto& r : c.requests) {
      *now = start + std::chrono::milliseconds(r.at);
      // Unlike an EXPECT, the assertion on this result leaves the whole test, so an address that
      // does not parse also stops the cases after it.
      const auto target = url::parse(r.address);
      ASSERT_TRUE(target) << r.address;
      (void)o.open_url(*target, r.by);
    }
    // The whole launch history is compared, including order and duplicates: an address that opens
    // twice must be listed twice. The results of `open_url` are ignored above because this list
    // already tells which requests were refused.
    EXPECT_EQ(log->opened, std::vector<std::string>(c.opened.begin(), c.opened.end()));
  }
}

// The table test looks at what was launched; this one pins the message that the refused caller
// gets.
TEST(opener, says_why_a_throttled_address_was_not_opened) {
  auto log = std::make_shared<testing::opener_log>();
  // The clock stands still, so the second request comes 0 ms after the first, within the burst and
  // to the same address.
  const auto fixed = launch_throttle::clock::time_point{};
  opener o(false, std::make_unique<testing::fake_url_opener>(log), [fixed] { return fixed; });
  const auto target = url::parse("https://a.example/");
  ASSERT_TRUE(o.open_url(*target, toolkit::user_gesture::no).ok());
  const auto again = o.open_url(*target, toolkit::user_gesture::no);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.err().message, "not opened: an address was opened moments ago");
  // The first request launched and the second must not have reached the fake.
  EXPECT_EQ(log->opened.size(), 1u);
}

// Drives the throttle directly, without an opener or a desktop: `admit` both answers and records
// the request, so the order of the calls and the clock steps between them matter.
TEST(launch_throttle, remembers_a_bounded_number_of_addresses) {
  auto now = std::make_shared<launch_throttle::clock::time_point>();
  launch_throttle throttle([now] { return *now; });
  constexpr auto page = launch_throttle::asker::page;
  // A flood of distinct addresses within one repeat window: the oldest are forgotten, so the very
  // first may open again once the burst has been quiet long enough.
  ASSERT_TRUE(throttle.admit("https://first.example/", page));
  // These requests come 10 ms apart, so each is refused as part of the burst. They are still
  // remembered, and that pushes the first address out. The loop takes 1000 ms in all.
  for (int i = 0; i < 100; ++i) {
    *now += std::chrono::milliseconds(10);
    EXPECT_FALSE(throttle.admit("https://a.example/" + std::to_string(i), page));
  }
  *now += launch_throttle::burst_gap;
  // The table shows that 2000 ms of quiet is enough, so this comes at most 3000 ms after the first
  // launch. A remembered address would still count as a repeat then, so being admitted shows that
  // it was forgotten.
  EXPECT_TRUE(throttle.admit("https://first.example/", page));
}

// Runs a request through a whole application, so the access check in front of the plugin is tested
// and not just the plugin itself.
TEST(opener, its_page_operation_is_granted_to_no_page) {
  auto log = std::make_shared<testing::opener_log>();
  auto backend = std::make_shared<testing::backend_log>();
  toolkit::app_builder b;
  b.plugin(std::make_unique<opener>(true, std::make_unique<testing::fake_url_opener>(log)));
  // The generated configuration is used instead of the test one, because the grants under test are
  // the ones it contains.
  auto config = generated::build_configuration();
  ASSERT_TRUE(config.ok());
  auto built = b.build(std::move(config.value()), testing::fake_platform(backend));
  ASSERT_TRUE(built.ok());
  auto& application = **built;
  // The windows are made by `run()`, so both `get_window("main")` and the recorded page hooks
  // depend on this call coming first.
  application.run();
  auto* main = application.get_window("main");
  ASSERT_NE(main, nullptr);
  // The request claims to come from the application's own origin, so a foreign page address cannot
  // be the reason for the refusal.
  const std::string page = std::string(generated::app_origin) + "/";
  // Both schemes are ones the opener would launch, which leaves the missing grant as the reason
  // for the refusal.
  for (const auto* address : {"https://example.com/", "mailto:a@example.com"}) {
    SCOPED_TRACE(address);
    std::string reply;
    // The address is pasted into the JSON without escaping, so addresses added to the list must
    // not contain quotes or backslashes.
    const std::string body = R"({"id":7,"cmd":"plugin:opener|open_url","payload":{"url":")" +
                             std::string(address) + R"("}})";
    backend->windows.at(0).hooks.on_page_message(*main, toolkit::request_sender::page, page, body,
                                                 [&reply](std::string r) { reply = r; });
    // The reply must have arrived before `on_page_message` returned; if it had not, parsing the
    // empty string would throw.
    const auto answer = nlohmann::json::parse(reply);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "Command plugin:opener|open_url not allowed by ACL");
  }
  // The refusal has to come before the plugin acts: an error reply alone would not rule out a
  // launch.
  EXPECT_TRUE(log->opened.empty());
}

}  // namespace
}  // namespace mirel::services
