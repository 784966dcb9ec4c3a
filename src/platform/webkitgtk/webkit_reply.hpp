// The reply to a page's script message, owned: it is answered exactly once, with an error when
// it is dropped unanswered, so a page's promise never waits forever and no reference is given
// back twice.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/glib/handle.hpp"

namespace mirel::gtk {

using glib::answer_once;

inline void refuse_dropped_reply(WebKitScriptMessageReply* reply) noexcept {
  webkit_script_message_reply_return_error_message(reply, "request dropped");
}

class script_reply {
 public:
  // Takes a reference of its own on `reply`, which the signal only lends.
  explicit script_reply(WebKitScriptMessageReply* reply) noexcept
      : m_reply(webkit_script_message_reply_ref(reply)) {}

  void answer(JSCValue* value) {
    m_reply.answer([value](WebKitScriptMessageReply* r) {
      webkit_script_message_reply_return_value(r, value);
    });
  }
  void refuse(const char* message) {
    m_reply.answer([message](WebKitScriptMessageReply* r) {
      webkit_script_message_reply_return_error_message(r, message);
    });
  }
  bool answered() const noexcept { return m_reply.answered(); }

 private:
  answer_once<WebKitScriptMessageReply, webkit_script_message_reply_unref, refuse_dropped_reply>
      m_reply;
};

}  // namespace mirel::gtk
