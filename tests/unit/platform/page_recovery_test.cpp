// The recovery policy of the GTK backend: back-off timing, where the window goes back to, the
// built-in error page's text, and how software rendering is detected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/error_page.hpp"
#include "platform/gtk/recovery_policy.hpp"
#include "platform/gtk/render_policy.hpp"

namespace mirel::gtk {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

TEST(backoff, doubles_from_the_first_delay_up_to_the_cap) {
  backoff b(1s, 4s, 100, 60s);
  // The policy is told the time instead of reading a clock, so the test moves through minutes
  // without waiting.
  const auto t0 = backoff::clock::time_point{} + 1h;
  std::vector<ms> got;
  // Five requests ten seconds apart, with no success reported between them: 1 s, 2 s and 4 s, then
  // the doubled values 8 s and 16 s are cut to the cap of 4 s.
  for (int i = 0; i < 5; ++i) got.push_back(b.next_delay(t0 + i * 10s));
  EXPECT_EQ(got, (std::vector<ms>{1s, 2s, 4s, 4s, 4s}));
  // A reported success starts the sequence over, so the next delay is 1 s and not the cap.
  b.succeeded();
  EXPECT_EQ(b.next_delay(t0 + 60s), ms(1s));
}

TEST(backoff, a_process_that_dies_at_once_reloads_three_times_a_minute_at_most) {
  auto b = web_process_backoff();
  auto now = backoff::clock::time_point{} + 1h;
  const auto start = now;
  std::vector<backoff::clock::time_point> reloads;
  // Each reload crashes the moment it runs, for five minutes.
  while (now - start < 5min) {
    // Time advances by the returned delay alone, which models a process that dies in the instant
    // it is reloaded.
    now += b.next_delay(now);
    reloads.push_back(now);
  }
  // Entries i-3 to i are four reloads in a row. If they span at least 60 s wherever they are
  // taken, no minute holds more than three, however the window is placed.
  for (std::size_t i = 3; i < reloads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(reloads[i] - reloads[i - 3], 60s) << "four reloads within a minute";
  }
  // Five minutes at three reloads each make 15. The extra 3 leave room for the edges, since the
  // loop may record one reload that falls after the five minutes: 18 at most.
  EXPECT_LE(reloads.size(), 3u * 5 + 3);
  EXPECT_EQ(reloads[0] - start, 1s) << "the first reload comes quickly";
}

TEST(backoff, unreachable_retries_keep_going_every_thirty_seconds_at_most) {
  auto b = unreachable_backoff();
  auto now = backoff::clock::time_point{} + 1h;
  ms last{};
  // Fifty attempts in a row, each made as soon as its delay is over. Ending on exactly 30 s shows
  // that the delay has reached its limit and that the policy has not given up.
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

// A shown address is kept whole when its scheme, host and port are those of the origin. Anything
// else falls back to the origin with a slash added.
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
  // Slots in the page's template are written between @ signs, as in @RETRY@. None of the values
  // passed here contains an @, so one in the result can only come from a slot.
  EXPECT_EQ(page.find('@'), std::string::npos) << "a slot was left unfilled";
}

TEST(error_page, fetches_nothing_and_runs_no_script_of_its_own) {
  for (const auto kind : {failure_kind::unreachable, failure_kind::untrusted,
                          failure_kind::server_error, failure_kind::process_ended}) {
    const auto page = error_page_html(kind, "app.example", "", "https://app.example/");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    // The policy in the page tells the browser to load nothing unless it is expressly allowed. The
    // checks above look for the usual ways to ask for a load in the first place.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  }
}

TEST(error_page, no_value_can_add_markup_or_fill_another_slot) {
  // The detail text carries both markup and the name of a slot, and the address tries to close its
  // attribute with a quote and a bracket. Both values must come out as plain text.
  const auto page = error_page_html(failure_kind::server_error, "a.example",
                                    "<img src=x onerror=alert(1)> @RETRY@",
                                    "https://a.example/\"><script>x</script>");
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // @RETRY@ survives as written, which shows that inserted values are not searched for slots
  // again. Otherwise the retry address would appear in the middle of the detail text.
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt; @RETRY@"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://a.example/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""),
            std::string::npos);
}

TEST(error_page, a_certificate_failure_offers_no_way_past_it) {
  const auto page = error_page_html(failure_kind::untrusted, "app.example",
                                    "The certificate is not trusted.", "https://app.example/");
  EXPECT_NE(page.find("is not secure"), std::string::npos);
  // find() is case-sensitive, so "Proceed" and "proceed" are looked for separately.
  for (const char* bypass : {"Proceed", "proceed", "anyway", "Continue", "exception"})
    EXPECT_EQ(page.find(bypass), std::string::npos) << bypass;
}

class render_detection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side, and the tests
    // within one, out of each other's folders.
    m_root = std::filesystem::temp_directory_path() /
             ("mirel-render-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder under the same process id, and its nodes
    // would be detected along with the new ones.
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(dev());
    std::filesystem::create_directories(sys());
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::filesystem::path dev() const { return m_root / "dev" / "dri"; }
  std::filesystem::path sys() const { return m_root / "sys" / "class" / "drm"; }
  // Imitates what the kernel shows for a graphics device: an entry in dev, and in sys a
  // "device/driver" link to a folder named after the driver. A regular file stands in for the
  // device node, which only root could create.
  void add_node(const std::string& name, const std::string& driver) {
    std::ofstream(dev() / name).put('\n');
    const auto device = sys() / name / "device";
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(m_root / "drivers" / driver);
    std::filesystem::create_symlink(m_root / "drivers" / driver, device / "driver");
  }
  renderer detect(std::map<std::string, std::string> env = {}) const {
    // The lookup answers from its own copy of the map, so the machine's real environment has no
    // say. A missing name gives null, as getenv does, and the returned text lives as long as the
    // lookup function itself.
    return detect_renderer(dev(), sys(), [env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  }
  std::filesystem::path m_root;
};

TEST_F(render_detection, no_render_node_is_software) {
  // card0 has a driver, but only names such as renderD128 are render nodes, so this device does
  // not count as hardware rendering.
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

TEST_F(render_detection, a_virtual_node_alone_is_software_beside_a_gpu_hardware) {
  add_node("renderD128", "vgem");
  EXPECT_EQ(detect(), renderer::software);
  // The virtual node stays in place: one node with a real driver is enough, whatever else is
  // beside it.
  add_node("renderD129", "amdgpu");
  EXPECT_EQ(detect(), renderer::hardware);
}

TEST_F(render_detection, a_stack_forced_to_software_is_software_despite_a_gpu) {
  // This node alone gives hardware, so in the software results below the variable is what decides.
  // A value of "0" or the name of a hardware driver must not count as forcing software.
  add_node("renderD128", "i915");
  EXPECT_EQ(detect({{"LIBGL_ALWAYS_SOFTWARE", "1"}}), renderer::software);
  EXPECT_EQ(detect({{"GALLIUM_DRIVER", "llvmpipe"}}), renderer::software);
  EXPECT_EQ(detect({{"LIBGL_ALWAYS_SOFTWARE", "0"}}), renderer::hardware);
  EXPECT_EQ(detect({{"GALLIUM_DRIVER", "radeonsi"}}), renderer::hardware);
}

}  // namespace
}  // namespace mirel::gtk
