// How often the opener may start the desktop's handler.
#include "services/opener/launch_throttle.hpp"

#include <algorithm>
#include <utility>

namespace mirel::services {

// Judges a request against those remembered from the last few seconds, then remembers it too.
launch_throttle::launch_throttle(now_function now) : m_now(std::move(now)) {}

bool launch_throttle::admit(std::string_view address) {
  const auto now = m_now();
  while (!m_recent.empty() && now - m_recent.front().at >= repeat_window) m_recent.pop_front();
  // Requests at 0 s, 1.5 s and 3 s: the last two are refused, each coming under 2 s after its
  // predecessor.
  const bool in_burst = !m_recent.empty() && now - m_recent.back().at < burst_gap;
  const bool repeated = std::any_of(m_recent.begin(), m_recent.end(),
                                    [address](const request& r) { return r.address == address; });
  // Recorded after both checks, or it would match itself.
  m_recent.push_back({now, std::string(address)});
  if (m_recent.size() > max_remembered) m_recent.pop_front();
  return !in_burst && !repeated;
}

}  // namespace mirel::services
