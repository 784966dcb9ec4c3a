// How often the opener may start the desktop's handler: a page must not be able to flood the
// desktop with browser windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace mirel::services {

class launch_throttle {
 public:
  using clock = std::chrono::steady_clock;
  using now_function = std::function<clock::time_point()>;

  // The same address again within this long of its last request opens nothing.
  static constexpr std::chrono::seconds repeat_window{5};
  // Requests less than this apart form one burst, which opens at most one window: only a request
  // after this much quiet may launch.
  static constexpr std::chrono::seconds burst_gap{2};

  explicit launch_throttle(now_function now = &clock::now);

  // Main thread. Records the request for `address` and says whether it may launch. Refused
  // requests count too, so a steady stream of them keeps its burst going.
  bool admit(std::string_view address);

 private:
  struct request {
    clock::time_point at;
    std::string address;
  };
  // Bounds what a flood of distinct addresses can make us keep; beyond it the oldest go first.
  static constexpr std::size_t max_remembered = 64;

  now_function m_now;
  std::deque<request> m_recent;  // oldest first, none older than repeat_window
};

}  // namespace mirel::services
