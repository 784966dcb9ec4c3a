// Which of a page's modal dialogs a window shows.
#include "toolkit/dialog_bound.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace mirel::toolkit {
namespace {

// Replays timed requests for dialogs against dialog_bound and checks each verdict, then the
// showing state, the refusal texts, and how a pair of addresses decides who is asking. The bound
// reads the time through a function, so the tests set a shared clock value by hand and never
// sleep. A dialog that was admitted counts as showing until closed() is called, and until then the
// app's next request is refused as busy.
constexpr auto show = dialog_verdict::show;
constexpr auto frame = dialog_verdict::refuse_frame;
constexpr auto busy = dialog_verdict::refuse_busy;
constexpr auto paused = dialog_verdict::refuse_paused;
constexpr auto app = dialog_asker::top_level;
constexpr auto foreign = dialog_asker::other_origin_frame;
constexpr auto unsure = dialog_asker::unknown;

// One request for a dialog: when (ms on a fake clock), who asked, the window's last press then,
// whether the one shown before it was closed first, and the verdict.
struct request {
  // Counted from the start of the case, not from the request before it.
  int at;
  dialog_asker asker;
  // Requests with the same number had no press between them; a row raises the number to stand for
  // a new press.
  std::uint64_t press;
  dialog_verdict expected;
  // When true, closed() is called before the request even if nothing is showing, as happens before
  // the first request of each case.
  bool close_before = true;
};

struct bound_case {
  const char* name;
  std::vector<request> requests;
};

// In the row that shows again after a pause, dialogs at 0, 1000 and 2000 are shown and the one at
// 3000 is refused. At 32000, 29 seconds after that refusal, the answer is still paused; at 33000,
// 30 seconds after it, the dialog shows. The refused request at 32000 therefore does not start the
// pause anew.
const std::vector<bound_case> cases = {
    {"the app's dialog shows", {{0, app, 0, show}}},
    {"a frame of another origin gets none, even after a press", {{0, foreign, 1, frame}}},
    {"a dialog of an unknown frame counts as the app's", {{0, unsure, 0, show}}},
    {"one at a time",
     {{0, app, 0, show}, {100, app, 0, busy, false}, {200, unsure, 1, busy, false}}},
    {"three without a press show, the fourth is refused",
     {{0, app, 0, show}, {1000, app, 0, show}, {2000, app, 0, show}, {3000, app, 0, paused}}},
    {"refused for the pause, then shown again",
     {{0, app, 0, show},
      {1000, app, 0, show},
      {2000, app, 0, show},
      {3000, app, 0, paused},
      {32000, app, 0, paused},
      {33000, app, 0, show}}},
    {"a press between them keeps them coming",
     {{0, app, 0, show},
      {1000, app, 0, show},
      {2000, app, 0, show},
      {3000, app, 1, show},
      {4000, app, 2, show},
      {5000, app, 3, show}}},
    {"a press ends the pause",
     {{0, app, 0, show},
      {1000, app, 0, show},
      {2000, app, 0, show},
      {3000, app, 0, paused},
      {4000, app, 1, show}}},
    {"dialogs further apart than the run's span are not a run",
     {{0, app, 0, show}, {15000, app, 0, show}, {30000, app, 0, show}, {45000, app, 0, show}}},
    {"a frame's refused requests do not spend the app's",
     {{0, foreign, 0, frame},
      {100, foreign, 0, frame},
      {200, foreign, 0, frame},
      {300, foreign, 0, frame},
      {400, app, 0, show}}},
};

TEST(dialog_bound, decides_each_request) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared between the loop and the lambda inside the bound, so setting it here moves the
    // bound's clock.
    auto now = std::make_shared<dialog_bound::clock::time_point>();
    const auto start = *now;
    dialog_bound bound([now] { return *now; });
    int n = 0;
    for (const auto& r : c.requests) {
      // Numbers the requests from 1, so a failure names the request as well as the case.
      SCOPED_TRACE(++n);
      *now = start + std::chrono::milliseconds(r.at);
      // Has to come before admit, which would otherwise answer busy because of the dialog admitted
      // last.
      if (r.close_before) bound.closed();
      EXPECT_EQ(bound.admit(r.asker, r.press), r.expected);
    }
  }
}

TEST(dialog_bound, is_busy_only_while_one_shows) {
  dialog_bound bound;
  EXPECT_FALSE(bound.showing());
  // An assertion, because the checks after it mean nothing unless a dialog is showing.
  ASSERT_EQ(bound.admit(app, 0), show);
  EXPECT_TRUE(bound.showing());
  bound.closed();
  EXPECT_FALSE(bound.showing());
}

TEST(dialog_bound, names_each_refusal) {
  EXPECT_EQ(refusal_reason(frame), "a frame of another origin");
  EXPECT_EQ(refusal_reason(busy), "another dialog is showing");
  EXPECT_EQ(refusal_reason(paused), "too many dialogs without input");
  // show is a verdict but not a refusal, so it has no reason to give.
  EXPECT_EQ(refusal_reason(show), "");
}

struct asker_case {
  const char* name;
  const char* asking;
  const char* top;
  dialog_asker expected;
};

// Scheme, host and port must all agree for the asker to count as the app; the path plays no part.
// A sub-domain, port 8443 or plain http is each enough to make it foreign.
const std::vector<asker_case> asker_cases = {
    {"the top-level document", "https://app.example/a", "https://app.example/b", app},
    {"a frame of the same origin", "https://app.example/frame.html", "https://app.example/", app},
    {"another origin", "https://other.example/", "https://app.example/", foreign},
    {"a sub-domain", "https://sub.app.example/", "https://app.example/", foreign},
    {"another port", "https://app.example:8443/", "https://app.example/", foreign},
    {"plain http", "http://app.example/", "https://app.example/", foreign},
    {"a data document", "data:text/html,x", "https://app.example/", foreign},
    {"no address", "", "https://app.example/", unsure},
};

TEST(dialog_bound, tells_a_frame_of_another_origin_by_its_address) {
  for (const auto& c : asker_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialog_asker_of(c.asking, c.top), c.expected);
  }
}

}  // namespace
}  // namespace mirel::toolkit
