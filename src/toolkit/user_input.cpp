// The user's real input to a window, and what it lends the navigations that follow it.
#include "toolkit/user_input.hpp"

#include <utility>

namespace mirel::toolkit {

input_tracker::input_tracker(now_function now) : m_now(std::move(now)) {}

void input_tracker::record_press() {
  ++m_presses;
  m_last_press_at = m_now();
  m_last_press_in_frame = false;
}

attribution input_tracker::attribute(navigation_frame frame, user_gesture webview_says) const {
  if (frame == navigation_frame::subframe || m_last_press_in_frame)
    return attribution(user_gesture::no);
  const bool recent = m_last_press_at && m_now() - *m_last_press_at < activation_span;
  if (recent) return attribution(user_gesture::yes, m_presses, webview_says == user_gesture::yes);
  // The webview vouches for a gesture this tracker did not see (a press older than the span, or a
  // backend that cannot see presses): the user's, but with no press to count it by.
  return attribution(webview_says);
}

}  // namespace mirel::toolkit
