// What a window's real presses lend the navigations that follow them.
#include "toolkit/user_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace mirel::toolkit {
namespace {

using std::chrono::milliseconds;

struct attribution_case {
  const char* name;
  std::vector<int> presses;  // ms on a fake clock; negative: a press that landed in a frame
  int navigation_at;         // ms
  navigation_frame frame;
  user_gesture webview_says;
  user_gesture expected;
  std::uint64_t expected_press;
  bool expected_vouched = false;
};

constexpr auto top = navigation_frame::top_level;
constexpr auto sub = navigation_frame::subframe;
constexpr auto unknown_frame = navigation_frame::unknown;
constexpr auto yes = user_gesture::yes;
constexpr auto no = user_gesture::no;
constexpr auto unsure = user_gesture::unknown;

const std::vector<attribution_case> cases = {
    {"no press, the webview says no", {}, 100, top, no, no, 0},
    {"no press, the webview does not say", {}, 100, unknown_frame, unsure, unsure, 0},
    {"no press seen, the webview says yes", {}, 100, top, yes, yes, 0},
    {"a press, then an await the webview forgot the gesture across",
     {0},
     40,
     unknown_frame,
     no,
     yes,
     1},
    {"a press 4.9 s before", {0}, 4900, top, no, yes, 1},
    {"a press 5 s before is too old", {0}, 5000, top, no, no, 0},
    {"a press too old, the webview says yes", {0}, 9000, top, yes, yes, 0},
    {"the latest of three presses", {0, 1000, 2000}, 2100, unknown_frame, no, yes, 3},
    {"a press the webview vouches for", {0}, 10, unknown_frame, yes, yes, 1, true},
    {"a nested frame's, right after a press", {0}, 10, sub, yes, no, 0},
    {"after a press in a frame, the webview's gesture too", {-1}, 40, unknown_frame, yes, no, 0},
    {"after a press in a frame, no gesture", {-1}, 40, top, no, no, 0},
    {"a press in the app after one in a frame", {-1, 1000}, 1040, unknown_frame, no, yes, 2},
    {"a press in a frame after one in the app", {0, -1000}, 1040, unknown_frame, yes, no, 0},
    {"a nested frame's, with no press", {}, 10, sub, yes, no, 0},
};

TEST(input_tracker, attributes_each_navigation) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = std::make_shared<input_tracker::clock::time_point>();
    const auto start = *now;
    input_tracker tracker([now] { return *now; });
    for (const int at : c.presses) {
      *now = start + milliseconds(at < 0 ? -at : at);
      tracker.record_press();
      if (at < 0) tracker.last_press_was_in_a_frame();
    }
    *now = start + milliseconds(c.navigation_at);
    const auto by = tracker.attribute(c.frame, c.webview_says);
    EXPECT_EQ(by.gesture, c.expected);
    EXPECT_EQ(by.input, c.expected_press);
    EXPECT_EQ(by.vouched, c.expected_vouched);
  }
}

TEST(input_tracker, counts_presses_from_one) {
  input_tracker tracker;
  EXPECT_EQ(tracker.last_press(), 0u);
  tracker.record_press();
  tracker.record_press();
  EXPECT_EQ(tracker.last_press(), 2u);
}

}  // namespace
}  // namespace mirel::toolkit
