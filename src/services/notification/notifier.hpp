// The backend seam of the notification service: what a platform's notifications are asked to do,
// in the service's own terms. Wire formats (a server's ids, its capability strings, body markup)
// stay in the backend that speaks them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "toolkit/callback.hpp"

namespace mirel::services {

// The service's own name for one notification: given once, never reused for another one, so an
// answer that comes late can never reach a newer notification. Showing under the same id again
// updates that notification in place.
using notification_id = std::uint64_t;

// What one notification says, as plain text: never markup.
struct notification_content {
  std::string title;
  std::string body;  // empty for none
};

// Who sends notifications: filled from the configuration record.
struct notification_sender {
  std::string app_name;  // the product's name, never empty in a built configuration
  // The application identifier, which names what the system knows the application by (its
  // installed icon and desktop entry, its AppUserModelID); empty for none.
  std::string app_id;
};

// What a notifier can do, asked once when the service starts rather than per notification.
struct notifier_capabilities {
  // It can take a notification away before the user does. Without it, the page's cancel and the
  // service's bound only forget.
  bool close = true;
};

// Whether the platform lets this application show notifications, as the page's permission names
// it.
enum class notification_permission {
  granted,
  denied,
  prompt,  // not decided yet: the system would ask the user
};

std::string_view permission_name(notification_permission p);

// Main thread only. Every completion runs later on the main thread (through the event loop),
// exactly once, unless the notifier is destroyed first: then it is dropped without being called.
class notifier {
 public:
  using done_callback = toolkit::unique_callback<void(result<void>)>;
  using closed_handler = std::function<void(notification_id)>;

  virtual ~notifier() = default;

  // notifier backend:
  virtual notifier_capabilities capabilities() const { return {}; }
  // Desktop systems let every application notify unless the user turns it off there.
  virtual notification_permission permission() const { return notification_permission::granted; }
  // Shows `content` as notification `id`, in place of what `id` showed before if it is still
  // shown. The service sends the next show of an id only once this one has completed.
  virtual void show(notification_id id, const notification_sender& sender,
                    notification_content content, done_callback done) = 0;
  // Takes notification `id` away; an id that is not shown (any more) is no error.
  virtual void close(notification_id id, done_callback done) = 0;

  // Called once for every shown notification that goes away, whatever the reason: closed through
  // close(), expired, or taken away by the user.
  void on_closed(closed_handler handler) { m_closed = std::move(handler); }
  // Called when every notification shown so far went away at once (the system's notification
  // server went), without a closed report for each.
  void on_all_gone(std::function<void()> handler) { m_all_gone = std::move(handler); }

 protected:
  void report_closed(notification_id id) {
    if (m_closed) m_closed(id);
  }
  void report_all_gone() {
    if (m_all_gone) m_all_gone();
  }

 private:
  closed_handler m_closed;
  std::function<void()> m_all_gone;
};

}  // namespace mirel::services
