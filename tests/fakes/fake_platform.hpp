// Test doubles of the platform interfaces: an event loop that runs queued tasks in order and a
// backend that records the windows it was asked for (fake_window doubles each window).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_window.hpp"
#include "toolkit/app.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::testing {

class fake_event_loop final : public toolkit::event_loop {
 public:
  void run(std::function<void()> ready) override {
    m_running = true;
    m_tasks.push_back(std::move(ready));
    while (m_running && !m_tasks.empty()) {
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      task();
    }
    m_running = false;
  }
  void quit() override { m_running = false; }
  void dispatch(std::function<void()> task) override { m_tasks.push_back(std::move(task)); }

 private:
  std::deque<std::function<void()>> m_tasks;
  bool m_running = false;
};

// What the fake backend saw of each window it created.
struct created_window {
  toolkit::window_config config;
  std::string address;
  toolkit::window_icon icon;
  toolkit::webview_hooks hooks;
  std::shared_ptr<window_log> log;
};

struct backend_log {
  bool loaded = false;
  std::vector<created_window> windows;
  std::string fail_with;   // non-empty: create_window fails with this error
  std::string eval_error;  // non-empty: the windows' eval fails with this error
};

class fake_backend final : public toolkit::window_backend {
 public:
  explicit fake_backend(std::shared_ptr<backend_log> log) : m_log(std::move(log)) {}
  result<std::unique_ptr<toolkit::window>> create_window(
      const toolkit::window_config& config, const std::string& address,
      const toolkit::window_icon& icon, const toolkit::webview_hooks& hooks) override {
    if (!m_log->fail_with.empty()) return make_error(m_log->fail_with);
    auto log = std::make_shared<window_log>();
    log->eval_error = m_log->eval_error;
    m_log->windows.push_back({config, address, icon, hooks, log});
    return std::unique_ptr<toolkit::window>(std::make_unique<fake_window>(config.label, log));
  }

 private:
  std::shared_ptr<backend_log> m_log;
};

// Platform parts over the fakes; `log` receives what the backend saw.
inline toolkit::platform_parts fake_platform(std::shared_ptr<backend_log> log,
                                             std::vector<std::string> args = {"mirel"}) {
  toolkit::platform_parts parts;
  parts.loop = std::make_unique<fake_event_loop>();
  parts.args = std::move(args);
  parts.load_backend =
      [log](const toolkit::storage_folders&) -> result<std::unique_ptr<toolkit::window_backend>> {
    log->loaded = true;
    return std::unique_ptr<toolkit::window_backend>(std::make_unique<fake_backend>(log));
  };
  return parts;
}

}  // namespace mirel::testing
