// The notification policy shared by every backend: who sends, and how the body is protected.
#include "services/notification/notifier.hpp"

#include <algorithm>

#include "common/markup.hpp"

namespace mirel::services {

std::string escape_body_markup(std::string_view text) {
  return escape_markup(text, markup_place::text);
}

void notifier::show(const notification_sender& sender, notification_content content,
                    shown_callback done) {
  notify_call call;
  call.app_name = sender.app_name;
  call.app_icon = sender.app_icon;
  call.desktop_entry = sender.desktop_entry;
  call.replaces_id = content.replaces_id;
  call.summary = std::move(content.summary);
  call.body = std::move(content.body);
  // Asked for every notification rather than once: the server that answers can change while we
  // run (a desktop session restarts its daemon), and a notification is rare enough not to care.
  query_capabilities([this, call = std::move(call),
                      done = std::move(done)](result<std::vector<std::string>> caps) mutable {
    if (!caps) {
      done(caps.err());
      return;
    }
    if (std::find(caps->begin(), caps->end(), body_markup_capability) != caps->end())
      call.body = escape_body_markup(call.body);
    send_notify(call, std::move(done));
  });
}

}  // namespace mirel::services
