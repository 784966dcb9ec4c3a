// The shell's web-process extension: the page bridge's channel to the window. WebKit loads it into
// every web process of the shell's context. Each top-level document gets, before any of its
// scripts runs, one function that sends a request to the window as a single user message and hands
// the reply to the callback given with that request alone: no event or shared object of the page
// carries an answer, so no script of the page can read or forge another request's reply. The
// address of the asking document and whether it is the top-level one are read here, in the web
// process, never from the page. Nested frames get no channel.
#include "platform/webkit/extension/bridge_extension.hpp"

#include <memory>
#include <string>

#include "platform/glib/handle.hpp"
#include "platform/webkit/bridge_channel.hpp"

namespace {

using mirel::glib::adopt_ref;
using mirel::glib::gerror_out;
using mirel::glib::gobject_ptr;
using namespace mirel::webkit;

// One request in flight: the page's callback for its answer, kept alive until the answer comes.
struct pending_request {
  gobject_ptr<JSCValue> on_answer;
};

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<pending_request> request(static_cast<pending_request*>(data));
  gerror_out e;
  const auto reply =
      adopt_ref(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &e));
  // A refusal, or a window that went away: the page's promise stays unsettled, as it always has
  // for a request the host did not take.
  if (!reply ||
      std::string_view(webkit_user_message_get_name(reply.get())) != bridge_answer_message)
    return;
  GVariant* parameters = webkit_user_message_get_parameters(reply.get());
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge_answer_format.data())))
    return;
  const char* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  JSCContext* context = jsc_value_get_context(request->on_answer.get());
  const auto returned = adopt_ref(
      jsc_value_function_call(request->on_answer.get(), G_TYPE_STRING, text, G_TYPE_NONE));
  // What the page's callback threw is the page's; it must not reach the next call into this
  // context as if it were new.
  jsc_context_clear_exception(context);
}

// What a document's channel is bound to: its page, to send through, and its frame, whose committed
// document is the one asking (a navigation's provisional address is not, however early the
// document asks).
struct channel_binding {
  gobject_ptr<WebKitWebPage> page;
  gobject_ptr<WebKitFrame> frame;
  static void destroy(gpointer data) { delete static_cast<channel_binding*>(data); }
};

// The channel's function: (request text, callback for the answer text).
void send_request(JSCValue* body, JSCValue* on_answer, gpointer binding_ptr) {
  const auto& binding = *static_cast<channel_binding*>(binding_ptr);
  if (!jsc_value_is_string(body) || !jsc_value_is_function(on_answer)) return;
  const char* address = webkit_frame_get_uri(binding.frame.get());
  if (!address) return;
  const mirel::glib::gchar_ptr text(jsc_value_to_string(body));
  GVariant* parameters = g_variant_new(
      bridge_request_format.data(), address,
      static_cast<gboolean>(webkit_frame_is_main_frame(binding.frame.get())), text.get());
  WebKitUserMessage* message =
      webkit_user_message_new(bridge_request_message.data(), parameters);  // floating: sunk below
  auto* request = new pending_request{gobject_ptr<JSCValue>::share(on_answer)};
  webkit_web_page_send_message_to_view(binding.page.get(), message, nullptr, on_reply, request);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const auto context = adopt_ref(webkit_frame_get_js_context_for_script_world(frame, world));
  auto* binding = new channel_binding{gobject_ptr<WebKitWebPage>::share(page),
                                      gobject_ptr<WebKitFrame>::share(frame)};
  const auto channel = adopt_ref(jsc_value_new_function(
      context.get(), nullptr, G_CALLBACK(send_request), binding, &channel_binding::destroy,
      G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  const auto global = adopt_ref(jsc_context_get_global_object(context.get()));
  // Configurable, so that the page-side bridge can take it away before the page's scripts run.
  jsc_value_object_define_property_data(global.get(), bridge_channel_global.data(),
                                        JSC_VALUE_PROPERTY_CONFIGURABLE, channel.get());
}

}  // namespace

namespace mirel::webkit {

void install_bridge_channel() {
  // The page's own world: the page-side bridge runs there. The world is WebKit's, for the life of
  // the process.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace mirel::webkit
