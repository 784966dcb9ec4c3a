// Back-off timing and the address the window goes back to after a failure.
#include "platform/gtk/recovery_policy.hpp"

#include <algorithm>

namespace mirel::gtk {

using namespace std::chrono_literals;

backoff::backoff(duration first, duration cap, std::size_t limit, duration window)
    : m_first(first), m_cap(cap), m_window(window), m_limit(std::max<std::size_t>(limit, 1)) {}

backoff::duration backoff::next_delay(clock::time_point now) {
  while (!m_attempts.empty() && m_attempts.front() + m_window <= now) m_attempts.pop_front();
  duration delay = m_first;
  for (std::size_t i = 0; i < m_streak && delay < m_cap; ++i) delay *= 2;
  delay = std::min(delay, m_cap);
  if (m_attempts.size() >= m_limit) {
    // The attempt that would be one too many in the window waits for the oldest to leave it.
    const auto oldest = m_attempts[m_attempts.size() - m_limit];
    const auto free_at = oldest + m_window;
    delay = std::max(delay, std::chrono::ceil<duration>(free_at - now));
  }
  ++m_streak;
  m_attempts.push_back(now + delay);
  return delay;
}

backoff unreachable_backoff() { return backoff(2s, 30s, 1000, 60s); }

reload_policy::reload_policy(duration first, duration cap, std::size_t limit, duration settled)
    : m_first(first), m_cap(cap), m_settled(settled), m_limit(limit) {}

std::optional<reload_policy::duration> reload_policy::next_reload(clock::time_point now) {
  // The page stayed up long enough after the last reload: it had recovered.
  if (m_last && now - *m_last >= m_settled) m_streak = 0;
  if (m_streak >= m_limit) return std::nullopt;
  duration delay = m_first;
  for (std::size_t i = 0; i < m_streak && delay < m_cap; ++i) delay *= 2;
  delay = std::min(delay, m_cap);
  ++m_streak;
  m_last = now + delay;
  return delay;
}

reload_policy web_process_reloads() { return reload_policy(1s, 4s, 3, 60s); }

std::string origin_of(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto host_end = address.find_first_of("/?#", scheme_end + 3);
  auto origin = address.substr(0, host_end);
  if (origin.size() == scheme_end + 3) return {};
  // User information is no part of an origin.
  const auto at = origin.rfind('@');
  if (at != std::string_view::npos && at > scheme_end)
    return std::string(origin.substr(0, scheme_end + 3)) + std::string(origin.substr(at + 1));
  return std::string(origin);
}

std::string recovery_address(std::string_view shown, std::string_view app_origin) {
  if (!app_origin.empty() && origin_of(shown) == app_origin) return std::string(shown);
  return std::string(app_origin) + "/";
}

}  // namespace mirel::gtk
