// How often the opener may start the desktop's handler: a page must not be able to flood the
// desktop with browser windows, while a user who asks for one always gets it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::services {

class launch_throttle {
 public:
  using clock = std::chrono::steady_clock;
  using now_function = std::function<clock::time_point()>;

  // Who asked for a launch.
  enum class asker {
    user,  // the user's own action (a click, a key press) led to it
    page,  // a page's script, a redirect, or anything the webview cannot vouch for
  };

  // The same address again within this long of its last request opens nothing.
  static constexpr std::chrono::seconds repeat_window{5};
  // Requests less than this apart form one burst, which opens at most one window: only a request
  // after this much quiet may launch.
  static constexpr std::chrono::seconds burst_gap{2};
  // However slowly a page asks, it opens at most this many windows within budget_window.
  static constexpr std::size_t page_budget = 3;
  static constexpr std::chrono::seconds budget_window{60};
  // One press may be credited to every navigation its handler or timers start (or anything else
  // that navigates within the activation span): a press opens at most once. Where no press is
  // known, only the webview's gesture flag, launches less than this after the last one a user
  // opened belong to the same action and open nothing. Two deliberate clicks are further apart.
  static constexpr std::chrono::seconds user_gap{1};

  explicit launch_throttle(now_function now = &clock::now);

  // Main thread. Records the request for `address` and says whether it may launch. A user's
  // request launches unless it is part of the same action as the last one that did: the same
  // `press` (the window's input event it follows, 0 for none known), or with none, within
  // user_gap. A page's is held to the burst, repeat and budget limits. Every request, refused or
  // not and whoever asked, counts towards the burst, so a steady stream keeps its burst going.
  // A request the webview `vouched` for (its own gesture flag) is that press's own and launches
  // unless another vouched one of the same press did; one that only came within the press's span
  // launches only while the press has launched nothing, so it never takes the press's own launch
  // from it.
  bool admit(std::string_view address, asker who, std::uint64_t press = 0, bool vouched = false);

 private:
  struct request {
    clock::time_point at;
    std::string address;
  };
  // Bounds what a flood of distinct addresses can make us keep; beyond it the oldest go first.
  static constexpr std::size_t max_remembered = 64;

  bool admit_for_page(std::string_view address, clock::time_point now) const;

  now_function m_now;
  std::deque<request> m_recent;                   // oldest first, none older than repeat_window
  std::deque<clock::time_point> m_page_launches;  // within budget_window, at most page_budget
  std::optional<clock::time_point> m_last_user_launch;
  std::uint64_t m_last_user_press = 0;     // the press of the last user launch, 0 for none
  std::uint64_t m_last_vouched_press = 0;  // the press of the last vouched user launch
};

}  // namespace mirel::services
