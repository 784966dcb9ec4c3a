// When the window reloads after a failure: back-off timing and the address it goes back to. No
// GTK here, so the policy is tested without a display.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::gtk {

// Delays for repeated attempts: `first`, doubling up to `cap`, and at most `limit` attempts within
// any `window` of time (a later one waits until the oldest has left the window), so a failure that
// comes back at once never loops hot.
class backoff {
 public:
  using clock = std::chrono::steady_clock;
  using duration = std::chrono::milliseconds;

  backoff(duration first, duration cap, std::size_t limit, duration window);
  // Records an attempt decided at `now` and returns how long to wait before making it.
  duration next_delay(clock::time_point now);
  // Forgets the doubling after a success; the per-window limit still counts past attempts.
  void succeeded() noexcept { m_streak = 0; }

 private:
  duration m_first, m_cap, m_window;
  std::size_t m_limit;
  std::size_t m_streak = 0;
  std::deque<clock::time_point> m_attempts;  // when each recent attempt runs
};

// Retries while the app origin cannot be reached: 2 s doubling to 30 s.
backoff unreachable_backoff();

// Reloads after the web process ended. Each waits `first`, doubling up to `cap`. A reload holds
// when the page then stays up for `settled`; after `limit` reloads in a row that did not hold,
// whatever loaded in between, there is none: a page that ends its process on purpose, or cannot
// help it, is not reloaded forever, and the error page stays until the user asks again. So no
// more than `limit` reloads ever run within `settled`.
class reload_policy {
 public:
  using clock = std::chrono::steady_clock;
  using duration = std::chrono::milliseconds;

  reload_policy(duration first, duration cap, std::size_t limit, duration settled);
  // The web process ended at `now`: how long to wait before reloading, or nothing when the
  // reloads are spent.
  std::optional<duration> next_reload(clock::time_point now);

 private:
  duration m_first, m_cap, m_settled;
  std::size_t m_limit;
  std::size_t m_streak = 0;                 // reloads since one last held
  std::optional<clock::time_point> m_last;  // when the last reload runs
};

// 1 s, 2 s, 4 s, then none until the page has stayed up a minute: three reloads a minute at most.
reload_policy web_process_reloads();

// The scheme, host and port of an absolute address ("https://a.example" for
// "https://a.example/x?y"), or "" when it has none.
std::string origin_of(std::string_view address);

// Where the window goes back to: `shown` when it is a page of `app_origin`, else the app origin's
// root address.
std::string recovery_address(std::string_view shown, std::string_view app_origin);

}  // namespace mirel::gtk
