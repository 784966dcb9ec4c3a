// When a window reloads, shows the error page or tries again after a failure.
#include "toolkit/recovery_policy.hpp"

#include <algorithm>
#include <utility>

#include "url/url.hpp"

namespace mirel::toolkit {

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

namespace {

bool is_page_of(const std::optional<url>& parsed, std::string_view app_origin) {
  // In the origin's own scheme: a blob: address shares its document's origin but holds what a
  // script put there, not a page of the app.
  return !app_origin.empty() && parsed && parsed->origin() == app_origin &&
         app_origin.starts_with(parsed->protocol());
}

// The host a failure names ("app.example", with a port other than the scheme's): "" for none.
std::string host_of(std::string_view address) {
  const auto parsed = url::parse(address);
  return parsed ? parsed->host() : std::string();
}

}  // namespace

std::string recovery_address(std::string_view shown, std::string_view app_origin) {
  if (const auto parsed = url::parse(shown); is_page_of(parsed, app_origin)) return parsed->href();
  return std::string(app_origin) + "/";
}

page_recovery_policy::page_recovery_policy(std::string app_origin)
    : m_app_origin(std::move(app_origin)), m_target(m_app_origin + "/") {}

recovery_step page_recovery_policy::process_ended(clock::time_point now, std::string_view shown) {
  // The error page stands for the address it will retry; any other page is reloaded itself.
  std::string target =
      m_showing_error || shown.empty() ? m_target : recovery_address(shown, m_app_origin);
  recovery_step step;
  const auto delay = m_reloads.next_reload(now);
  if (!delay) {
    // The reloads are spent: the page stays on the error page until the user asks again.
    step.cancel_retry = true;
    show_error(step, failure_kind::process_given_up, target, "");
    return step;
  }
  // A long wait (the page keeps crashing) is shown as such rather than as a blank window.
  if (*delay > 3s) show_error(step, failure_kind::process_ended, target, "");
  retry(step, *delay, std::move(target));
  return step;
}

std::optional<recovery_step> page_recovery_policy::load_failed(clock::time_point now,
                                                               failure_kind kind,
                                                               std::string_view address,
                                                               std::string_view detail) {
  if (address == error_page_address) return std::nullopt;
  recovery_step step;
  // Never an exception for the certificate: the page is not shown, whatever the user does.
  show_error(step, kind, address,
             kind == failure_kind::untrusted ? "The certificate is not trusted." : detail);
  retry(step, m_unreachable.next_delay(now), m_target);
  return step;
}

recovery_step page_recovery_policy::committed(clock::time_point now, std::string_view address,
                                              unsigned status) {
  recovery_step step;
  if (m_error_pending && address == error_page_address) {
    m_error_pending = false;
    m_showing_error = true;
    return step;
  }
  m_showing_error = false;
  m_error_pending = false;
  if (!is_page_of(url::parse(address), m_app_origin)) return step;
  if (status >= 500 && status <= 599) {
    show_error(step, failure_kind::server_error, address,
               "The server answered with status " + std::to_string(status) + ".");
    retry(step, m_unreachable.next_delay(now), m_target);
    return step;
  }
  // The app answered: the next failure starts its back-off afresh.
  m_unreachable.succeeded();
  step.cancel_retry = true;
  return step;
}

recovery_step page_recovery_policy::network_changed(bool available) {
  recovery_step step;
  // A network that came back helps a page that could not be reached, not one whose process
  // keeps ending.
  if (available && (m_showing_error || m_error_pending) &&
      m_error_kind != failure_kind::process_given_up)
    retry(step, recovery_step::duration(0), m_target);
  return step;
}

void page_recovery_policy::show_error(recovery_step& step, failure_kind kind,
                                      std::string_view failed, std::string_view detail) {
  m_target = recovery_address(failed, m_app_origin);
  m_error_kind = kind;
  m_error_pending = true;
  step.error_page =
      error_page_html(kind, host_of(failed.empty() ? m_target : failed), detail, m_target);
}

void page_recovery_policy::retry(recovery_step& step, recovery_step::duration delay,
                                 std::string target) {
  m_target = std::move(target);
  step.retry = recovery_step::load{delay, m_target};
}

}  // namespace mirel::toolkit
