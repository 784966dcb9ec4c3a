// When a window reloads after a failure, when it shows the shell's error page and when it tries
// again: one rule for every backend, fed with what the webview tells and answering with what to
// do. Pure: the clock is passed in, so the rule is tested without a display or a webview.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/error_page.hpp"

namespace mirel::toolkit {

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

// Reloads after the page's process ended. Each waits `first`, doubling up to `cap`. A reload holds
// when the page then stays up for `settled`; after `limit` reloads in a row that did not hold,
// whatever loaded in between, there is none: a page that ends its process on purpose, or cannot
// help it, is not reloaded forever, and the error page stays until the user asks again. So no
// more than `limit` reloads ever run within `settled`.
class reload_policy {
 public:
  using clock = std::chrono::steady_clock;
  using duration = std::chrono::milliseconds;

  reload_policy(duration first, duration cap, std::size_t limit, duration settled);
  // The page's process ended at `now`: how long to wait before reloading, or nothing when the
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

// Where the window goes back to: `shown` when it is a page of `app_origin` (same origin as the URL
// Standard computes it, in the origin's own scheme), else the app origin's root address.
std::string recovery_address(std::string_view shown, std::string_view app_origin);

// The address the error page is shown under: no host, so the page has no origin to act for, and
// the page permissions grant it nothing.
inline constexpr std::string_view error_page_address = "about:blank";

// What a backend does after telling the policy a fact, in this order: drop the pending retry when
// `cancel_retry` or `retry` says so, show `error_page` (under `error_page_address`), then load
// `retry->address` once `retry->delay` has passed.
struct recovery_step {
  using duration = std::chrono::milliseconds;
  struct load {
    duration delay;
    std::string address;
  };
  std::optional<std::string> error_page;  // the page's HTML
  bool cancel_retry = false;
  std::optional<load> retry;  // replaces the pending one
};

// Keeps one window showing the app. Main thread only; one per window.
class page_recovery_policy {
 public:
  using clock = std::chrono::steady_clock;

  // `app_origin` is the origin of the window's first address.
  explicit page_recovery_policy(std::string app_origin);

  // The page's process ended or stopped answering while `shown` ("" when none) was shown.
  recovery_step process_ended(clock::time_point now, std::string_view shown);
  // A load of `address` failed in a way of `kind` (unreachable, untrusted); `detail` is the error
  // as the network layer gave it. Nothing when the failure is the error page's own: the backend
  // then leaves it to the webview.
  std::optional<recovery_step> load_failed(clock::time_point now, failure_kind kind,
                                           std::string_view address, std::string_view detail);
  // A document of `address` committed, with the HTTP `status` of its response (0 when none).
  recovery_step committed(clock::time_point now, std::string_view address, unsigned status);
  // The network changed; `available` when the system now has a route out.
  recovery_step network_changed(bool available);

  // Whether the document now shown is the shell's error page: it has no route to the host.
  bool showing_error_page() const noexcept { return m_showing_error; }
  // Whether the error page was asked for and has not committed yet.
  bool error_page_pending() const noexcept { return m_error_pending; }

 private:
  void show_error(recovery_step& step, failure_kind kind, std::string_view failed,
                  std::string_view detail);
  void retry(recovery_step& step, recovery_step::duration delay, std::string target);

  std::string m_app_origin;
  reload_policy m_reloads = web_process_reloads();
  backoff m_unreachable = unreachable_backoff();
  std::string m_target;  // where the pending or next retry goes
  bool m_showing_error = false;
  bool m_error_pending = false;
  failure_kind m_error_kind = failure_kind::unreachable;  // what the error page last shown says
};

}  // namespace mirel::toolkit
