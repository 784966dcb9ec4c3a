// Showing and closing desktop notifications: the policy every backend shares, and the backend seam.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace mirel::services {

// What the page asked for, as plain text.
struct notification_content {
  std::string summary;
  std::string body;
  std::uint32_t replaces_id = 0;  // a server id to replace in place, or 0 for a new notification
};

// Who sends notifications: filled from the configuration record.
struct notification_sender {
  std::string app_name;       // the product's name, never empty in a built configuration
  std::string app_icon;       // an icon name or file URI, empty for none
  std::string desktop_entry;  // the desktop entry's name without ".desktop", empty for none
};

// One Notify call exactly as the notification server receives it.
struct notify_call {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::string desktop_entry;         // sent as the "desktop-entry" hint when not empty
  std::int32_t expire_timeout = -1;  // the server's default
};

// The server's capability that makes it read the body as markup.
inline constexpr std::string_view body_markup_capability = "body-markup";

// Makes text safe for a body that the server reads as markup: the markup subset servers accept
// (b, i, u, a, img) needs a "<" to start, and "&" starts an entity, so escaping these three keeps
// a message from turning into a link or an image.
std::string escape_body_markup(std::string_view text);

// Main thread only. Every completion runs later on the main thread, exactly once, unless the
// notifier is destroyed first: then it is dropped without being called.
class notifier {
 public:
  using shown_callback = std::function<void(result<std::uint32_t>)>;  // the server's id
  using done_callback = std::function<void(result<void>)>;
  using closed_handler = std::function<void(std::uint32_t server_id)>;

  virtual ~notifier() = default;

  // Shows `content`, escaping the body when the server reads markup.
  void show(const notification_sender& sender, notification_content content, shown_callback done);
  // Asks the server to close a notification it showed.
  void close(std::uint32_t server_id, done_callback done) {
    send_close(server_id, std::move(done));
  }
  // Called for every notification the server reports closed, whatever the reason.
  void on_closed(closed_handler handler) { m_closed = std::move(handler); }
  // Called when the server that showed our notifications is gone: they are gone with it.
  void on_server_lost(std::function<void()> handler) { m_server_lost = std::move(handler); }

 protected:
  using capabilities_callback = std::function<void(result<std::vector<std::string>>)>;
  // notifier backend:
  virtual void query_capabilities(capabilities_callback done) = 0;
  virtual void send_notify(const notify_call& call, shown_callback done) = 0;
  virtual void send_close(std::uint32_t server_id, done_callback done) = 0;

  // For the backend: the server reported a notification closed.
  void report_closed(std::uint32_t server_id) {
    if (m_closed) m_closed(server_id);
  }
  // For the backend: the server that owned the notifications has left the bus.
  void report_server_lost() {
    if (m_server_lost) m_server_lost();
  }

 private:
  closed_handler m_closed;
  std::function<void()> m_server_lost;
};

}  // namespace mirel::services
