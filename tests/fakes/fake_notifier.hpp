// Test double of the notifier backend: a notification server that records every call it gets.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/notification/notifier.hpp"

namespace mirel::testing {

struct fake_notification_server {
  std::vector<std::string> capabilities = {"body"};
  // When set, every call fails with this message, as when no server owns the name.
  std::optional<std::string> failure;
  int failing_notifies = 0;  // this many Notify calls fail, as a server that refuses one would
  std::vector<services::notify_call> notify_calls;
  std::vector<std::uint32_t> close_calls;
  std::uint32_t next_id = 100;  // unlike the page's ids, so a mix-up shows
};

// Completions are queued, as a bus would deliver them later; run_pending() delivers them in order.
class fake_notifier final : public services::notifier {
 public:
  explicit fake_notifier(fake_notification_server& server) : m_server(server) {}

  void run_pending() {
    while (!m_pending.empty()) {
      auto task = std::move(m_pending.front());
      m_pending.pop_front();
      task();
    }
  }
  bool has_pending() const { return !m_pending.empty(); }
  // The server closed a notification by itself (expired, dismissed by the user).
  void server_closed(std::uint32_t server_id) { report_closed(server_id); }
  // The server left the bus, taking its notifications.
  void server_lost() { report_server_lost(); }

 protected:
  // notifier backend:
  void query_capabilities(capabilities_callback done) override {
    m_pending.push_back([this, done = std::move(done)] {
      if (m_server.failure)
        done(make_error(*m_server.failure));
      else
        done(m_server.capabilities);
    });
  }
  void send_notify(const services::notify_call& call, shown_callback done) override {
    m_pending.push_back([this, call, done = std::move(done)] {
      if (m_server.failure) {
        done(make_error(*m_server.failure));
        return;
      }
      if (m_server.failing_notifies > 0) {
        --m_server.failing_notifies;
        done(make_error("the desktop notification server failed: refused"));
        return;
      }
      m_server.notify_calls.push_back(call);
      done(call.replaces_id ? call.replaces_id : m_server.next_id++);
    });
  }
  void send_close(std::uint32_t server_id, done_callback done) override {
    m_pending.push_back([this, server_id, done = std::move(done)] {
      if (m_server.failure) {
        done(make_error(*m_server.failure));
        return;
      }
      m_server.close_calls.push_back(server_id);
      done({});
      report_closed(server_id);  // as a server announces every close
    });
  }

 private:
  fake_notification_server& m_server;
  std::deque<std::function<void()>> m_pending;
};

}  // namespace mirel::testing
