// How often the opener may start the desktop's handler.
#include "services/opener/launch_throttle.hpp"

#include <algorithm>
#include <utility>

namespace mirel::services {

launch_throttle::launch_throttle(now_function now) : m_now(std::move(now)) {}

// Expires old entries, decides by who asks, then records the request whatever the outcome. The
// clock is read once, so expiry and limits are judged at the same instant.
bool launch_throttle::admit(std::string_view address, asker who, std::uint64_t press,
                            bool vouched) {
  const auto now = m_now();
  while (!m_recent.empty() && now - m_recent.front().at >= repeat_window) m_recent.pop_front();
  while (!m_page_launches.empty() && now - m_page_launches.front() >= budget_window)
    m_page_launches.pop_front();

  bool admitted = false;
  if (who == asker::user) {
    // After an unvouched launch for press 7, a vouched request for 7 still passes, since only
    // m_last_vouched_press is compared. The other way round it is refused, because a vouched
    // launch sets both marks.
    if (press != 0)
      admitted = vouched ? press != m_last_vouched_press : press != m_last_user_press;
    else
      admitted = !m_last_user_launch || now - *m_last_user_launch >= user_gap;
    if (admitted) {
      // Refused requests leave these marks alone, so they cannot stretch user_gap.
      m_last_user_launch = now;
      m_last_user_press = press;
      if (vouched) m_last_vouched_press = press;
    }
  } else {
    admitted = admit_for_page(address, now);
    if (admitted) m_page_launches.push_back(now);
  }

  // Recorded only after the decision; earlier, a page's request would match itself as a burst and
  // a repeat.
  m_recent.push_back({now, std::string(address)});
  if (m_recent.size() > max_remembered) m_recent.pop_front();
  return admitted;
}

bool launch_throttle::admit_for_page(std::string_view address, clock::time_point now) const {
  // The back is the newest request. Expiry cannot hide a burst, because repeat_window is longer
  // than burst_gap.
  const bool in_burst = !m_recent.empty() && now - m_recent.back().at < burst_gap;
  const bool repeated = std::any_of(m_recent.begin(), m_recent.end(),
                                    [address](const request& r) { return r.address == address; });
  const bool spent = m_page_launches.size() >= page_budget;
  return !in_burst && !repeated && !spent;
}

}  // namespace mirel::services
