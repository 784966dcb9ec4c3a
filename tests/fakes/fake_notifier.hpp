// Test double of the notifier backend: a platform's notifications that record every call they get.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/notification/notifier.hpp"
#include "toolkit/callback.hpp"

namespace mirel::testing {

struct fake_notification_server {
  services::notifier_capabilities capabilities;
  services::notification_permission permission = services::notification_permission::granted;
  // When set, every call fails with this message, as when no server owns the name.
  std::optional<std::string> failure;
  int failing_shows = 0;  // this many shows fail, as a server that refuses one would
  struct show_call {
    services::notification_id id;
    services::notification_sender sender;
    services::notification_content content;
    bool replaces = false;  // `id` was still shown: this replaced it in place
  };
  std::vector<show_call> shows;  // those that succeeded
  std::vector<services::notification_id> close_calls;
  int capability_queries = 0;
  std::set<services::notification_id> on_screen;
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
  // The system closed a notification by itself (expired, dismissed by the user).
  void server_closed(services::notification_id id) {
    m_server.on_screen.erase(id);
    report_closed(id);
  }
  // The server left, taking its notifications.
  void server_lost() {
    m_server.on_screen.clear();
    report_all_gone();
  }

  // notifier:
  services::notifier_capabilities capabilities() const override {
    ++m_server.capability_queries;
    return m_server.capabilities;
  }
  services::notification_permission permission() const override { return m_server.permission; }
  void show(services::notification_id id, const services::notification_sender& sender,
            services::notification_content content, done_callback done) override {
    m_pending.push_back(
        [this, id, sender, content = std::move(content), done = std::move(done)]() mutable {
          if (m_server.failure) {
            done(make_error(*m_server.failure));
            return;
          }
          if (m_server.failing_shows > 0) {
            --m_server.failing_shows;
            done(make_error("the desktop notification server failed: refused"));
            return;
          }
          const bool replaces = !m_server.on_screen.insert(id).second;
          m_server.shows.push_back({id, sender, std::move(content), replaces});
          done({});
        });
  }
  void close(services::notification_id id, done_callback done) override {
    m_pending.push_back([this, id, done = std::move(done)]() mutable {
      if (m_server.failure) {
        done(make_error(*m_server.failure));
        return;
      }
      m_server.close_calls.push_back(id);
      const bool was_shown = m_server.on_screen.erase(id) > 0;
      done({});
      if (was_shown) report_closed(id);  // as every platform reports a close
    });
  }

 private:
  fake_notification_server& m_server;
  std::deque<toolkit::unique_callback<void()>> m_pending;
};

}  // namespace mirel::testing
