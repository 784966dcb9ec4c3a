// Move-only tasks run later on the main thread through the event loop, in the order posted, so
// that a notifier's completions never run inside the call that started them.
#pragma once

#include <deque>
#include <memory>
#include <utility>

#include "toolkit/callback.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::win32 {

// Main thread only. Tasks still queued when this goes are dropped without being called; the loop
// must outlive it.
class loop_tasks {
 public:
  explicit loop_tasks(toolkit::event_loop& loop) : m_loop(loop) {}
  ~loop_tasks() { *m_alive = false; }
  loop_tasks(const loop_tasks&) = delete;
  loop_tasks& operator=(const loop_tasks&) = delete;

  void post(toolkit::unique_callback<void()> task) {
    m_tasks.push_back(std::move(task));
    // The loop takes copyable tasks: this one only says that one of ours is due.
    m_loop.dispatch([alive = m_alive, this] {
      if (*alive) run_one();
    });
  }

 private:
  void run_one() {
    if (m_tasks.empty()) return;
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    task();
  }

  toolkit::event_loop& m_loop;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::deque<toolkit::unique_callback<void()>> m_tasks;
};

}  // namespace mirel::win32
