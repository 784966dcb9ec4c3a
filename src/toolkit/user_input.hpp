// The user's real input to a window, and what it lends the navigations that follow it: a sign-in
// library's click handler awaits a hash before it navigates, and some webviews forget the gesture
// across the await.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "toolkit/plugin.hpp"

namespace mirel::toolkit {

// Main thread only; one per window.
class input_tracker {
 public:
  using clock = std::chrono::steady_clock;
  using now_function = std::function<clock::time_point()>;

  // A navigation this soon after a press counts as that press's: Chromium's transient activation
  // lasts as long.
  static constexpr std::chrono::seconds activation_span{5};

  explicit input_tracker(now_function now = &clock::now);

  // A button or key press that the toolkit delivered to the window from the input devices. A
  // page's synthetic event (element.click(), dispatchEvent) never reaches the toolkit, and events
  // another client sent to the window (XSendEvent) are not to be recorded either.
  void record_press();

  // The webview says the last press landed in a nested frame: it lends nothing to what follows.
  void last_press_was_in_a_frame() noexcept { m_last_press_in_frame = m_presses != 0; }

  // The last press, counted from 1; 0 before the first.
  std::uint64_t last_press() const noexcept { return m_presses; }

  // What led to a navigation: the user's when the webview says so or a press came within
  // activation_span, carrying that press; never for a nested frame's navigation, nor after a
  // press that landed in a nested frame (the webview's gesture is then that press's too).
  attribution attribute(navigation_frame frame, user_gesture webview_says) const;

 private:
  now_function m_now;
  std::uint64_t m_presses = 0;
  std::optional<clock::time_point> m_last_press_at;
  bool m_last_press_in_frame = false;
};

}  // namespace mirel::toolkit
