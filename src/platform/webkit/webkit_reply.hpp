// The reply to one page request message from the shell's web-process extension, owned: it is
// answered exactly once, with a refusal when it is dropped unanswered, so the extension never
// keeps a request waiting and no reference is given back twice.
#pragma once

#include "platform/webkit/webkit_api.hpp"

#include "platform/glib/handle.hpp"
#include "platform/webkit/bridge_channel.hpp"

namespace mirel::webkit {

using glib::answer_once;

inline void send_bridge_reply(WebKitUserMessage* request, std::string_view name, const char* text) {
  // The new message is floating; sending the reply sinks it.
  webkit_user_message_send_reply(request,
                                 webkit_user_message_new(name.data(), g_variant_new("(s)", text)));
}

inline void refuse_dropped_request(WebKitUserMessage* request) noexcept {
  send_bridge_reply(request, bridge_refusal_message, "request dropped");
}

inline void unref_user_message(WebKitUserMessage* message) noexcept { g_object_unref(message); }

class bridge_reply {
 public:
  // Takes a reference of its own on `request`, which the signal only lends.
  explicit bridge_reply(WebKitUserMessage* request) noexcept
      : m_request(WEBKIT_USER_MESSAGE(g_object_ref(request))) {}

  void answer(const char* text) {
    m_request.answer(
        [text](WebKitUserMessage* r) { send_bridge_reply(r, bridge_answer_message, text); });
  }
  void refuse(const char* why) {
    m_request.answer(
        [why](WebKitUserMessage* r) { send_bridge_reply(r, bridge_refusal_message, why); });
  }

 private:
  answer_once<WebKitUserMessage, unref_user_message, refuse_dropped_request> m_request;
};

}  // namespace mirel::webkit
