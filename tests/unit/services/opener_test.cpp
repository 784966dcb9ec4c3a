// The system URL opener: which addresses reach the desktop, and its page operation.
#include "services/opener/opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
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

// Checks two gates in front of the desktop's URL launcher, the scheme of the address and a
// throttle on how often addresses may open, and then that pages cannot reach the operation. Each
// test passes parsed addresses to an opener with a fake launcher and reads from a shared log what
// was opened. Throttle tests replace the clock with one they set by hand, so the timing is exact
// and nothing waits. The last test goes through a complete application, where the permission check
// answers before the opener is asked.
struct open_case {
  const char* name;
  const char* address;
  bool launched;
};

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

TEST(opener, hands_only_web_mail_and_phone_addresses_to_the_desktop) {
  for (const auto& c : open_cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own opener: with a shared one the throttle would refuse the second
    // address, which follows at once, whatever its scheme.
    auto log = std::make_shared<testing::opener_log>();
    opener o(false, std::make_unique<testing::fake_url_opener>(log));
    const auto target = url::parse(c.address);
    // Guards the dereference below; even the refused addresses must parse, so that the scheme is
    // what refuses them.
    ASSERT_TRUE(target);
    EXPECT_EQ(o.open_url(*target).ok(), c.launched);
    // The desktop gets the parser's serialized form of the address and not the text as typed.
    EXPECT_EQ(log->opened,
              c.launched ? std::vector<std::string>{target->href()} : std::vector<std::string>{});
  }
}

TEST(opener, reports_the_desktops_failure) {
  auto log = std::make_shared<testing::opener_log>();
  log->fail_with = "no default browser";
  opener o(false, std::make_unique<testing::fake_url_opener>(log));
  const auto r = o.open_url(*url::parse("https://example.com/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().message, "no default browser");
}

// Requests at given times (milliseconds on a fake clock), and which of them reach the desktop.
struct throttle_case {
  const char* name;
  std::vector<std::pair<int, const char*>> requests;
  std::vector<const char*> opened;
};

// Two rules overlap. An address is refused if the previous request came too recently, where 1.5 s
// is too soon and 2 s is enough, and the same address is refused for longer, where 3 s is too soon
// and 5 s is enough. Refused requests count as activity: in the row with five addresses the gaps
// are 1.5 s until 4500, so three are refused, and 7000 opens after 2.5 s of quiet.
const std::vector<throttle_case> throttle_cases = {
    {"one request opens", {{0, "https://a.example/"}}, {"https://a.example/"}},
    {"a storm every 100 ms for four seconds opens once",
     [] {
       std::vector<std::pair<int, const char*>> storm;
       // Makes 40 requests, from 0 to 3900 ms, so the last one is still a repeat of the first.
       for (int t = 0; t < 4000; t += 100) storm.emplace_back(t, "https://a.example/x");
       return storm;
     }(),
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
};

TEST(opener, opens_a_burst_once_and_a_repeated_address_once) {
  for (const auto& c : throttle_cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<testing::opener_log>();
    // The opener's clock reads through this shared pointer, so changing the value moves its time.
    auto now = std::make_shared<launch_throttle::clock::time_point>();
    opener o(false, std::make_unique<testing::fake_url_opener>(log), [now] { return *now; });
    const auto start = *now;
    for (const auto& [at, address] : c.requests) {
      *now = start + std::chrono::milliseconds(at);
      const auto target = url::parse(address);
      ASSERT_TRUE(target) << address;
      (void)o.open_url(*target);
    }
    // Builds strings from the expected literals, so that contents are compared and not pointers.
    EXPECT_EQ(log->opened, std::vector<std::string>(c.opened.begin(), c.opened.end()));
  }
}

TEST(opener, says_why_a_throttled_address_was_not_opened) {
  auto log = std::make_shared<testing::opener_log>();
  // The clock stands still at its epoch. The first request must be admitted even at time zero, and
  // the second comes at the same instant.
  const auto fixed = launch_throttle::clock::time_point{};
  opener o(false, std::make_unique<testing::fake_url_opener>(log), [fixed] { return fixed; });
  const auto target = url::parse("https://a.example/");
  ASSERT_TRUE(o.open_url(*target).ok());
  const auto again = o.open_url(*target);
  ASSERT_FALSE(again.ok());
  // The caller gets a reason of its own, distinct from a failure reported by the desktop.
  EXPECT_EQ(again.err().message, "not opened: an address was opened moments ago");
  EXPECT_EQ(log->opened.size(), 1u);
}

TEST(launch_throttle, remembers_a_bounded_number_of_addresses) {
  auto now = std::make_shared<launch_throttle::clock::time_point>();
  launch_throttle throttle([now] { return *now; });
  // A flood of distinct addresses within one repeat window: the oldest are forgotten, so the very
  // first may open again once the burst has been quiet long enough.
  ASSERT_TRUE(throttle.admit("https://first.example/"));
  for (int i = 0; i < 100; ++i) {
    *now += std::chrono::milliseconds(10);
    // The requests come 10 ms apart, so the burst rule refuses each of them. They are still
    // remembered, which is what pushes the first address out.
    EXPECT_FALSE(throttle.admit("https://a.example/" + std::to_string(i)));
  }
  *now += launch_throttle::burst_gap;
  // About one second plus the burst gap has passed, less than the time for which a repeat is
  // refused. The address is admitted only because its entry was dropped to make room.
  EXPECT_TRUE(throttle.admit("https://first.example/"));
}

TEST(opener, its_page_operation_is_granted_to_no_page) {
  auto log = std::make_shared<testing::opener_log>();
  auto backend = std::make_shared<testing::backend_log>();
  toolkit::app_builder b;
  b.plugin(std::make_unique<opener>(true, std::make_unique<testing::fake_url_opener>(log)));
  auto config = generated::build_configuration();
  ASSERT_TRUE(config.ok());
  auto built = b.build(std::move(config.value()), testing::fake_platform(backend));
  ASSERT_TRUE(built.ok());
  // A reference into built, which keeps ownership and must outlive its use.
  auto& application = **built;
  application.run();
  auto* main = application.get_window("main");
  ASSERT_NE(main, nullptr);
  const std::string page = std::string(generated::app_origin) + "/";
  // Both addresses have schemes the opener would accept, so the refusal comes from the permission
  // check and not from the scheme.
  for (const auto* address : {"https://example.com/", "mailto:a@example.com"}) {
    SCOPED_TRACE(address);
    std::string reply;
    const std::string body = R"({"id":7,"cmd":"plugin:opener|open_url","payload":{"url":")" +
                             std::string(address) + R"("}})";
    application.handle_page_message(*main, page, body, [&reply](std::string r) { reply = r; });
    const auto answer = nlohmann::json::parse(reply);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "Command plugin:opener|open_url not allowed by ACL");
  }
  // The launcher was not reached, so the error reply did not merely follow an opened address.
  EXPECT_TRUE(log->opened.empty());
}

}  // namespace
}  // namespace mirel::services
