// The recovery policy every backend follows: back-off timing, when a page whose process ended is
// reloaded, where the window goes back to, and when the error page shows and the window retries.
#include "toolkit/recovery_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mirel::toolkit {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

TEST(backoff, doubles_from_the_first_delay_up_to_the_cap) {
  backoff b(1s, 4s, 100, 60s);
  const auto t0 = backoff::clock::time_point{} + 1h;
  std::vector<ms> got;
  for (int i = 0; i < 5; ++i) got.push_back(b.next_delay(t0 + i * 10s));
  EXPECT_EQ(got, (std::vector<ms>{1s, 2s, 4s, 4s, 4s}));
  b.succeeded();
  EXPECT_EQ(b.next_delay(t0 + 60s), ms(1s));
}

// A page whose process ends `up` after each load, from `start` on, for `span`: the reloads the
// policy grants, each when it runs.
std::vector<backoff::clock::time_point> reloads_of_a_page_that_ends_after(
    reload_policy& policy, backoff::clock::time_point start, backoff::clock::duration up,
    backoff::clock::duration span) {
  std::vector<backoff::clock::time_point> reloads;
  auto now = start;
  while (now - start < span) {
    const auto delay = policy.next_reload(now);
    if (!delay) break;
    reloads.push_back(now + *delay);
    now += *delay + up;
  }
  return reloads;
}

TEST(reload_policy, a_process_that_dies_at_once_is_reloaded_three_times_then_not_again) {
  auto policy = web_process_reloads();
  const auto start = backoff::clock::time_point{} + 1h;
  const auto reloads = reloads_of_a_page_that_ends_after(policy, start, 0s, 5min);
  ASSERT_EQ(reloads.size(), 3u);
  EXPECT_EQ(reloads[0] - start, 1s) << "the first reload comes quickly";
  EXPECT_EQ(reloads[1] - reloads[0], 2s);
  EXPECT_EQ(reloads[2] - reloads[1], 4s);
  // The user brings the page back from the error page; it ends again within the minute.
  EXPECT_EQ(policy.next_reload(reloads[2] + 59s), std::nullopt);
}

TEST(reload_policy, the_cap_holds_across_loads_until_a_page_stays_up_a_minute) {
  struct page_case {
    std::chrono::seconds up;  // how long each load stays up before its process ends
    std::size_t reloads;      // how many the policy grants within ten minutes
  };
  // Up to 59 s, each load succeeded and still the reloads stop; from a minute on each holds.
  const page_case cases[] = {{0s, 3}, {10s, 3}, {30s, 3}, {59s, 3}, {60s, 10}, {5min, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.up.count());
    auto policy = web_process_reloads();
    const auto reloads =
        reloads_of_a_page_that_ends_after(policy, backoff::clock::time_point{} + 1h, c.up, 10min);
    EXPECT_EQ(reloads.size(), c.reloads);
    for (std::size_t i = 3; i < reloads.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(reloads[i] - reloads[i - 3], 60s) << "four reloads within a minute";
    }
  }
}

TEST(reload_policy, the_delay_starts_afresh_only_after_the_page_stayed_up_a_minute) {
  struct stay_case {
    std::chrono::seconds up;  // since the last reload, before the process ends again
    std::chrono::milliseconds delay;
  };
  const stay_case cases[] = {{0s, 4s}, {30s, 4s}, {59s, 4s}, {60s, 1s}, {10min, 1s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.up.count());
    auto policy = web_process_reloads();
    auto now = backoff::clock::time_point{} + 1h;
    // Two reloads, each ending at once.
    now += *policy.next_reload(now);
    now += *policy.next_reload(now);
    EXPECT_EQ(policy.next_reload(now + c.up), std::optional<reload_policy::duration>(c.delay));
  }
}

TEST(reload_policy, reloads_again_when_a_page_brought_back_later_ends) {
  auto policy = web_process_reloads();
  const auto start = backoff::clock::time_point{} + 1h;
  const auto reloads = reloads_of_a_page_that_ends_after(policy, start, 0s, 5min);
  ASSERT_EQ(reloads.size(), 3u);
  // The user asked for the page again and it stayed up a while before its process ended.
  EXPECT_EQ(policy.next_reload(reloads[2] + 2min), std::optional<reload_policy::duration>(1s));
}

TEST(backoff, unreachable_retries_keep_going_every_thirty_seconds_at_most) {
  auto b = unreachable_backoff();
  auto now = backoff::clock::time_point{} + 1h;
  ms last{};
  for (int i = 0; i < 50; ++i) {
    last = b.next_delay(now);
    now += last;
  }
  EXPECT_EQ(last, ms(30s));
}

struct address_case {
  const char* name;
  const char* shown;
  const char* expected;
};

TEST(recovery_address, keeps_pages_of_the_app_origin_only) {
  const std::string origin = "https://app.example";
  const address_case cases[] = {
      {"the root", "https://app.example/", "https://app.example/"},
      {"a page with query and fragment", "https://app.example/a/b?c=1#d",
       "https://app.example/a/b?c=1#d"},
      {"another origin", "https://other.example/", "https://app.example/"},
      {"a host that only begins with the app's", "https://app.example.evil/x",
       "https://app.example/"},
      {"plain http of the same host", "http://app.example/x", "https://app.example/"},
      {"another port", "https://app.example:8443/x", "https://app.example/"},
      {"a sub-domain", "https://sub.app.example/", "https://app.example/"},
      {"user information", "https://app.example@evil.example/", "https://app.example/"},
      {"the host in capitals", "https://APP.Example/x", "https://app.example/x"},
      {"the scheme's own port spelled out", "https://app.example:443/x", "https://app.example/x"},
      {"a blob of the app origin", "blob:https://app.example/0b7e", "https://app.example/"},
      {"the error page", "about:blank", "https://app.example/"},
      {"nothing", "", "https://app.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recovery_address(c.shown, origin), c.expected);
  }
}

// A window driven through the policy as a backend would drive it, with the steps it was told.
class recovering_window {
 public:
  recovering_window() : m_policy("https://app.example") {}

  page_recovery_policy& policy() { return m_policy; }
  page_recovery_policy::clock::time_point now() const { return m_now; }
  void wait(ms d) { m_now += d; }

  // Carries out a step; the error page the backend was asked for commits at once.
  recovery_step apply(recovery_step step) {
    if (step.error_page) m_policy.committed(m_now, error_page_address, 0);
    return step;
  }
  recovery_step ended(std::string_view shown) {
    return apply(m_policy.process_ended(m_now, shown));
  }

 private:
  page_recovery_policy m_policy;
  page_recovery_policy::clock::time_point m_now = page_recovery_policy::clock::time_point{} + 1h;
};

bool says(const recovery_step& step, std::string_view text) {
  return step.error_page && step.error_page->find(text) != std::string::npos;
}

TEST(page_recovery_policy, a_process_that_keeps_ending_is_reloaded_then_given_up) {
  recovering_window w;
  const auto first = w.ended("https://app.example/inbox?x=1");
  ASSERT_TRUE(first.retry);
  EXPECT_EQ(first.retry->delay, ms(1s));
  EXPECT_EQ(first.retry->address, "https://app.example/inbox?x=1") << "the page it showed";
  EXPECT_FALSE(first.error_page) << "a short wait shows no error page";
  w.wait(1s);
  w.policy().committed(w.now(), "https://app.example/inbox?x=1", 200);
  const auto second = w.ended("https://app.example/inbox?x=1");
  ASSERT_TRUE(second.retry);
  EXPECT_EQ(second.retry->delay, ms(2s));
  w.wait(2s);
  w.policy().committed(w.now(), "https://app.example/inbox?x=1", 200);
  const auto third = w.ended("https://app.example/inbox?x=1");
  ASSERT_TRUE(third.retry);
  EXPECT_EQ(third.retry->delay, ms(4s));
  EXPECT_TRUE(says(third, "The page stopped unexpectedly")) << "a long wait shows the page";
  EXPECT_TRUE(w.policy().showing_error_page());
  w.wait(4s);
  w.policy().committed(w.now(), "https://app.example/inbox?x=1", 200);
  const auto fourth = w.ended("https://app.example/inbox?x=1");
  EXPECT_FALSE(fourth.retry);
  EXPECT_TRUE(fourth.cancel_retry);
  EXPECT_TRUE(says(fourth, "The page keeps stopping"));
  EXPECT_TRUE(says(fourth, "href=\"https://app.example/inbox?x=1\">Try again"));
  EXPECT_FALSE(w.apply(w.policy().network_changed(true)).retry)
      << "a returning network does not bring back a page whose process keeps ending";
}

TEST(page_recovery_policy, a_page_of_another_origin_goes_back_to_the_app_root) {
  recovering_window w;
  const auto step = w.ended("https://other.example/x");
  ASSERT_TRUE(step.retry);
  EXPECT_EQ(step.retry->address, "https://app.example/");
  recovering_window blank;
  EXPECT_EQ(blank.ended("").retry->address, "https://app.example/") << "nothing shown";
}

TEST(page_recovery_policy, an_unreachable_origin_shows_the_page_and_retries_with_back_off) {
  recovering_window w;
  auto step = w.policy().load_failed(w.now(), failure_kind::unreachable, "https://app.example/a",
                                     "Could not connect: Connection refused");
  ASSERT_TRUE(step);
  w.apply(*step);
  EXPECT_TRUE(says(*step, "Can&#39;t reach app.example"));
  EXPECT_TRUE(says(*step, "Connection refused"));
  ASSERT_TRUE(step->retry);
  EXPECT_EQ(step->retry->delay, ms(2s));
  EXPECT_EQ(step->retry->address, "https://app.example/a");
  EXPECT_TRUE(w.policy().showing_error_page());
  w.wait(2s);
  step = w.policy().load_failed(w.now(), failure_kind::unreachable, "https://app.example/a", "");
  EXPECT_EQ(step->retry->delay, ms(4s));
  w.apply(*step);
  // The network comes back: the retry runs at once, at the same address.
  const auto now = w.policy().network_changed(true);
  ASSERT_TRUE(now.retry);
  EXPECT_EQ(now.retry->delay, ms(0));
  EXPECT_EQ(now.retry->address, "https://app.example/a");
  EXPECT_FALSE(w.policy().network_changed(false).retry) << "a network that went away";
  // The app answers: the retry is dropped and the back-off starts afresh.
  const auto loaded = w.policy().committed(w.now(), "https://app.example/a", 200);
  EXPECT_TRUE(loaded.cancel_retry);
  EXPECT_FALSE(loaded.error_page);
  EXPECT_FALSE(w.policy().showing_error_page());
  EXPECT_FALSE(w.policy().network_changed(true).retry) << "nothing to retry";
  step = w.policy().load_failed(w.now(), failure_kind::unreachable, "https://app.example/a", "");
  EXPECT_EQ(step->retry->delay, ms(2s));
}

TEST(page_recovery_policy, each_failure_says_what_failed) {
  struct failure_case {
    const char* name;
    failure_kind kind;
    const char* address;
    unsigned status;  // for a committed document; 0 for a failed load
    const char* headline;
    const char* detail;
  };
  const failure_case cases[] = {
      {"unreachable", failure_kind::unreachable, "https://app.example/", 0,
       "Can&#39;t reach app.example", "Name not resolved"},
      {"untrusted", failure_kind::untrusted, "https://app.example/", 0,
       "The connection to app.example is not secure", "The certificate is not trusted."},
      {"server error", failure_kind::server_error, "https://app.example/x", 503,
       "app.example has a problem", "The server answered with status 503."},
      {"the lowest 5xx", failure_kind::server_error, "https://app.example/x", 500,
       "app.example has a problem", "The server answered with status 500."},
      {"another port is named", failure_kind::unreachable, "https://app.example:8443/", 0,
       "Can&#39;t reach app.example:8443", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recovering_window w;
    const auto step = c.status
                          ? std::optional(w.policy().committed(w.now(), c.address, c.status))
                          : w.policy().load_failed(w.now(), c.kind, c.address, "Name not resolved");
    ASSERT_TRUE(step);
    EXPECT_TRUE(says(*step, c.headline)) << step->error_page.value_or("no page");
    EXPECT_TRUE(says(*step, c.detail));
    ASSERT_TRUE(step->retry) << "every failure of the network or server is retried";
    EXPECT_EQ(step->retry->delay, ms(2s));
  }
}

TEST(page_recovery_policy, what_is_no_failure_of_the_app) {
  recovering_window w;
  EXPECT_FALSE(w.policy().load_failed(w.now(), failure_kind::unreachable, error_page_address, ""))
      << "the error page's own failure";
  for (const auto& [address, status] :
       std::vector<std::pair<std::string, unsigned>>{{"https://app.example/", 404},
                                                     {"https://app.example/", 200},
                                                     {"https://other.example/", 502},
                                                     {"about:blank", 0}}) {
    SCOPED_TRACE(address + " " + std::to_string(status));
    const auto step = w.policy().committed(w.now(), address, status);
    EXPECT_FALSE(step.error_page);
    EXPECT_FALSE(step.retry);
  }
  EXPECT_FALSE(w.policy().showing_error_page()) << "about:blank the page went to itself";
}

}  // namespace
}  // namespace mirel::toolkit
