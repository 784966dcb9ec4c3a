// The navigation guard: which navigations leave the window for the default browser.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/fake_url_opener.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/opener/opener.hpp"
#include "url/url.hpp"

namespace mirel::shell {
namespace {

using decision = guard_decision;
// The decision rules are checked against this made-up suffix by calling judge_navigation directly.
// The navigation_guard tests further down instead go through the window's hook in a built
// application, and there the suffix is the generated one, so their targets are put together from
// that constant.
constexpr std::string_view suffix = "idp.example";

// There are three outcomes: allow lets the window navigate, hand_to_browser cancels and opens the
// address outside, and block cancels and opens nothing.
struct guard_case {
  const char* name;
  const char* target;
  decision expected;
};

// The host must end in the suffix, compared as plain text, and the path as served must begin with
// /auth/v1/authorize. Only when both hold does the scheme matter: http and https go to the
// browser, others are blocked. That is why "about:blank" and a file address with an empty host are
// allowed although their schemes are not web ones. Ports, user information, query and fragment
// play no part in the decision.
const std::vector<guard_case> guard_cases = {
    // The endpoint itself.
    {"authorize with a query", "https://login.idp.example/auth/v1/authorize?client_id=a&state=b",
     decision::hand_to_browser},
    {"authorize with query and fragment", "https://login.idp.example/auth/v1/authorize?x=1#frag",
     decision::hand_to_browser},
    {"the suffix host itself", "https://idp.example/auth/v1/authorize", decision::hand_to_browser},
    {"a deeper subdomain", "https://a.b.idp.example/auth/v1/authorize", decision::hand_to_browser},
    {"no label boundary before the suffix", "https://evilidp.example/auth/v1/authorize",
     decision::hand_to_browser},
    {"upper-case host is lower-cased by parsing", "https://LOGIN.IDP.EXAMPLE/auth/v1/authorize",
     decision::hand_to_browser},
    {"plain http", "http://login.idp.example/auth/v1/authorize", decision::hand_to_browser},
    {"a port and user information", "https://u:p@login.idp.example:8443/auth/v1/authorize",
     decision::hand_to_browser},
    {"trailing slash", "https://login.idp.example/auth/v1/authorize/", decision::hand_to_browser},
    {"longer path", "https://login.idp.example/auth/v1/authorize/more", decision::hand_to_browser},
    {"characters right after the prefix", "https://login.idp.example/auth/v1/authorizex",
     decision::hand_to_browser},
    {"dot segments resolved by parsing", "https://login.idp.example/x/../auth/v1/authorize",
     decision::hand_to_browser},
    // Spellings a server reads as the endpoint: unreserved characters percent-encoded (either hex
    // case), runs of "/".
    {"percent-encoded letter", "https://login.idp.example/auth/v1/%61uthorize",
     decision::hand_to_browser},
    {"percent-encoded letter, upper-case hex", "https://login.idp.example/auth/v1/%61uthoriz%65",
     decision::hand_to_browser},
    {"every letter encoded, mixed hex case",
     "https://login.idp.example/%61%75%74%68/%76%31/%61%75%74%68%6f%72%69%7A%65",
     decision::hand_to_browser},
    {"encoded digit", "https://login.idp.example/auth/v%31/authorize", decision::hand_to_browser},
    {"doubled slashes", "https://login.idp.example//auth///v1/authorize",
     decision::hand_to_browser},
    {"slashes and encoding together", "https://login.idp.example//auth//v1//%61uthorize?x=1",
     decision::hand_to_browser},
    {"backslashes read as slashes by parsing", "https://login.idp.example/auth\\v1\\authorize",
     decision::hand_to_browser},
    {"encoded dot segment resolved by parsing",
     "https://login.idp.example/x/%2e%2E/auth/v1/authorize", decision::hand_to_browser},
    // Near misses that stay in the window.
    {"one character short", "https://login.idp.example/auth/v1/authoriz", decision::allow},
    {"another path on the provider", "https://login.idp.example/auth/v1/token", decision::allow},
    {"the provider's root", "https://login.idp.example/", decision::allow},
    {"prefix not at the start", "https://login.idp.example/x/auth/v1/authorize", decision::allow},
    {"upper-case path", "https://login.idp.example/AUTH/v1/authorize", decision::allow},
    {"an encoded upper-case letter is not folded", "https://login.idp.example/auth/v1/%41uthorize",
     decision::allow},
    {"an encoded slash is not a slash", "https://login.idp.example/auth%2Fv1%2fauthorize",
     decision::allow},
    {"an encoded percent is decoded once at most",
     "https://login.idp.example/auth/v1/%2561uthorize", decision::allow},
    {"a stray percent sign", "https://login.idp.example/auth/v1/%6uthorize", decision::allow},
    {"a percent sign at the end", "https://login.idp.example/auth/v1/authoriz%", decision::allow},
    {"the app origin", "https://app.mirel.example/auth/v1/authorize", decision::allow},
    {"the suffix followed by more", "https://login.idp.example.com/auth/v1/authorize",
     decision::allow},
    {"trailing dot on the host", "https://login.idp.example./auth/v1/authorize", decision::allow},
    {"the endpoint in the query",
     "https://app.mirel.example/?next=login.idp.example/auth/v1/authorize", decision::allow},
    {"no host: blank page", "about:blank", decision::allow},
    {"no host: data", "data:text/html,login.idp.example/auth/v1/authorize", decision::allow},
    {"empty host", "file:///auth/v1/authorize", decision::allow},
    {"IPv6 host", "https://[::1]/auth/v1/authorize", decision::allow},
    // Another scheme on the provider's host and path: cancelled, opened nowhere.
    {"custom scheme", "someproto://login.idp.example/auth/v1/authorize", decision::block},
    {"our own scheme", "mirel://login.idp.example/auth/v1/authorize?code=1", decision::block},
    {"ftp", "ftp://login.idp.example/auth/v1/authorize", decision::block},
    {"ws", "wss://login.idp.example/auth/v1/authorize", decision::block},
    {"file with a host", "file://login.idp.example/auth/v1/authorize", decision::block},
};

// Decoding is a single pass over the path. "%41" becomes "A" because a letter is unreserved, while
// "%2F" stays, so an encoded slash never becomes a separator. In "/%2541" the "%25" stands for a
// percent sign and is kept, and the "41" after it is plain text, so the path comes out unchanged.
// An escape without two hex digits, such as "%4" at the end, is copied as it is.
TEST(path_as_served, decodes_unreserved_characters_and_collapses_slashes_only) {
  struct row {
    const char* name;
    const char* path;
    const char* served;
  };
  const std::vector<row> rows = {
      {"plain", "/auth/v1/authorize", "/auth/v1/authorize"},
      {"empty", "", ""},
      {"root", "/", "/"},
      {"only slashes", "////", "/"},
      {"unreserved punctuation", "/%2D%2e%5F%7e%2d", "/-._~-"},
      {"letters and digits, both hex cases", "/%41%5a%61%7A%30%39", "/AZaz09"},
      {"reserved and other characters stay encoded", "/%2F%3F%23%25%20%C3%A9",
       "/%2F%3F%23%25%20%C3%A9"},
      {"not hex", "/%zz%4g%", "/%zz%4g%"},
      {"truncated at the end", "/a%4", "/a%4"},
      {"a decoded character is not decoded again", "/%2541", "/%2541"},
      {"no trailing slash added or removed", "/a//b/", "/a/b/"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(path_as_served(r.path), r.served);
  }
}

// The guard judges a parsed address, so lower-casing the host, resolving dot segments and turning
// backslashes into slashes have already happened. Only percent-encoding and doubled slashes are
// left for path_as_served.
TEST(judge_navigation, decides_each_target) {
  for (const auto& c : guard_cases) {
    SCOPED_TRACE(c.name);
    const auto target = url::parse(c.target);
    // Ends the test on a target that does not parse, since it is dereferenced next.
    ASSERT_TRUE(target) << c.target;
    EXPECT_EQ(judge_navigation(*target, suffix), c.expected);
  }
}

// The guard as the toolkit calls it: through the window's navigation hook, with the shell's opener
// holding a recording backend.
struct guarded_app {
  // The application owns the plugins and their fakes; the two logs below are shared with them and
  // so remain readable from the test. Returning this struct by value moves the pointers and leaves
  // the logs where they are.
  std::unique_ptr<toolkit::app> application;
  std::shared_ptr<testing::opener_log> opened = std::make_shared<testing::opener_log>();
  std::shared_ptr<testing::backend_log> backend = std::make_shared<testing::backend_log>();
};

// The clock goes to the opener, which decides how often the browser may be started. Tests that do
// not care about timing use the real clock.
guarded_app make_guarded_app(
    services::launch_throttle::now_function now = &services::launch_throttle::clock::now) {
  guarded_app g;
  toolkit::app_builder b;
  // The opener is added along with the bridge because the guard opens nothing by itself; it passes
  // the address on to this service, and the recording backend shows what got through.
  b.plugin(std::make_unique<services::opener>(
               true, std::make_unique<testing::fake_url_opener>(g.opened), std::move(now)))
      .plugin(make_oauth_bridge());
  auto config = generated::build_configuration();
  EXPECT_TRUE(config.ok());
  auto built = b.build(std::move(config.value()), testing::fake_platform(g.backend));
  EXPECT_TRUE(built.ok());
  g.application = std::move(built.value());
  // The main window exists only after the run, so this has to come before a test looks it up or
  // calls its hooks.
  g.application->run();
  return g;
}

// Each row is tried with both frame kinds and all three gesture values, six combinations in all,
// and the outcome must be the same. A frame the webview cannot identify is therefore handled like
// the top level.
TEST(navigation_guard, cancels_the_endpoint_and_opens_exactly_its_address) {
  struct row {
    const char* name;
    std::string target;
    bool proceeds;
    std::vector<std::string> opened;
  };
  const std::string idp = "https://login." + std::string(generated::idp_host_suffix);
  const std::string authorize =
      idp + "/auth/v1/authorize?client_id=mirel&redirect_uri=mirel%3A%2F%2Fcb#frag";
  // The second row separates judging from opening: "//auth/v1/%61uthorize" is matched in its
  // normalized form, but the browser receives the original spelling.
  const std::vector<row> rows = {
      {"the endpoint goes to the browser, query and fragment intact",
       authorize,
       false,
       {authorize}},
      {"another spelling of the endpoint goes to the browser as written",
       idp + "//auth/v1/%61uthorize?x=1",
       false,
       {idp + "//auth/v1/%61uthorize?x=1"}},
      {"the app's own page proceeds", std::string(generated::app_origin) + "/?code=1#x", true, {}},
      {"another provider page proceeds", idp + "/auth/v1/login", true, {}},
      {"another scheme is cancelled and opened nowhere",
       "someproto://login." + std::string(generated::idp_host_suffix) + "/auth/v1/authorize",
       false,
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto frame :
         {toolkit::navigation_frame::top_level, toolkit::navigation_frame::unknown})
      for (const auto gesture : {toolkit::user_gesture::yes, toolkit::user_gesture::no,
                                 toolkit::user_gesture::unknown}) {
        // A new application for every combination, because the opener remembers earlier launches
        // and would hold back a repeat of the same address.
        auto g = make_guarded_app();
        ASSERT_EQ(g.backend->windows.size(), 1u);
        auto* main = g.application->get_window("main");
        ASSERT_NE(main, nullptr);
        // The hook's return value tells the webview whether to go on: true lets the navigation
        // proceed, false cancels it.
        EXPECT_EQ(g.backend->windows[0].hooks.on_navigation(*main, r.target, frame, gesture),
                  r.proceeds);
        EXPECT_EQ(g.opened->opened, r.opened);
        EXPECT_TRUE(g.backend->windows[0].log->evals.empty()) << "the window is left alone";
      }
  }
}

// The frame changes what happens to a match, not what counts as one. The endpoint is still
// cancelled in a subframe, including its encoded and doubled-slash spellings, but the browser is
// not started, whatever the gesture.
TEST(navigation_guard, a_subframe_at_the_endpoint_is_cancelled_and_opens_nothing) {
  auto g = make_guarded_app();
  auto* main = g.application->get_window("main");
  ASSERT_NE(main, nullptr);
  const std::string idp = "https://login." + std::string(generated::idp_host_suffix);
  // A reference into the backend log, which the guarded app keeps alive for the rest of the test.
  const auto& hooks = g.backend->windows[0].hooks;
  // Not even when a click inside the frame started it.
  for (const auto gesture : {toolkit::user_gesture::yes, toolkit::user_gesture::no}) {
    EXPECT_FALSE(hooks.on_navigation(*main, idp + "/auth/v1/authorize?x=1",
                                     toolkit::navigation_frame::subframe, gesture));
    EXPECT_FALSE(hooks.on_navigation(*main, idp + "/auth//v1/%61uthorize",
                                     toolkit::navigation_frame::subframe, gesture));
  }
  // Checked after all four cancelled navigations, so a single launch by any of them would fail it.
  EXPECT_TRUE(g.opened->opened.empty());
  // Everything else a subframe does is the page's business.
  EXPECT_TRUE(hooks.on_navigation(*main, idp + "/auth/v1/login",
                                  toolkit::navigation_frame::subframe, toolkit::user_gesture::no));
  // The path matches but the host lacks the suffix, so this is not the endpoint and the subframe
  // may load it.
  EXPECT_TRUE(hooks.on_navigation(*main, "https://other.example/auth/v1/authorize",
                                  toolkit::navigation_frame::subframe, toolkit::user_gesture::no));
}

// Cancelling and opening are separate answers. All 40 navigations are refused to the window, yet
// only the first reaches the browser.
TEST(navigation_guard, a_storm_of_endpoint_navigations_opens_the_browser_once) {
  auto g = make_guarded_app();
  auto* main = g.application->get_window("main");
  ASSERT_NE(main, nullptr);
  const std::string target =
      "https://login." + std::string(generated::idp_host_suffix) + "/auth/v1/authorize?x=1";
  // Run on the real clock with no pause, so the repeats arrive close together; none has a user
  // gesture to set it apart from the first.
  for (int i = 0; i < 40; ++i)
    EXPECT_FALSE(g.backend->windows[0].hooks.on_navigation(
        *main, target, toolkit::navigation_frame::unknown, toolkit::user_gesture::no));
  EXPECT_EQ(g.opened->opened, std::vector<std::string>{target});
}

// Navigations to the endpoint at given times (milliseconds on a fake clock) and with or without a
// user gesture, as the webview reports them, and which reach the browser. The guard itself keeps
// nothing: every answer about "how often" is the opener's.
TEST(navigation_guard, hands_the_gesture_to_the_opener) {
  // The time counts in milliseconds from the start of the row, not from the previous navigation.
  // The query tells the navigations apart in the opener's log.
  struct navigation {
    int at;
    const char* query;
    // Either a bare gesture value or a gesture with a number that identifies the press.
    // Navigations with the same number stem from the same press.
    toolkit::attribution by;
  };
  struct row {
    const char* name;
    std::vector<navigation> navigations;
    std::vector<const char*> opened;
  };
  constexpr auto yes = toolkit::user_gesture::yes;
  constexpr auto no = toolkit::user_gesture::no;
  constexpr auto unknown = toolkit::user_gesture::unknown;
  // In the second row "?p=1again" shares press 1 with "?p=1" and does not open, while presses 2 to
  // 5 each open once. In the third, the navigations at 0, 2300 and 4600 ms open and those at 6900,
  // 9200 and 11500 ms do not; the last of these has an unknown gesture and gains nothing from it.
  // The user's sign-in at 12000 ms opens only 500 ms later, so the held-back ones do not count
  // against it.
  const std::vector<row> rows = {
      {"a user's second sign-in right after the first opens",
       {{0, "?s=1", yes}, {1200, "?s=2", yes}},
       {"?s=1", "?s=2"}},
      {"five sign-ins, each after a press of its own, all open",
       {{0, "?p=1", {yes, 1}},
        {40, "?p=1again", {yes, 1}},
        {2000, "?p=2", {yes, 2}},
        {4000, "?p=3", {yes, 3}},
        {6000, "?p=4", {yes, 4}},
        {8000, "?p=5", {yes, 5}}},
       {"?p=1", "?p=2", "?p=3", "?p=4", "?p=5"}},
      {"a slow frame storm opens a few times a minute, then a user's sign-in still opens",
       {{0, "?1", no},
        {2300, "?2", no},
        {4600, "?3", no},
        {6900, "?4", no},
        {9200, "?5", no},
        {11500, "?6", unknown},
        {12000, "?s", yes}},
       {"?1", "?2", "?3", "?s"}},
  };
  // A host that merely ends in the suffix is enough to be taken for the endpoint, as in the
  // guard_cases table.
  const std::string endpoint =
      "https://evil" + std::string(generated::idp_host_suffix) + "/auth/v1/authorize";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The clock is shared: the lambda holds its own copy of the pointer, so a time written by the
    // loop below is what the opener reads next. Each row starts with a new clock and a new
    // application, and so with no launches on record.
    auto now = std::make_shared<services::launch_throttle::clock::time_point>();
    auto g = make_guarded_app([now] { return *now; });
    auto* main = g.application->get_window("main");
    ASSERT_NE(main, nullptr);
    // Copied before the loop, which overwrites the clock; every offset is added to this fixed
    // point.
    const auto start = *now;
    for (const auto& n : r.navigations) {
      *now = start + std::chrono::milliseconds(n.at);
      // The navigation is cancelled even when the opener holds the launch back, so a throttled
      // sign-in does not fall back to loading in the window.
      EXPECT_FALSE(g.backend->windows[0].hooks.on_navigation(
          *main, endpoint + n.query, toolkit::navigation_frame::unknown, n.by));
    }
    std::vector<std::string> expected;
    for (const char* q : r.opened) expected.push_back(endpoint + q);
    // Compares order as well as content, so a launch that is missing, extra or out of turn fails
    // the row.
    EXPECT_EQ(g.opened->opened, expected);
  }
}

TEST(navigation_guard, cancels_even_when_the_browser_cannot_be_started) {
  auto g = make_guarded_app();
  // Set after the application is built, which works because the fake backend shares this log and
  // finds the failure there when it is asked to open.
  g.opened->fail_with = "no default handler";
  auto* main = g.application->get_window("main");
  ASSERT_NE(main, nullptr);
  const std::string target =
      "https://login." + std::string(generated::idp_host_suffix) + "/auth/v1/authorize?x=1";
  // Even with a user gesture and no browser to take the address, the window must not load the
  // endpoint itself.
  EXPECT_FALSE(g.backend->windows[0].hooks.on_navigation(
      *main, target, toolkit::navigation_frame::unknown, toolkit::user_gesture::yes));
  // The fake logs the attempt although it fails. One entry means that the launch was tried once
  // and not repeated.
  EXPECT_EQ(g.opened->opened, std::vector<std::string>{target});
  // The failure is not reported through the page: no script is run, and the window is not asked to
  // take the focus.
  EXPECT_TRUE(g.backend->windows[0].log->evals.empty());
  EXPECT_EQ(g.backend->windows[0].log->focus_requests, 0);
}

}  // namespace
}  // namespace mirel::shell
