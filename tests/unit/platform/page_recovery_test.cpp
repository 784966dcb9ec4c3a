// The recovery policy of the GTK backend: back-off timing, when a page whose process ended is
// reloaded, where the window goes back to, the built-in error page's text, and how software
// rendering is detected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/error_page.hpp"
#include "platform/gtk/recovery_policy.hpp"
#include "platform/gtk/render_policy.hpp"

namespace mirel::gtk {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// The first two arguments are the first delay and the cap. Time is passed in by the caller, so the
// test never waits.
TEST(backoff, doubles_from_the_first_delay_up_to_the_cap) {
  backoff b(1s, 4s, 100, 60s);
  // Starting an hour after the clock's zero keeps the test's times apart from a default
  // time_point, which is zero.
  const auto t0 = backoff::clock::time_point{} + 1h;
  std::vector<ms> got;
  // The calls are made at 0, 10, 20, 30 and 40 seconds. The delay doubles from 1 s to 2 s and 4 s;
  // the next doubling would give 8 s and is held at the cap.
  for (int i = 0; i < 5; ++i) got.push_back(b.next_delay(t0 + i * 10s));
  EXPECT_EQ(got, (std::vector<ms>{1s, 2s, 4s, 4s, 4s}));
  // Reporting a success sends the next delay back to the first value, though the one before it was
  // at the cap.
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
  // Here now is the moment the process ends. The reload runs one delay later, the page then lives
  // for up, and that sum is the next end. The loop stops when the policy refuses or the span is
  // used up.
  while (now - start < span) {
    const auto delay = policy.next_reload(now);
    if (!delay) break;
    reloads.push_back(now + *delay);
    now += *delay + up;
  }
  return reloads;
}

// With no time up between loads, the delays 1 s, 2 s and 4 s put the reloads at 1, 3 and 7 seconds
// after the start. The fourth request is refused, which ends the helper's loop long before five
// minutes.
TEST(reload_policy, a_process_that_dies_at_once_is_reloaded_three_times_then_not_again) {
  auto policy = web_process_reloads();
  const auto start = backoff::clock::time_point{} + 1h;
  const auto reloads = reloads_of_a_page_that_ends_after(policy, start, 0s, 5min);
  // This has to be an ASSERT, because the lines below index the list and must not run when it is
  // shorter.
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
    // Compares each reload with the one three places earlier, so no four may fall within a minute.
    // Rows with three reloads or fewer skip the loop; the 60 s row runs it.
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
  // Two reloads have used the delays 1 s and 2 s, so the next is 4 s unless the page has earned a
  // fresh start. The limit itself counts as long enough: 59 s still gives 4 s, 60 s gives 1 s.
  const stay_case cases[] = {{0s, 4s}, {30s, 4s}, {59s, 4s}, {60s, 1s}, {10min, 1s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.up.count());
    auto policy = web_process_reloads();
    auto now = backoff::clock::time_point{} + 1h;
    // Two reloads, each ending at once.
    now += *policy.next_reload(now);
    // Afterwards now is the time the second reload runs, three seconds after the start, and the
    // time up is counted from there. Taking the value directly relies on both reloads being
    // granted.
    now += *policy.next_reload(now);
    EXPECT_EQ(policy.next_reload(now + c.up), std::optional<reload_policy::duration>(c.delay));
  }
}

// Reaching the limit is not final. At 59 s after the third reload the policy still refuses, as
// tested above; after two minutes it grants one again, with the first delay.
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
  // Each retry happens exactly when the previous delay has passed, and no success is ever
  // reported. After fifty of them the delay must rest at 30 s, neither growing further nor giving
  // up.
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
      {"the error page", "about:blank", "https://app.example/"},
      {"nothing", "", "https://app.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recovery_address(c.shown, origin), c.expected);
  }
}

TEST(origin_of, scheme_host_and_port) {
  const std::map<std::string, std::string> cases = {
      {"https://a.example/x?y#z", "https://a.example"},
      {"https://a.example", "https://a.example"},
      {"https://a.example:8443/", "https://a.example:8443"},
      {"https://u:p@a.example/", "https://a.example"},
      {"about:blank", ""},
      {"https:///x", ""},
  };
  for (const auto& [address, origin] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(origin_of(address), origin);
  }
}

TEST(error_page, says_what_failed_and_offers_the_retry_address) {
  const auto page =
      error_page_html(failure_kind::unreachable, "app.example",
                      "Could not connect: Connection refused", "https://app.example/a?b=1");
  EXPECT_NE(page.find("Can&#39;t reach app.example"), std::string::npos);
  EXPECT_NE(page.find("Could not connect: Connection refused"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://app.example/a?b=1\">Try again"), std::string::npos);
  // Slots are written between at signs, as in @RETRY@, and none of the values passed above
  // contains one. The check also forbids an at sign in the page's own text or styles, such as an
  // @media rule.
  EXPECT_EQ(page.find('@'), std::string::npos) << "a slot was left unfilled";
}

// The error page is checked for each listed kind of failure, with an empty detail text. The policy
// "default-src 'none'" must be present too, so that the browser itself blocks whatever it does not
// expressly allow.
TEST(error_page, fetches_nothing_and_runs_no_script_of_its_own) {
  for (const auto kind :
       {failure_kind::unreachable, failure_kind::untrusted, failure_kind::server_error,
        failure_kind::process_ended, failure_kind::process_given_up}) {
    const auto page = error_page_html(kind, "app.example", "", "https://app.example/");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  }
}

// The detail carries a tag and the name of a slot, and the retry address carries a quote that
// would end its attribute. All of it must come out as text. @RETRY@ has to survive unchanged, so
// inserted values must not be searched for slots again.
TEST(error_page, no_value_can_add_markup_or_fill_another_slot) {
  const auto page = error_page_html(failure_kind::server_error, "a.example",
                                    "<img src=x onerror=alert(1)> @RETRY@",
                                    "https://a.example/\"><script>x</script>");
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt; @RETRY@"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://a.example/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""),
            std::string::npos);
}

// The search is case-sensitive, hence both spellings of "Proceed". It covers the whole page
// including the detail passed in, so that text must not use these words either.
TEST(error_page, a_certificate_failure_offers_no_way_past_it) {
  const auto page = error_page_html(failure_kind::untrusted, "app.example",
                                    "The certificate is not trusted.", "https://app.example/");
  EXPECT_NE(page.find("is not secure"), std::string::npos);
  for (const char* bypass : {"Proceed", "proceed", "anyway", "Continue", "exception"})
    EXPECT_EQ(page.find(bypass), std::string::npos) << bypass;
}

// Builds a small copy of /dev/dri and /sys/class/drm in a temporary directory, so detection gives
// the same result whatever graphics hardware the test machine has.
class render_detection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories. Leftovers under the same name are removed before the empty tree is made.
    m_root = std::filesystem::temp_directory_path() /
             ("mirel-render-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(dev());
    std::filesystem::create_directories(sys());
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::filesystem::path dev() const { return m_root / "dev" / "dri"; }
  std::filesystem::path sys() const { return m_root / "sys" / "class" / "drm"; }
  // A node is an ordinary file under dev plus a driver link under sys, and the driver's name is
  // the last part of the link's target. Two nodes may share a driver, since creating an existing
  // directory is not an error.
  void add_node(const std::string& name, const std::string& driver) {
    std::ofstream(dev() / name).put('\n');
    const auto device = sys() / name / "device";
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(m_root / "drivers" / driver);
    std::filesystem::create_symlink(m_root / "drivers" / driver, device / "driver");
  }
  renderer detect(std::map<std::string, std::string> env = {}) const {
    // The lookup behaves like getenv and gives a null pointer for an unset variable. It holds its
    // own copy of the map, so the returned text stays valid as long as the lookup does.
    return detect_renderer(dev(), sys(), [env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  }
  std::filesystem::path m_root;
};

// A card node alone does not count, since only renderD nodes are render nodes. A missing directory
// must give the same answer and not an exception.
TEST_F(render_detection, no_render_node_is_software) {
  add_node("card0", "simpledrm");
  EXPECT_EQ(detect(), renderer::software);
  std::filesystem::remove_all(dev());
  EXPECT_EQ(detect(), renderer::software) << "no /dev/dri at all";
}

TEST_F(render_detection, a_gpu_render_node_is_hardware) {
  add_node("card0", "i915");
  add_node("renderD128", "i915");
  EXPECT_EQ(detect(), renderer::hardware);
}

// A render node driven by vgem has no GPU behind it and does not count. One real node beside it is
// enough for hardware.
TEST_F(render_detection, a_virtual_node_alone_is_software_beside_a_gpu_hardware) {
  add_node("renderD128", "vgem");
  EXPECT_EQ(detect(), renderer::software);
  add_node("renderD129", "amdgpu");
  EXPECT_EQ(detect(), renderer::hardware);
}

// The environment wins over the node that was found, but only with a value that really selects
// software: "0" and "radeonsi" leave the result at hardware.
TEST_F(render_detection, a_stack_forced_to_software_is_software_despite_a_gpu) {
  add_node("renderD128", "i915");
  EXPECT_EQ(detect({{"LIBGL_ALWAYS_SOFTWARE", "1"}}), renderer::software);
  EXPECT_EQ(detect({{"GALLIUM_DRIVER", "llvmpipe"}}), renderer::software);
  EXPECT_EQ(detect({{"LIBGL_ALWAYS_SOFTWARE", "0"}}), renderer::hardware);
  EXPECT_EQ(detect({{"GALLIUM_DRIVER", "radeonsi"}}), renderer::hardware);
}

}  // namespace
}  // namespace mirel::gtk
